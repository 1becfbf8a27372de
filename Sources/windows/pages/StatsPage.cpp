/*
 * Builds the statistics page: a header with a reset button over a body that is rebuilt from the
 * store on every dataChanged. refresh picks either an empty-state card, when no words were ever
 * counted, or the full statistics, and swaps it into the page's stack in place of the previous
 * body. The full statistics are tiles from StatsFigures::Summary, the week chart, word and phrase
 * rankings, an optional per-app ranking and a footer. The file-local widgets FittingText and
 * RankingRow paint a single figure and a single ranking entry themselves. askReset opens a
 * window-modal confirmation whose destructive button clears the store.
 */
#include "windows/pages/StatsPage.h"

#include "stores/StatsStore.h"
#include "windows/Accessible.h"
#include "windows/pages/GermanFormat.h"
#include "windows/pages/StatsFigures.h"
#include "windows/pages/WeekChart.h"
#include "windows/theme/Components.h"
#include "windows/theme/ConfirmationBox.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace sagwerk {

namespace {

// A one-line figure that shrinks down to 0.6 of its size before it is cut.
class FittingText final : public QWidget {
public:
    FittingText(const QString& text, int pixelSize, QFont::Weight weight)
        : text_(text)
        , font_(Theme::font(pixelSize, weight)) {
        setAccessibleName(text);
        Accessible::setRole(this, QAccessible::StaticText);
        // The ignored horizontal policy means the text's length never widens the tile; the width
        // comes from the layout, and paintEvent copes with whatever it gets.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font_).height());
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = font_;
        const qreal natural = QFontMetricsF(font).horizontalAdvance(text_);
        // The font shrinks in proportion to fit, but never below 0.6. For a natural width of 200
        // in 150 px the scale is 0.75, so 26 px becomes floor(19.5) = 19. In 100 px the scale
        // stops at 0.6, giving 15 px.
        if (natural > width() && natural > 0) {
            const qreal scale = std::max(0.6, width() / natural);
            font.setPixelSize(std::max(1, int(std::floor(font_.pixelSize() * scale))));
        }
        painter.setFont(font);
        painter.setPen(Theme::text());
        // Elision works on the shrunk font, so only text still too wide at 0.6 is cut.
        const QString shown = QFontMetrics(font).elidedText(text_, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    QString text_;
    QFont font_;
};

// One entry of a ranking: its text and count over a bar of its share.
class RankingRow final : public QWidget {
public:
    static constexpr int barHeight = 3;

    RankingRow(const QString& text, std::int64_t count, std::int64_t topCount, const QString& unit)
        : text_(text)
        , count_(GermanFormat::integer(count) + unit)
        , value_(count)
        , top_(topCount) {
        setAccessibleName(text_ + QStringLiteral(": ") + count_);
        Accessible::setRole(this, QAccessible::StaticText);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The row is one text line, a 4 px gap, then the 3 px bar along the bottom.
        setFixedHeight(lineHeight() + 4 + barHeight);
    }

    // StatsFigures::rankingBarWidth derives the length from the widget width, this count and the
    // ranking's top count.
    double barWidth() const { return StatsFigures::rankingBarWidth(width(), value_, top_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont countFont = Theme::monospaced(12);
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count_);
        const QRect line(0, 0, width(), lineHeight());
        painter.setFont(countFont);
        painter.setPen(Theme::secondary());
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, count_);
        const QFont textFont = Theme::font(13, QFont::Medium);
        painter.setFont(textFont);
        painter.setPen(Theme::text());
        // The label gets the width left after the right-aligned count and an 8 px gap, clamped to
        // zero, and is elided to it so it never runs into the count.
        const int room = std::max(0, width() - countWidth - 8);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(textFont).elidedText(text_, Qt::ElideRight, room));
        // The bar is clamped to the widget width, and a corner radius of half its height draws it
        // as a capsule.
        const QRectF bar(0, height() - barHeight, std::min<double>(barWidth(), width()), barHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent());
        painter.drawRoundedRect(bar, barHeight / 2.0, barHeight / 2.0);
    }

private:
    // Takes the taller of the two fonts so both label and count fit one line. The constructor's
    // fixed height and paintEvent use the same value.
    static int lineHeight() {
        return std::max(QFontMetrics(Theme::font(13, QFont::Medium)).height(),
                        QFontMetrics(Theme::monospaced(12)).height());
    }

    QString text_;
    QString count_;
    std::int64_t value_;
    std::int64_t top_;
};

// The returned widget has no parent; adding it to a layout or widget gives it one.
QWidget* padded(QLayout* layout, int padding) {
    auto* box = new QWidget;
    box->setLayout(layout);
    layout->setContentsMargins(padding, padding, padding, padding);
    return box;
}

// Stacks title, value and detail in a padded card. The value uses FittingText, so a long figure
// shrinks instead of widening its tile.
QWidget* tile(const StatsFigures::Tile& figures) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(6);
    auto* title = new ThemeLabel(figures.title, 12, QFont::Medium, Theme::Tone::secondary);
    title->setWordWrap(true);
    stack->addWidget(title);
    stack->addWidget(new FittingText(figures.value, 26, QFont::Bold));
    auto* detail = new ThemeLabel(figures.detail, 12, QFont::Normal, Theme::Tone::secondary);
    detail->setWordWrap(true);
    stack->addWidget(detail);
    auto* card = new Card;
    card->setObjectName(QStringLiteral("statsTile"));
    card->addRow(padded(stack, 16));
    // Each tile gets the same share of the row, whatever its texts would like.
    QSizePolicy share = card->sizePolicy();
    share.setHorizontalPolicy(QSizePolicy::Ignored);
    card->setSizePolicy(share);
    return card;
}

// A caption above a card holding `content`, 8 px apart, with no outer margins.
QWidget* section(const QString& title, QWidget* content) {
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(PageSkeleton::sectionCaption(title));
    auto* card = new Card;
    card->addRow(content);
    stack->addWidget(card);
    return box;
}

QWidget* ranking(const StatsStore::Ranking& items, const QString& unit, const QString& empty) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(10);
    if (items.empty())
        stack->addWidget(new ThemeLabel(empty, 13, QFont::Normal, Theme::Tone::secondary));
    // The first item's count is the reference for every bar: with counts 40 and 10, the second bar
    // is drawn against 40. An empty ranking uses 1 but adds no rows.
    const std::int64_t top = items.empty() ? 1 : items.front().second;
    for (const auto& [text, count] : items)
        stack->addWidget(new RankingRow(text, count, top, unit));
    return padded(stack, 16);
}

QHBoxLayout* sideBySide(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    for (QWidget* widget : widgets)
        row->addWidget(widget, 1, Qt::AlignTop);
    return row;
}

} // namespace

StatsPage::StatsPage(StatsStore& store, QWidget* parent, Clock clock)
    : PageSkeleton(22, parent)
    , store_(store)
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , resetButton_(GhostButtonStyle::button(QStringLiteral("Zurücksetzen"))) {
    stack()->addWidget(new PageHeader(QStringLiteral("Statistik"),
                                      QStringLiteral("Nur für dich, die Zahlen bleiben auf diesem Rechner."),
                                      resetButton_));
    connect(resetButton_, &QPushButton::clicked, this, [this] { askReset(); });
    connect(&store_, &StatsStore::dataChanged, this, &StatsPage::refresh);
    // Run once here so the page has a body, and body_ is set, from construction on.
    refresh();
}

void StatsPage::addAboveContent(QWidget* widget) {
    // Inserting at the body's index keeps the widget above the body across rebuilds, because
    // refresh swaps body_ in place.
    stack()->insertWidget(stack()->indexOf(body_), widget);
}

void StatsPage::refresh() {
    // With no words ever counted there is nothing to clear, so the reset button is hidden.
    const bool empty = store_.allTime().words <= 0;
    resetButton_->setVisible(!empty);
    QWidget* body = empty ? buildEmptyCard() : buildStatistics();
    if (body_) {
        // replaceWidget hands back the layout item that held the old body; deleting it frees only
        // the item. The old widget is hidden at once and destroyed later by the event loop.
        delete stack()->replaceWidget(body_, body); // the old item is ours
        body_->deleteLater();
        body_->hide();
    } else {
        stack()->addWidget(body);
    }
    // Shown now rather than when the layout gets round to it.
    body->show();
    body_ = body;
    // Only the empty card clears chart_; buildStatistics has already pointed it at the new chart
    // otherwise.
    if (empty)
        chart_ = nullptr;
}

QWidget* StatsPage::buildEmptyCard() {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(8);
    // 48 px above and below give the centred message room inside its card.
    stack->setContentsMargins(0, 48, 0, 48);
    auto* title = new ThemeLabel(QStringLiteral("Noch keine Zahlen"), 15, QFont::DemiBold);
    title->setAlignment(Qt::AlignHCenter);
    auto* message = new ThemeLabel(QStringLiteral("Sobald du diktierst, erscheinen hier deine Wörter, dein "
                                                  "Sprechtempo\nund was du am häufigsten sagst."),
                                   13, QFont::Normal, Theme::Tone::secondary);
    message->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title);
    stack->addWidget(message);
    auto* content = new QWidget;
    content->setLayout(stack);
    auto* card = new Card;
    card->addRow(content);
    return card;
}

QWidget* StatsPage::buildStatistics() {
    const QDateTime now = clock_();
    // The summary is computed once from the store at the clock's current time, and the tiles and
    // footer both read it.
    const auto summary = StatsFigures::Summary::of(store_, now);

    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(14);
    for (const StatsFigures::Tile& figures : summary.tiles())
        tiles->addWidget(tile(figures), 1, Qt::AlignTop);
    stack->addLayout(tiles);

    // The chart takes the store and clock itself and reads them on its own refresh; chart_ keeps
    // it reachable through weekChart().
    chart_ = new WeekChart(store_, clock_);
    auto* chartBox = new QVBoxLayout;
    chartBox->addWidget(chart_);
    stack->addWidget(section(QStringLiteral("Diese Woche"), padded(chartBox, 16)));

    // The eight top words and six top phrases stand side by side, their counts marked with ×.
    stack->addLayout(sideBySide({
        section(QStringLiteral("Meistgesagte Wörter"),
                ranking(store_.topWords(8), QStringLiteral("×"), QStringLiteral("Noch zu wenig Text."))),
        section(QStringLiteral("Lieblingswendungen"),
                ranking(store_.topPhrases(6), QStringLiteral("×"),
                        QStringLiteral("Erscheinen, sobald du etwas mehrfach sagst."))),
    }));

    // The app section appears only when the store holds per-app data; its ranking passes an empty
    // placeholder text.
    if (!store_.data().apps.empty())
        stack->addWidget(section(QStringLiteral("Wo du diktierst"),
                                 ranking(store_.topApps(5), QStringLiteral(" Wörter"), QString())));

    // The footer is formed from the all-time figures, the date the statistics start and the
    // store's time zone.
    auto* footer =
        new ThemeLabel(StatsFigures::footer(summary.allTime, store_.data().since, store_.timeZone()), 12,
                       QFont::Normal, Theme::Tone::secondary);
    footer->setWordWrap(true);
    stack->addWidget(footer);
    return body;
}

QMessageBox* StatsPage::askReset() {
    // The box is parented to the window, deleted on close, window-modal, and opened without
    // blocking. The returned pointer reaches it while it is open.
    auto* box = new ConfirmationBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Statistik zurücksetzen?"));
    box->setText(QStringLiteral("Statistik zurücksetzen?"));
    box->setInformativeText(
        QStringLiteral("Alle Zahlen, Wörter und Wendungen werden gelöscht. Der Verlauf bleibt erhalten."));
    QPushButton* reset = box->addButton(QStringLiteral("Zurücksetzen"), QMessageBox::DestructiveRole);
    // The safe answer is the default and has the focus: Return or a stray Space never wipes.
    QPushButton* cancel = box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, reset](QAbstractButton* clicked) {
        // Only the destructive button resets; Cancel, Escape or closing the box leave the store
        // untouched.
        if (clicked == reset)
            store_.reset();
    });
    // open() returns at once; the answer arrives through buttonClicked.
    box->open();
    return box;
}

} // namespace sagwerk
