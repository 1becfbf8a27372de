/*
 * Offers the three appearances as ChoiceCards in a row, each with a drawn window preview. The
 * system card shows a light sketch with its lower-right triangle painted dark. The selection
 * starts at Appearance::current(). A click calls choose, which marks only the clicked card as
 * selected and passes the value to Appearance::setCurrent.
 */
#include "windows/controls/AppearancePicker.h"

#include "windows/controls/ChoiceCard.h"
#include "windows/controls/WindowSketch.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace sagwerk {

namespace {

// Light, with the half below the diagonal from the top-right to the
// bottom-left corner dark.
class SystemSketch final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF r(rect());
        WindowSketch::paint(painter, r, false);
        // The triangle's +1 reaches past the rectangle's right and bottom edges, so the clip
        // covers them.
        QPainterPath lowerRight;
        lowerRight.moveTo(r.right() + 1, r.top());
        lowerRight.lineTo(r.right() + 1, r.bottom() + 1);
        lowerRight.lineTo(r.left(), r.bottom() + 1);
        lowerRight.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(lowerRight);
        // The dark sketch is drawn over the light one and shows only inside the clip.
        WindowSketch::paint(painter, r, true);
    }
};

} // namespace

QString AppearancePicker::title(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("System");
    case AppAppearance::light:
        return QStringLiteral("Hell");
    case AppAppearance::dark:
        return QStringLiteral("Dunkel");
    }
    // Reached only for a value outside the three cases.
    return {};
}

AppearancePicker::AppearancePicker(QWidget* parent)
    : QWidget(parent)
    , selection_(Appearance::current()) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->setAlignment(Qt::AlignVCenter);
    for (AppAppearance appearance : {AppAppearance::system, AppAppearance::light, AppAppearance::dark}) {
        QWidget* preview = appearance == AppAppearance::system
                               ? static_cast<QWidget*>(new SystemSketch)
                               : new WindowSketch(appearance == AppAppearance::dark);
        auto* card = new ChoiceCard(
            title(appearance), appearance == selection_, QSize(120, 76),
            [this, appearance] { choose(appearance); }, preview);
        // Kept so that choose can update the selected state of every card.
        cards_[appearance] = card;
        layout->addWidget(card);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppearancePicker::choose(AppAppearance appearance) {
    selection_ = appearance;
    for (auto& [value, card] : cards_)
        card->setSelected(value == appearance);
    // The cards are updated before the value is applied.
    Appearance::setCurrent(appearance);
}

} // namespace sagwerk
