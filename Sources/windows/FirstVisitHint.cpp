/*
 * Draws a page's first-visit explanation as a tinted rounded card with an accent bar at the left
 * and a dismiss button. It is shown only while the shared FirstVisitHints store reports the page's
 * hint as unseen. The button dismisses the page in that store, whose changed signal reaches
 * refresh in every hint, so all of them hide or return together.
 */
#include "windows/FirstVisitHint.h"

#include "windows/FirstVisitHints.h"
#include "windows/PageSkeleton.h"
#include "windows/theme/GhostButtonStyle.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace sagwerk {

namespace {
constexpr int barWidth = 3;
constexpr int padding = 14;
} // namespace

FirstVisitHint::FirstVisitHint(Page page, QWidget* parent)
    : QWidget(parent)
    , page_(page) {
    setObjectName(QStringLiteral("firstVisitHint"));
    auto* row = new QHBoxLayout(this);
    // The bar is painted in the left padding's room.
    row->setContentsMargins(padding + barWidth + 14, padding, padding, padding);
    row->setSpacing(14);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(
        new ThemeLabel(QStringLiteral("Kurz erklärt"), 12, QFont::DemiBold, Theme::Tone::accent));
    // A page without a text gets an empty label, but refresh keeps such a hint hidden because
    // isShown requires a text.
    auto* text = new ThemeLabel(FirstVisitHints::text(page).value_or(QString()), 13);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text);
    row->addLayout(column, 1);

    dismiss_ = GhostButtonStyle::button(QStringLiteral("Verstanden"));
    // The only stop of the hint: a reader hears the explanation it closes.
    dismiss_->setAccessibleDescription(text->text());
    row->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QPushButton::clicked, this, [this] { FirstVisitHints::shared().dismiss(page_); });
    connect(&FirstVisitHints::shared(), &FirstVisitHints::changed, this, &FirstVisitHint::refresh);
    refresh();
}

void FirstVisitHint::refresh() {
    PageSkeleton::setShown(*this, FirstVisitHints::shared().isShown(page_));
}

void FirstVisitHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::roundedRect(rect(), 12), Theme::accentSoft());
    // The bar spans the height minus both paddings: a 100 px tall hint gets a bar 72 px high at x
    // = 14.
    const QRectF bar(padding, padding, barWidth, height() - 2 * padding);
    painter.fillPath(Theme::roundedRect(bar, 2), Theme::accent());
}

} // namespace sagwerk
