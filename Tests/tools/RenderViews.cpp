// Renders the shared components (and the Wave and the bubble) into PNG files
// for review by eye: light and dark, at device pixel ratio 1 and 2.
//
//     render_views OUTPUT_DIR

#include "platform/Platform.h"
#include "platform/linux/QtScheduler.h"
#include "stores/Appearance.h"
#include "tools/ControlSheets.h"
#include "windows/theme/Components.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using namespace sagwerk;

namespace {

struct Sheet {
    QString name;
    std::function<QWidget*()> make;
};

// A page-coloured backdrop with padding, so outlines and fills show.
QWidget* onBackground(QWidget* content, Theme::Tone tone = Theme::Tone::background) {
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
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    return backdrop;
}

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

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return box;
}

std::vector<Sheet> componentSheets() {
    return {
        {"buttons",
         [] {
             auto* pressedAccent = AccentButtonStyle::button(QStringLiteral("Gedrückt"));
             pressedAccent->setDown(true);
             auto* pressedGhost = GhostButtonStyle::button(QStringLiteral("Gedrückt"));
             pressedGhost->setDown(true);
             auto* hovered = new IconButton(Symbol("pencil"), QStringLiteral("Bearbeiten"));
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

bool save(QWidget& widget, const QString& path, qreal ratio) {
    widget.ensurePolished();
    widget.adjustSize();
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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_views OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    // The context card saves through the program's scheduler.
    QtScheduler scheduler;
    Platform platformParts;
    platformParts.scheduler = &scheduler;
    setPlatform(platformParts);
    std::vector<Sheet> sheets = componentSheets();
    for (const render::ControlSheet& sheet : render::controlSheets())
        sheets.push_back({sheet.name, sheet.make});
    bool ok = true;
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::setCurrent(look);
        const QString suffix = Appearance::rawValue(look);
        for (const Sheet& sheet : sheets) {
            for (qreal ratio : {1.0, 2.0}) {
                std::unique_ptr<QWidget> widget(sheet.make());
                ok &= save(*widget,
                           out.filePath(QStringLiteral("%1-%2@%3x.png").arg(sheet.name, suffix).arg(ratio)),
                           ratio);
            }
        }
    }
    return ok ? 0 : 1;
}
