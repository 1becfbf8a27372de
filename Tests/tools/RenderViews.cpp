// Renders the shared components (and the Wave and the bubble) into PNG files
// for review by eye: light and dark, at device pixel ratio 1 and 2.
//
//     render_views OUTPUT_DIR

#include "platform/PermissionProbe.h"
#include "platform/Platform.h"
#include "platform/linux/QtScheduler.h"
#include "stores/Appearance.h"
#include "stores/ConfigStore.h"
#include "stores/HistoryStore.h"
#include "stores/Paths.h"
#include "stores/StatsStore.h"
#include "stores/Toast.h"
#include "tools/ControlSheets.h"
#include "tools/SetupSheets.h"
#include "windows/FirstVisitHints.h"
#include "windows/HistoryRow.h"
#include "windows/HistoryView.h"
#include "windows/MainView.h"
#include "windows/controls/LLMInstructionsCard.h"
#include "windows/pages/DictEditor.h"
#include "windows/pages/DictionaryPage.h"
#include "windows/pages/SettingsView.h"
#include "windows/pages/SnippetsPage.h"
#include "windows/pages/StatsPage.h"
#include "windows/pages/WeekChart.h"
#include "windows/panels/BubbleView.h"
#include "windows/panels/DonglePanel.h"
#include "windows/panels/DongleView.h"
#include "windows/panels/ResultBubble.h"
#include "windows/theme/Components.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>

#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include <cstdio>
#include <functional>

using namespace sagwerk;

namespace {

// A named factory for one rendered image. Each call of make builds a new parentless widget tree
// that the caller owns. main calls it once per pixel ratio and deletes the result right after
// saving.
struct Sheet {
    QString name;
    std::function<QWidget*()> make;
};

// A page-coloured backdrop with padding, so outlines and fills show.
QWidget* onBackground(QWidget* content, Theme::Tone tone = Theme::Tone::background) {
    // The class is local to this function. Its colour is looked up from the tone on every paint,
    // not stored, so it follows whichever appearance is current when the widget is rendered.
    class Backdrop final : public QWidget {
    public:
        explicit Backdrop(Theme::Tone tone)
            : tone_(tone) {}

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.fillRect(rect(), Theme::resolve(tone_));
        }

    private:
        Theme::Tone tone_;
    };
    auto* backdrop = new Backdrop(tone);
    auto* layout = new QVBoxLayout(backdrop);
    // A 16 px band of backdrop on every side, so a card's outline or a button's fill has page
    // colour to stand out against.
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    return backdrop;
}

// A horizontal strip whose widgets keep their natural width. The trailing stretch pushes them to
// the left, so a wider row leaves its extra room on the right. The layout reparents every widget
// to the returned box.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    layout->addStretch();
    return box;
}

// Unlike row there is no trailing stretch, so when the column is taller than its content the extra
// height goes to the children.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return box;
}

// Each lambda builds its widgets only when called, so every call yields a fresh tree under the
// appearance that is current at that moment.
std::vector<Sheet> componentSheets() {
    return {
        {"buttons",
         [] {
             auto* pressedAccent = AccentButtonStyle::button(QStringLiteral("Gedrückt"));
             // setDown draws the pressed look without any mouse press, so the pressed state shows
             // in a still image.
             pressedAccent->setDown(true);
             auto* pressedGhost = GhostButtonStyle::button(QStringLiteral("Gedrückt"));
             pressedGhost->setDown(true);
             auto* hovered = new IconButton(Symbol("pencil"), QStringLiteral("Bearbeiten"));
             // A synthetic enter event, sent directly, puts this one icon button into whatever
             // state it takes when the pointer enters at (1,1). Nothing sends a leave event, so
             // that state is still there when the sheet is rendered.
             QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
             QApplication::sendEvent(hovered, &enter);
             return onBackground(column({
                 row({AccentButtonStyle::button(QStringLiteral("Speichern")),
                      AccentButtonStyle::button(QStringLiteral("Kopieren"), Symbol("doc.on.doc")),
                      AccentButtonStyle::button(QStringLiteral("Neues Wort"), Symbol("plus")),
                      pressedAccent}),
                 row({GhostButtonStyle::button(QStringLiteral("Abbrechen")),
                      GhostButtonStyle::button(QStringLiteral("Sortieren"), Symbol("arrow.up.arrow.down")),
                      pressedGhost}),
                 row({new IconButton(Symbol("trash"), QStringLiteral("Löschen")), hovered,
                      new IconButton(Symbol("play.fill"), QStringLiteral("Aufnahme anhören")),
                      new IconButton(Symbol("doc.on.doc"), QStringLiteral("Kopieren"))},
                     2),
             }));
         }},
        {"field",
         [] {
             // Both fields get the same fixed width of 320, so the placeholder in the empty field
             // and the typed text in the filled one line up for comparison.
             auto* empty = field(new QLineEdit);
             empty->setPlaceholderText(QStringLiteral("Wörterbuch durchsuchen"));
             auto* filled = field(new QLineEdit(QStringLiteral("Kubernetes")));
             empty->setFixedWidth(320);
             filled->setFixedWidth(320);
             return onBackground(column({empty, filled}));
         }},
        {"card",
         [] {
             auto* card = new Card;
             for (const char* text : {"Erste Zeile", "Zweite Zeile", "Dritte Zeile"}) {
                 // Each row carries 14 px of side and 10 px of top and bottom margin, so the
                 // card's dividers between rows have room to show.
                 auto* line = new ThemeLabel(QString::fromUtf8(text), 13);
                 line->setContentsMargins(14, 10, 14, 10);
                 card->addRow(line);
             }
             card->setFixedWidth(360);
             return onBackground(card);
         }},
        {"page-header",
         [] {
             auto* header = new PageHeader(
                 QStringLiteral("Wörterbuch"),
                 QStringLiteral("Namen und Fachbegriffe, die sag-werk richtig schreiben soll."),
                 AccentButtonStyle::button(QStringLiteral("Neues Wort"), Symbol("plus")));
             header->setFixedWidth(640);
             return onBackground(header);
         }},
        {"empty-state",
         [] {
             auto* card = new Card;
             card->addRow(new EmptyState(
                 Symbol("waveform"), QStringLiteral("Noch nichts diktiert"),
                 QStringLiteral("Halte Alt rechts, sprich los und lass los.\nDein Text erscheint hier.")));
             card->setFixedWidth(560);
             return onBackground(card);
         }},
        {"logo-and-labels",
         [] {
             // The whole column sits on the sidebar tone instead of the page tone.
             return onBackground(
                 column(
                     {
                         row({new LogoMark(18), new ThemeLabel(QStringLiteral("sag-werk"), 15, QFont::Bold)},
                             8),
                         new LogoMark(48),
                         new SymbolLabel(Symbol("hand.tap"), QStringLiteral("Alt rechts halten"), 12,
                                         QFont::Normal, Theme::Tone::secondary),
                         new SymbolLabel(Symbol("checkmark.circle.fill"), QStringLiteral("Erteilt"), 12,
                                         QFont::DemiBold, Theme::Tone::text, ThemeColor(Theme::Tone::accent)),
                         new SymbolLabel(Symbol("exclamationmark.triangle.fill"), QStringLiteral("Fehlt"), 12,
                                         QFont::DemiBold, Theme::Tone::text, ThemeColor(Theme::orange())),
                     },
                     8),
                 Theme::Tone::sidebar);
         }},
        {"symbols",
         [] {
             auto* grid = new QWidget;
             auto* layout = new QVBoxLayout(grid);
             layout->setSpacing(6);
             // One row per entry of Symbol::names, in index order. Each row shows the symbol at 13
             // px, again at 26 px in the accent tone, and then its name.
             for (std::size_t i = 0; i < Symbol::names.size(); ++i) {
                 const Symbol symbol = Symbol::at(i);
                 layout->addWidget(
                     row({new SymbolView(symbol, 13), new SymbolView(symbol, 26, Theme::Tone::accent),
                          new ThemeLabel(symbol.name(), 12, QFont::Normal, Theme::Tone::secondary)},
                         10));
             }
             return onBackground(grid);
         }},
    };
}

// The pages of the main window at the size of its page area, whole (not
// scrolled), with sample data.
class NoHistory final : public History {
public:
    // A history with no entries and nothing busy. Every mutator does nothing and every lookup
    // returns nullopt. It exists because StatsStore is built over a History reference.
    const std::vector<HistoryEntry>& entries() const override { return entries_; }
    void add(const QString&, const std::optional<QString>&, const std::optional<QString>&,
             const std::optional<QString>&) override {}
    void update(const QUuid&, const QString&, const std::optional<QString>&,
                const std::optional<QString>&) override {}
    std::optional<QString> audioURL(const HistoryEntry&) const override { return std::nullopt; }
    std::optional<QString> lastText() const override { return std::nullopt; }
    const std::set<QUuid>& busy() const override { return busy_; }
    void setBusy(const QUuid&, bool) override {}

private:
    std::vector<HistoryEntry> entries_;
    std::set<QUuid> busy_;
};

// A statistics store over a temporary folder, filled with a sample week.
StatsStore& sampleStats(bool empty) {
    // All three are static. The folder and history outlive every store built over them, and
    // stats.json stays in the same folder for the whole run.
    static QTemporaryDir folder;
    static NoHistory history;
    static std::unique_ptr<StatsStore> store;
    const QDate today = QDate::currentDate();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday. On a Wednesday (3) this adds 1 − 3 = −2
    // days, which lands on that week's Monday.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    StatsStore::Storage data;
    data.seededFromHistory = true;
    if (!empty) {
        const int words[] = {420, 1310, 260, 0, 980, 150, 40};
        // Only days up to today are filled. On a Wednesday that is Monday to Wednesday with 420,
        // 1310 and 260. The second value is words/40 + 1, for example 1310/40 + 1 = 33, and the
        // fourth is 0.6 × words.
        for (int i = 0; i < 7 && monday.addDays(i) <= today; ++i)
            data.days[monday.addDays(i).toString(Qt::ISODate)] = {words[i], words[i] / 40 + 1, words[i],
                                                                  words[i] * 0.6};
        // Three days before Monday is the previous Friday. This gives the store one day that lies
        // outside the current week.
        data.days[monday.addDays(-3).toString(Qt::ISODate)] = {1234, 30, 1234, 800};
        data.words = {{"kubernetes", 41}, {"projekt", 33}, {"termin", 20},    {"berlin", 12},
                      {"angebot", 9},     {"rechnung", 7}, {"deployment", 4}, {"meeting", 2}};
        data.capitalized = StatsStore::Counts{{"berlin", 3}};
        data.phrases = {{"guten morgen", 12}, {"viele grüße", 9}, {"nächste woche", 4}};
        data.apps = {{"Kate", 2100}, {"Firefox", 930}, {"Thunderbird", 140}};
        // With empty set, since and every map stay at their defaults. Only seededFromHistory is
        // set either way.
        data.since = QDateTime(monday.addDays(-40), QTime(9, 0));
    }
    QFile file(folder.filePath(QStringLiteral("stats.json")));
    // Truncate ensures that a shorter encoding, such as the empty one, leaves no tail of an
    // earlier, longer file. The file is written before the store is created over the folder.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(StatsStore::encode(data));
    file.close();
    // The old store is destroyed before the new one is built over the same folder. Any page still
    // holding the reference from the previous call must be gone by then.
    store.reset();
    store = std::make_unique<StatsStore>(folder.path(), history);
    return *store;
}

// One default-constructed store shared by every call. Each call overwrites only the dictionary,
// replacements and snippets and leaves all other config fields as they were.
ConfigStore& sampleConfig(bool empty) {
    static ConfigStore store;
    store.update([empty](Config& config) {
        config.dictionary =
            empty ? QStringList()
                  : QStringList{"Kubernetes", "sag-werk", "Grafana", "Müller-Lüdenscheidt",
                                "Rindfleischetikettierungsüberwachungsaufgabenübertragungsgesetz"};
        // The clears happen before the branch, so an empty call also wipes whatever a previous
        // non-empty call put there.
        config.replacements.clear();
        config.snippets.clear();
        if (!empty) {
            config.replacements = {{"Kuber Netes", "Kubernetes"}, {"graf ana", "Grafana"}};
            config.snippets = {
                {"meine Mail", "anna.beispiel@example.org"},
                {"Datenschutzgrundverordnung", "Die DSGVO gilt seit dem 25. Mai 2018."},
                {"Grußformel",
                 "Viele Grüße\nAnna Beispiel\nBeispiel GmbH\nMusterstraße 1\n12345 Musterstadt"},
                {"Adresse für Rechnungen und Lieferungen an den Hauptsitz",
                 "Musterstraße 1, 12345 Musterstadt"}};
        }
    });
    return store;
}

// A page sized like the main window's page area and as tall as its content.
QWidget* wholePage(PageSkeleton* page) {
    // The width is 980 − 221 = 759 logical pixels.
    constexpr int width = 980 - 221;
    // The page is resized first so its content lays out at the final width before the height is
    // measured.
    page->resize(width, 660);
    page->content()->adjustSize();
    // The height is never below 660. Content that measures 1200 at this width gives a 759 × 1200
    // page, while content that measures 400 stays at 759 × 660.
    const int height = std::max(660, page->content()->layout()->totalHeightForWidth(width));
    // A fixed size keeps the adjustSize call inside save from shrinking or growing the page.
    page->setFixedSize(width, height);
    return page;
}

std::vector<Sheet> pageSheets() {
    return {
        {"page-stats", [] { return wholePage(new StatsPage(sampleStats(false))); }},
        {"page-stats-hover",
         [] {
             auto* page = new StatsPage(sampleStats(false));
             wholePage(page);
             // The page is shown so the chart has real geometry and mapToGlobal gives a real
             // screen point. It is hidden again before returning, and rendering does not need it
             // visible.
             page->show();
             WeekChart* chart = page->weekChart();
             // The point is at the horizontal centre of column 1, the second column, and 40 px
             // above the chart's bottom edge. No move or leave follows, so the hover stays in
             // place for the render.
             const QPoint at(chart->columnRect(1).center().x(), chart->height() - 40);
             QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
             QApplication::sendEvent(chart, &move);
             page->hide();
             return page;
         }},
        {"page-stats-empty", [] { return wholePage(new StatsPage(sampleStats(true))); }},
        {"page-dictionary",
         [] {
             auto* page = new DictionaryPage(sampleConfig(false));
             wholePage(page);
             page->show();
             // Row index 1 is the second entry in the sorted list. It gets the same enter
             // treatment as the hovered icon button.
             DictRow* row = page->list()->rowAt(1);
             QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
             QApplication::sendEvent(row, &enter);
             page->hide();
             return page;
         }},
        {"page-dictionary-empty", [] { return wholePage(new DictionaryPage(sampleConfig(true))); }},
        {"menu-dictionary-sort",
         [] {
             // The sort menu as it drops down, taken off its page.
             auto* page = new DictionaryPage(sampleConfig(false));
             // The sort is set first, so the menu reflects the oldest choice when it is taken.
             page->setSort(DictionarySort::oldest);
             QMenu* menu = page->sortButton()->menu();
             // Passing the menu's own window flags keeps it a popup while detaching it from the
             // page. Deleting the page then leaves the menu alive, and the caller owns it.
             menu->setParent(nullptr, menu->windowFlags());
             delete page;
             return static_cast<QWidget*>(menu);
         }},
        {"page-dictionary-nomatch",
         [] {
             auto* page = new DictionaryPage(sampleConfig(false));
             // "xyz" matches none of the sample dictionary words, so the page shows its no-match
             // state.
             page->searchField()->setText(QStringLiteral("xyz"));
             return wholePage(page);
         }},
        {"sheet-dictionary-new", [] { return new DictEditor(sampleConfig(false), std::nullopt); }},
        {"sheet-dictionary-correction",
         [] {
             return new DictEditor(sampleConfig(false),
                                   DictItem{QStringLiteral("Kubernetes"), QStringLiteral("Kuber Netes")});
         }},
        {"page-snippets", [] { return wholePage(new SnippetsPage(sampleConfig(false))); }},
        {"page-snippets-empty", [] { return wholePage(new SnippetsPage(sampleConfig(true))); }},
        {"sheet-snippet",
         [] {
             return new SnippetEditor(
                 sampleConfig(false),
                 SnippetItem{QStringLiteral("Grußformel"),
                             QStringLiteral("Viele Grüße\nAnna Beispiel\nBeispiel GmbH")});
         }},
    };
}

// Polishing first applies style and font before any sizing. With fit set, the widget takes its
// size hint. The image is logical size × ratio, so 360 × 100 at ratio 2 becomes 720 × 200. Its
// device pixel ratio lets the widget paint in logical units. A failed write goes to stderr and
// returns false, while success prints the path to stdout.
bool save(QWidget& widget, const QString& path, qreal ratio, bool fit = true) {
    widget.ensurePolished();
    if (fit)
        widget.adjustSize();
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // The fill is transparent, so any area the widget does not paint stays clear in the PNG.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    if (!image.save(path)) {
        std::fprintf(stderr, "render_views: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The Wave in every state and dock, and the result bubble, on a desktop-like backdrop.
void renderPanels(const QDir& out, const QString& suffix, bool& ok) {
    const std::pair<DictationState, const char*> states[] = {{DictationState::idle, "idle"},
                                                             {DictationState::recording, "recording"},
                                                             {DictationState::processing, "processing"},
                                                             {DictationState::error, "error"}};
    const std::pair<DongleDock, const char*> docks[] = {{DongleDock::bottom, "bottom"},
                                                        {DongleDock::left, "left"},
                                                        {DongleDock::right, "right"},
                                                        {DongleDock::free, "free"}};
    // The sheet and every panel below are rendered once at ratio 1 and once at ratio 2.
    for (qreal ratio : {1.0, 2.0}) {
        // One sheet: a row per dock, a column per state (and idle hovered).
        const int cell = 170;
        // Five columns by four rows of 170 px cells: 850 × 680 logical, which is 1700 × 1360 at
        // ratio 2.
        QImage sheet((QSizeF(cell * 5, cell * 4) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(ratio);
        sheet.fill(Theme::background());
        QPainter painter(&sheet);
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 5; ++col) {
                // Columns 0 to 3 take the four states in order. Column 4 would reuse error, but it
                // is switched to idle with hovering set just below.
                const DictationState state = states[std::min(col, 3)].first;
                const DongleDock dock = docks[row].first;
                DongleView::Frame frame;
                frame.state = state;
                frame.vertical = DonglePanel::isVertical(dock);
                frame.hovering = col == 4;
                if (col == 4)
                    frame.state = DictationState::idle;
                // Phase and history are fixed values, so the sheet looks the same on every run.
                // For example, i = 0 gives sqrt(0.05) × 1.15 ≈ 0.26, and i = 2 gives sqrt(0.05 +
                // 0.5 × sin 1.4) × 1.15 ≈ 0.85. The result is capped at 1.
                frame.phase = 1.5;
                for (std::size_t i = 0; i < frame.history.size(); ++i)
                    frame.history[i] =
                        std::min(1.0, std::sqrt(0.05 + 0.5 * std::abs(std::sin(i * 0.7))) * 1.15);
                // The panel's size depends on both state and dock, and it is centred in its cell.
                // A width of 142, for example, starts (170 − 142)/2 = 14 px into the cell.
                const QSizeF size(DonglePanel::size(frame.state, dock));
                const QPointF origin(col * cell + (cell - size.width()) / 2,
                                     row * cell + (cell - size.height()) / 2);
                // save and restore keep each cell's translation from adding onto the next one.
                painter.save();
                painter.translate(origin);
                DongleView::draw(painter, QRectF(QPointF(0, 0), size), frame);
                painter.restore();
            }
        }
        painter.end();
        const QString path = out.filePath(QStringLiteral("wave-%1@%2x.png").arg(suffix).arg(ratio));
        // A failed save clears ok, but the run goes on to the remaining images.
        ok &= sheet.save(path);
        std::printf("%s\n", qPrintable(path));

        // Real panel windows rendered as they are.
        for (const auto& [dock, dockName] : docks) {
            // A real panel per dock, in recording state with a constant level of 0.2. Ten ticks
            // run before the render so the view has been advanced before it is drawn.
            DonglePanel wave;
            wave.setDock(dock);
            wave.apply(DictationState::recording);
            wave.view()->levelProvider = [] { return 0.2f; };
            for (int i = 0; i < 10; ++i)
                wave.view()->tick();
            // fit is false, so the panel is rendered at the size it set itself, not at its size
            // hint.
            ok &= save(
                wave,
                out.filePath(QStringLiteral("wave-panel-%1-%2@%3x.png").arg(dockName, suffix).arg(ratio)),
                ratio, false);
        }

        struct BubbleCase {
            const char* name;
            std::optional<QString> text;
            QString note;
            bool mic;
        };
        // Twelve numbered sentences joined by spaces give the bubble a text long enough to exceed
        // its normal height.
        QStringList longText;
        for (int i = 1; i <= 12; ++i)
            longText << QStringLiteral("Das ist Satz Nummer %1 eines langen Diktats.").arg(i);
        const BubbleCase bubbles[] = {
            {"text", QStringLiteral("Grüß Gott, hier spricht sag-werk. Dieser Text wurde nicht eingefügt."),
             QStringLiteral("Kein Textfeld aktiv, der Text liegt in der Zwischenablage."), false},
            {"long-text", longText.join(QLatin1Char(' ')),
             QStringLiteral("Kein Textfeld aktiv, der Text liegt in der Zwischenablage."), false},
            {"note", std::nullopt, QStringLiteral("Nichts gehört. Ist das richtige Mikrofon aktiv?"), false},
            {"microphone", std::nullopt, QStringLiteral("USB Audio Device Analog Stereo"), true},
        };
        for (const BubbleCase& c : bubbles) {
            ResultBubble bubble;
            // Each case is shown against the same anchor rectangle at (500, 700), 142 × 32, docked
            // at the bottom. The bubble's view is rendered rather than the bubble, and it is then
            // hidden before the next case.
            bubble.show(c.text, c.note, QRect(500, 700, 142, 32), DongleDock::bottom, 60, c.mic);
            ok &= save(*bubble.view(),
                       out.filePath(QStringLiteral("bubble-%1-%2@%3x.png").arg(c.name, suffix).arg(ratio)),
                       ratio);
            bubble.hide();
        }
    }
}

} // namespace

namespace {

// Every permission granted, or the one the warning names missing.
class SamplePermissions final : public PermissionProbe {
public:
    // Every probe reports granted except accessibility, which follows trusted. trusted is cleared
    // by the home-no-hints-warning shot and set back to true after each shot.
    MicrophoneAuthorization microphone() const override { return MicrophoneAuthorization::Authorized; }
    bool accessibilityTrusted() const override { return trusted; }
    bool inputMonitoringAvailable() const override { return true; }
    void requestMicrophone() override {}
    bool openPane(PermissionPane) override { return false; }
    bool trusted = true;
};

// history.json with dictations of today, yesterday and last week, written
// before the store is first used.
void writeSampleHistory() {
    // at(d, h, m) is the local time h:m on the date d days before today, taken from a single
    // reading of now so that all entries share one today.
    const QDateTime now = QDateTime::currentDateTime();
    const auto at = [&](int daysAgo, int hour, int minute) {
        return QDateTime(now.date().addDays(-daysAgo), QTime(hour, minute));
    };
    std::vector<HistoryStore::Entry> entries;
    // Each entry gets a fresh random id. The texts are moved in, and the entry is appended in call
    // order, newest first.
    const auto add = [&](QDateTime date, QString text, std::optional<QString> raw,
                         std::optional<QString> error, bool audio) {
        HistoryStore::Entry entry;
        entry.id = QUuid::createUuid();
        entry.date = date;
        entry.text = std::move(text);
        entry.raw = std::move(raw);
        entry.error = std::move(error);
        entry.hasAudio = audio;
        entries.push_back(entry);
    };
    add(at(0, 9, 41), QStringLiteral("Kannst du mir bis morgen die Zahlen für das dritte Quartal schicken?"),
        QStringLiteral("kannst du mir bis morgen äh die zahlen für das dritte quartal schicken"),
        std::nullopt, true);
    // An entry with no text, an error and audio, followed by one with no text, no error and no
    // audio.
    add(at(0, 8, 5), QString(), std::nullopt,
        QStringLiteral("Der Sprachserver antwortet nicht. Läuft whisper-server?"), true);
    // Recognised, but nothing was left of it.
    add(at(0, 7, 58), QString(), std::nullopt, std::nullopt, false);
    add(at(1, 17, 30),
        QStringLiteral(
            "Liebe Grüße an das ganze Team, und danke für die schnelle Hilfe bei der Umstellung auf das "
            "neue System. Ohne euch hätte das sicher zwei Wochen länger gedauert."),
        std::nullopt, std::nullopt, false);
    // This entry is at 00:02 yesterday, just after midnight.
    add(at(1, 0, 2), QString(), std::nullopt, QStringLiteral("Nichts erkannt."), false);
    add(at(6, 14, 12), QStringLiteral("Termin am Donnerstag um 10 Uhr passt mir."), std::nullopt,
        std::nullopt, false);
    // The audio subfolder is created along with the data directory, so both history.json and the
    // wav files have a place to go.
    const QString directory = Paths::dataDirectory();
    QDir().mkpath(directory + QStringLiteral("/audio"));
    QFile file(directory + QStringLiteral("/history.json"));
    if (file.open(QIODevice::WriteOnly))
        file.write(HistoryStore::encode(entries));
    // Only entries with hasAudio true get a file. It is named by the id in upper case without
    // braces plus .wav, and holds 44 zero bytes.
    for (const auto& entry : entries) {
        if (!entry.hasAudio.value_or(false))
            continue;
        QFile wav(directory + QStringLiteral("/audio/") + entry.id.toString(QUuid::WithoutBraces).toUpper() +
                  QStringLiteral(".wav"));
        if (wav.open(QIODevice::WriteOnly))
            wav.write(QByteArray(44, '\0'));
    }
}

// The same as save but without polishing or adjustSize, so the main window is captured at exactly
// the size render gave it.
bool saveSized(QWidget& widget, const QString& path, qreal ratio) {
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    if (!image.save(path)) {
        std::fprintf(stderr, "render_views: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The main window's content on each page, at its first size.
void renderMainWindow(const QDir& out, SamplePermissions& permissions, bool& ok) {
    // A named shot whose prepare step runs on a shown MainView before the capture. It may change
    // shared stores, hints or permissions, and render undoes those afterwards.
    struct Shot {
        QString name;
        std::function<void(MainView&)> prepare;
    };
    const std::vector<Shot> shots{
        {QStringLiteral("home"), [](MainView&) {}},
        {QStringLiteral("home-hover"),
         [](MainView& view) {
             // Hovering is done only when the current page is a HistoryView with at least one row.
             // The toast is shown in either case.
             auto* page = qobject_cast<HistoryView*>(view.currentPage());
             if (page && !page->rows().empty()) {
                 QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                 QApplication::sendEvent(page->rows()[0], &enter);
             }
             Toast::shared().show(QStringLiteral("In die Zwischenablage kopiert"), false);
         }},
        {QStringLiteral("home-no-hints-warning"),
         [&permissions](MainView& view) {
             // Dismissing the hints and clearing trust come before the page change. Switching to
             // stats and back then sets the home page again after both changes.
             FirstVisitHints::shared().dismiss(Page::home);
             permissions.trusted = false;
             view.setPage(Page::stats);
             view.setPage(Page::home);
             Toast::shared().show(QStringLiteral("Der Sprachserver antwortet nicht."), true);
         }},
        {QStringLiteral("home-empty"),
         [](MainView& view) {
             // Clearing the shared history lasts for the rest of the process. That is why this
             // shot runs only in the second pass of the loop below.
             HistoryStore::shared().clear();
             view.setPage(Page::home);
         }},
        {QStringLiteral("stats"), [](MainView& view) { view.setPage(Page::stats); }},
        {QStringLiteral("dictionary-broken-config"),
         [](MainView& view) {
             // Writing a JSON fragment that cannot be parsed makes reload see a broken config.
             // render calls resetBrokenFile once the shot is taken.
             QFile config(Config::url());
             if (config.open(QIODevice::WriteOnly))
                 config.write("{ \"language\": ");
             config.close();
             ConfigStore::shared().reload();
             view.setPage(Page::dictionary);
         }},
        {QStringLiteral("snippets"), [](MainView& view) { view.setPage(Page::snippets); }},
        {QStringLiteral("settings"), [](MainView& view) { view.setPage(Page::settings); }},
        {QStringLiteral("settings-smoothing"),
         [](MainView& view) {
             // Smoothing is turned on with sample instructions before the settings page opens, so
             // the instructions card is filled in.
             ConfigStore::shared().update([](Config& config) {
                 config.llm.enabled = true;
                 config.llm.instructions =
                     QStringLiteral("Ich bin Ärztin in Köln und schreibe viele Arztbriefe.");
             });
             view.setPage(Page::settings);
             if (auto* page = qobject_cast<SettingsView*>(view.currentPage())) {
                 // Pending events run first so the scroll area has laid out. Only then can
                 // ensureWidgetVisible scroll the card into view with 40 px of vertical margin.
                 QApplication::processEvents();
                 page->ensureWidgetVisible(page->instructionsCard(), 0, 40);
             }
         }},
        {QStringLiteral("settings-end"),
         [](MainView& view) {
             view.setPage(Page::settings);
             if (auto* page = qobject_cast<SettingsView*>(view.currentPage())) {
                 QApplication::processEvents();
                 // The page scrolls to its maximum, which is the bottom of the settings.
                 page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
             }
         }},
    };
    // The empty history last: the store reads history.json only once.
    const auto render = [&](const Shot& shot, const QString& suffix, QSize size) {
        // A new MainView for every shot and size, so no page state carries from one shot to the
        // next.
        MainView view;
        view.resize(size);
        view.show();
        shot.prepare(view);
        // The toast slides in over a fraction of a second.
        QElapsedTimer settle;
        settle.start();
        // For 350 ms, events are processed in slices of up to 20 ms.
        while (settle.elapsed() < 350)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The first size at both ratios; the smallest the window allows once.
        const bool smallest = size.width() < 980;
        for (qreal ratio : {1.0, 2.0}) {
            if (smallest && ratio > 1)
                continue;
            const QString name = smallest ? shot.name + QStringLiteral("-smallest") : shot.name;
            ok &= saveSized(
                view, out.filePath(QStringLiteral("main-%1-%2@%3x.png").arg(name, suffix).arg(ratio)), ratio);
        }
        // A toast of this shot must not show in the next one.
        QElapsedTimer toastGone;
        toastGone.start();
        // The loop waits until the toast has no message, for at most 5 s.
        while (Toast::shared().message() && toastGone.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        // Hints, trust and a broken config are put back after every shot, so each shot starts from
        // the same state.
        FirstVisitHints::shared().reset();
        permissions.trusted = true;
        if (ConfigStore::shared().brokenReason())
            ConfigStore::shared().resetBrokenFile();
    };
    // "system" as a desktop without a colour scheme shows it, as the headless desktop is.
    for (bool empty : {false, true}) {
        for (AppAppearance look : {AppAppearance::light, AppAppearance::dark, AppAppearance::system}) {
            Appearance::setCurrent(look);
            for (const Shot& shot : shots)
                if ((shot.name == QStringLiteral("home-empty")) == empty)
                    for (QSize size : {QSize(980, 660), QSize(860, 560)})
                        render(shot, Appearance::rawValue(look), size);
        }
    }
}

// The statistics page's reset question with the window manager's frame
// around it, as the screen shows it.
void renderResetQuestion(const QDir& out, bool& ok) {
    // Only light and dark are captured, and at ratio 1 only, because the image is grabbed from the
    // screen rather than rendered.
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::setCurrent(look);
        MainView view;
        view.resize(980, 660);
        view.setPage(Page::stats);
        view.show();
        auto* page = qobject_cast<StatsPage*>(view.currentPage());
        // If the current page is not a StatsPage, that look is skipped without an image and
        // without clearing ok.
        if (!page)
            continue;
        QMessageBox* box = page->askReset();
        QElapsedTimer settle;
        settle.start();
        // The loop waits up to 2 s for the box to be visible with a frame geometry that differs
        // from its geometry, meaning the frame is around it. A further 300 ms follow before the
        // grab.
        while (settle.elapsed() < 2000 && !(box->isVisible() && box->frameGeometry() != box->geometry()))
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        settle.restart();
        while (settle.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QRect frame = box->frameGeometry();
        const QString path =
            out.filePath(QStringLiteral("dialog-stats-reset-%1@1x.png").arg(Appearance::rawValue(look)));
        // The grab covers the frame rectangle of the whole screen, window 0, so the window frame
        // is in the image.
        if (!box->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path)) {
            std::fprintf(stderr, "render_views: cannot write %s\n", qPrintable(path));
            ok = false;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
        // Rejecting closes the question without resetting the statistics, before the next look
        // builds its own window.
        box->reject();
    }
}

} // namespace

int main(int argc, char** argv) {
    // QApplication is constructed before the argument check, so every widget built later has an
    // application.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_views OUTPUT_DIR\n");
        // Exit code 2 means a missing argument. 1 means the output folder could not be created or
        // any image failed to save.
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    bool ok = true;
    // The context card saves through the program's scheduler.
    QtScheduler scheduler;
    SamplePermissions permissions;
    // The platform parts are installed before any widget or store is created. The local scheduler
    // and permissions live until main returns.
    Platform platformParts;
    platformParts.scheduler = &scheduler;
    platformParts.permissions = &permissions;
    setPlatform(platformParts);
    // history.json and its audio files are written before any MainView uses the history store.
    writeSampleHistory();
    // Every look renders the component, page, control and setup sheets and the panels, each file
    // suffixed with the look's raw value.
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark, AppAppearance::system}) {
        Appearance::setCurrent(look);
        const QString suffix = Appearance::rawValue(look);
        std::vector<Sheet> sheets = componentSheets();
        for (Sheet& sheet : pageSheets())
            sheets.push_back(std::move(sheet));
        for (const render::ControlSheet& sheet : render::controlSheets())
            sheets.push_back({sheet.name, sheet.make});
        for (const render::ControlSheet& sheet : render::setupSheets())
            sheets.push_back({sheet.name, sheet.make});
        for (const Sheet& sheet : sheets) {
            for (qreal ratio : {1.0, 2.0}) {
                // The widget is deleted after each save. That matters because sampleStats destroys
                // the previous StatsStore that a page built earlier would still hold.
                std::unique_ptr<QWidget> widget(sheet.make());
                ok &= save(*widget,
                           out.filePath(QStringLiteral("%1-%2@%3x.png").arg(sheet.name, suffix).arg(ratio)),
                           ratio);
            }
        }
        renderPanels(out, suffix, ok);
    }
    // The main window and the reset question set their own appearances, after the sheet loop has
    // finished.
    renderMainWindow(out, permissions, ok);
    renderResetQuestion(out, ok);
    return ok ? 0 : 1;
}
