/*
 * Draws the main window's left column: the logo and name, one checkable button per page in
 * allCases order, and three one-line hints at the bottom. The buttons are auto-exclusive. A click
 * checks its button through setPage and emits pageChosen; setPage called from outside only checks,
 * without the signal. The first hint names the key held in HotkeyStore and is rewritten each time
 * that key changes. fitHints then picks one font for all three hints that fits the column's fixed
 * width.
 */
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

#include <algorithm>
#include <optional>

namespace sagwerk {

namespace {
constexpr int paddingX = 12;
constexpr int paddingY = 9;
constexpr int iconFrame = 18;
constexpr int spacing = 10;
constexpr int titleSize = 14;
constexpr int stackPaddingX = 12;
constexpr int hintPadding = 12;
constexpr int hintSize = 12;

// `font`, or a narrower cut of it (the family's condensed face, then a
// horizontal squeeze down to 75 %), in which each of `texts` fits on one line
// of `room`; none when not even the narrowest does.
std::optional<QFont> narrowedToFit(const QFont& font, const QStringList& texts, int room) {
    // Tries stretch 100 (QFont::Unstretched) first, then 99 down to 75 one step at a time, so the
    // first cut that fits is the widest one that does. At 100 the stretch is left unset, and the
    // face stays as the family gives it.
    for (int stretch = QFont::Unstretched; stretch >= 75; --stretch) {
        QFont narrowed = font;
        if (stretch != QFont::Unstretched)
            narrowed.setStretch(stretch);
        const QFontMetricsF metrics(narrowed);
        // A pixel to spare: drawn at another device pixel ratio, text can run
        // a little wider than measured here.
        const bool fits = std::all_of(texts.begin(), texts.end(), [&](const QString& text) {
            // With a room of 150, a text measuring 149.0 fits and one measuring 149.5 does not.
            return metrics.horizontalAdvance(text) <= room - 1;
        });
        if (fits)
            return narrowed;
    }
    return std::nullopt;
}

// sizeHint always measures with the semibold cut, so a button is wide enough for its selected
// state and its hint does not change when it is selected.
QFont titleFont(bool selected) {
    return Theme::font(titleSize, selected ? QFont::DemiBold : QFont::Normal);
}
} // namespace

SidebarButton::SidebarButton(Page page, QWidget* parent)
    : QAbstractButton(parent)
    , page_(page) {
    setText(Pages::title(page));
    setCheckable(true);
    // Exclusivity holds among buttons with the same parent; adding each button to the sidebar's
    // layout makes the sidebar their parent.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Width is 2·12 + 18 + 10 = 52 plus the title's advance; height is 18 plus the larger of 18 and
// the font's line height.
QSize SidebarButton::sizeHint() const {
    const QFontMetrics metrics(titleFont(true));
    return {paddingX * 2 + iconFrame + spacing + metrics.horizontalAdvance(text()),
            paddingY * 2 + std::max(iconFrame, metrics.height())};
}

void SidebarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    // The half-pixel inset puts the 1 px stroke on whole pixels instead of smearing it over two.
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
    // An 18 px square, 12 px from the left edge and centred vertically.
    const QRectF icon(paddingX, (height() - iconFrame) / 2.0, iconFrame, iconFrame);
    if (page_ == Page::stats) {
        // A 13 px square around the icon box's centre, drawn here because stats has no symbol
        // name.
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
    // The title takes the width left after the icon, the gap and the right padding.
    const QRectF label(icon.right() + spacing, 0, width() - icon.right() - spacing - paddingX, height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
}

Sidebar::Sidebar(Page page, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(width);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(stackPaddingX, 0, stackPaddingX, 10);
    stack->setSpacing(4);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(12, 44, 12, 22);
    title->setSpacing(10);
    title->addWidget(new LogoMark(18));
    title->addWidget(new ThemeLabel(QStringLiteral("sag-werk"), 16, QFont::Bold));
    title->addStretch();
    stack->addLayout(title);

    // buttons_ keeps each button by page, so setPage can reach it later.
    for (Page p : Pages::allCases) {
        auto* button = new SidebarButton(p);
        buttons_[p] = button;
        stack->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, p] {
            setPage(p);
            emit pageChosen(p);
        });
    }
    // Only the buttons need to exist here, so this call comes before the stretch and the hints are
    // added.
    setPage(page);
    stack->addStretch();

    auto* hints = new QVBoxLayout;
    hints->setContentsMargins(hintPadding, hintPadding, hintPadding, hintPadding);
    hints->setSpacing(6);
    // Starts with no text; refreshKeyHint at the end of the constructor writes the key name.
    keyHint_ =
        new SymbolLabel(Symbol("hand.tap"), QString(), hintSize, QFont::Normal, Theme::Tone::secondary);
    hints_ = {keyHint_,
              new SymbolLabel(Symbol("repeat"), QStringLiteral("Doppelt tippen = Dauer-Modus"), hintSize,
                              QFont::Normal, Theme::Tone::secondary),
              new SymbolLabel(Symbol("escape"), QStringLiteral("Esc = abbrechen"), hintSize, QFont::Normal,
                              Theme::Tone::secondary)};
    for (SymbolLabel* hint : hints_)
        hints->addWidget(hint);
    stack->addLayout(hints);

    // Connected before the first refresh, so the hint starts with the current key and follows each
    // later change.
    connect(&HotkeyStore::shared(), &HotkeyStore::keyCodeChanged, this, &Sidebar::refreshKeyHint);
    refreshKeyHint();
}

void Sidebar::setPage(Page page) {
    // Auto-exclusivity unchecks the button checked before. Every button is then repainted, so each
    // one draws its card and title cut to match its state.
    buttons_.at(page)->setChecked(true);
    for (auto& [p, button] : buttons_)
        button->update();
}

void Sidebar::refreshKeyHint() {
    keyHint_->setText(Hotkey::name(HotkeyStore::shared().keyCode()) + QStringLiteral(" halten"));
    // The visible text is read back through Hotkey::spoken, so a screen reader hears the key in
    // spoken form rather than as it is printed.
    keyHint_->label()->setAccessibleName(Hotkey::spoken(keyHint_->label()->text()));
    fitHints();
}

void Sidebar::fitHints() {
    // Each hint is one line. Where the desktop's font runs wider than the
    // column, all three take the same narrower cut of it; only where not even
    // that fits (a long key name) do they wrap rather than lose their ends.
    const int room =
        width - 2 * stackPaddingX - 2 * hintPadding - Symbol::boxFor(hintSize) - SymbolLabel::spacing;
    QStringList texts;
    for (const SymbolLabel* hint : hints_)
        texts << hint->label()->text();
    const auto narrowed = narrowedToFit(Theme::font(hintSize), texts, room);
    for (SymbolLabel* hint : hints_) {
        // All three hints get the same font, so they look alike. When no cut fits, they keep the
        // full-width font and wrap.
        hint->label()->setFont(narrowed.value_or(Theme::font(hintSize)));
        hint->label()->setWordWrap(!narrowed);
    }
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::sidebar());
}

} // namespace sagwerk
