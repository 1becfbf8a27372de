#include "windows/Sidebar.h"

#include "engine/HotkeyStore.h"
#include "platform/Hotkey.h"
#include "windows/pages/StatsGlyph.h"
#include "windows/theme/LogoMark.h"
#include "windows/theme/Symbol.h"
#include "windows/theme/SymbolLabel.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace sagwerk {

namespace {
constexpr int paddingX = 12;
constexpr int paddingY = 9;
constexpr int iconFrame = 18;
constexpr int spacing = 10;
constexpr int titleSize = 14;

QFont titleFont(bool selected) {
    return Theme::font(titleSize, selected ? QFont::DemiBold : QFont::Normal);
}
} // namespace

SidebarButton::SidebarButton(Page page, QWidget* parent)
    : QAbstractButton(parent)
    , page_(page) {
    setText(Pages::title(page));
    setCheckable(true);
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarButton::sizeHint() const {
    const QFontMetrics metrics(titleFont(true));
    return {paddingX * 2 + iconFrame + spacing + metrics.horizontalAdvance(text()),
            paddingY * 2 + std::max(iconFrame, metrics.height())};
}

void SidebarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected) {
        const QPainterPath shape = Theme::roundedRect(frame, 10);
        painter.fillPath(shape, Theme::card());
        painter.strokePath(shape, QPen(Theme::border(), 1));
    }
    // The ring only once the keyboard moved the focus, not for the focus a window gives on showing.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(Theme::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Theme::roundedRect(frame.adjusted(1, 1, -1, -1), 9));
    }

    const QColor ink = selected ? Theme::accent() : Theme::secondary();
    const QRectF icon(paddingX, (height() - iconFrame) / 2.0, iconFrame, iconFrame);
    if (page_ == Page::stats) {
        const QRectF glyph(icon.center().x() - 6.5, icon.center().y() - 6.5, 13, 13);
        painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(StatsGlyph::path(glyph));
    } else if (const auto symbol = Symbol::named(Pages::symbol(page_))) {
        const int box = Symbol::boxFor(titleSize);
        symbol->paint(painter, QRectF(icon.center().x() - box / 2.0, icon.center().y() - box / 2.0, box, box),
                      ink);
    }

    painter.setPen(Theme::text());
    painter.setFont(titleFont(selected));
    const QRectF label(icon.right() + spacing, 0, width() - icon.right() - spacing - paddingX, height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
}

Sidebar::Sidebar(Page page, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(width);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 0, 12, 10);
    stack->setSpacing(4);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(12, 44, 12, 22);
    title->setSpacing(10);
    title->addWidget(new LogoMark(18));
    title->addWidget(new ThemeLabel(QStringLiteral("sag-werk"), 16, QFont::Bold));
    title->addStretch();
    stack->addLayout(title);

    for (Page p : Pages::allCases) {
        auto* button = new SidebarButton(p);
        buttons_[p] = button;
        stack->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, p] {
            setPage(p);
            emit pageChosen(p);
        });
    }
    setPage(page);
    stack->addStretch();

    auto* hints = new QVBoxLayout;
    hints->setContentsMargins(12, 12, 12, 12);
    hints->setSpacing(6);
    keyHint_ = new SymbolLabel(Symbol("hand.tap"), QString(), 12, QFont::Normal, Theme::Tone::secondary);
    // The desktop's fonts run wider than the column: wrap rather than cut.
    for (SymbolLabel* hint :
         {keyHint_,
          new SymbolLabel(Symbol("repeat"), QStringLiteral("Doppelt tippen = Dauer-Modus"), 12, QFont::Normal,
                          Theme::Tone::secondary),
          new SymbolLabel(Symbol("escape"), QStringLiteral("Esc = abbrechen"), 12, QFont::Normal,
                          Theme::Tone::secondary)}) {
        hint->label()->setWordWrap(true);
        hints->addWidget(hint);
    }
    stack->addLayout(hints);

    connect(&HotkeyStore::shared(), &HotkeyStore::keyCodeChanged, this, &Sidebar::refreshKeyHint);
    refreshKeyHint();
}

void Sidebar::setPage(Page page) {
    buttons_.at(page)->setChecked(true);
    for (auto& [p, button] : buttons_)
        button->update();
}

void Sidebar::refreshKeyHint() {
    keyHint_->setText(Hotkey::name(HotkeyStore::shared().keyCode()) + QStringLiteral(" halten"));
    keyHint_->label()->setAccessibleName(Hotkey::spoken(keyHint_->label()->text()));
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::sidebar());
}

} // namespace sagwerk
