/*
 * EmptyState stacks a Badge (the symbol on a soft accent circle), a title and a message, each
 * centred horizontally. setContent swaps all three in place, so a page can reuse one widget for
 * different empty cases. The Badge keeps only its symbol and draws everything in paintEvent.
 */
#include "windows/theme/EmptyState.h"

#include "windows/theme/ThemeLabel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace sagwerk {

class EmptyState::Badge final : public QWidget {
public:
    explicit Badge(Symbol symbol)
        : symbol_(symbol) {
        // Fixed at 56 × 56, the size the circle is drawn at.
        setFixedSize(circle, circle);
    }

    void setSymbol(Symbol symbol) {
        symbol_ = symbol;
        // The symbol is drawn only in paintEvent, so a repaint is needed to show the new one.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accentSoft());
        painter.drawEllipse(QRectF(0, 0, circle, circle));
        const int box = Symbol::boxFor(symbolSize);
        // The symbol's box is centred in the circle: if boxFor(26) gave 32, the box would start at
        // (56 − 32) / 2 = 12 on both axes.
        symbol_.paint(painter, QRectF((circle - box) / 2.0, (circle - box) / 2.0, box, box), Theme::accent());
    }

private:
    Symbol symbol_;
};

EmptyState::EmptyState(Symbol symbol, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent)
    , badge_(new Badge(symbol))
    , title_(new ThemeLabel(title, 15, QFont::DemiBold, Theme::Tone::text))
    , message_(new ThemeLabel(message, 13, QFont::Normal, Theme::Tone::secondary)) {
    // Expanding horizontally lets it span the width offered by its container.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    title_->setAlignment(Qt::AlignHCenter);
    message_->setAlignment(Qt::AlignHCenter);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 48, 0, 48);
    stack->setSpacing(10);
    // AlignHCenter keeps each widget at its own size, centred, instead of stretched to the full
    // width.
    stack->addWidget(badge_, 0, Qt::AlignHCenter);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    stack->addWidget(message_, 0, Qt::AlignHCenter);
}

void EmptyState::setContent(Symbol symbol, const QString& title, const QString& message) {
    badge_->setSymbol(symbol);
    title_->setText(title);
    message_->setText(message);
}

} // namespace sagwerk
