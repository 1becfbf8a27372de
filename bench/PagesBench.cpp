// The statistics page redrawn over full tables, and the dictionary page
// filtering thousands of entries as the user types into its search field.

#include "fakes/FakeHistory.h"
#include "stores/ConfigStore.h"
#include "stores/StatsStore.h"
#include "windows/pages/DictionaryPage.h"
#include "windows/pages/StatsPage.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sagwerk;

// The size of the main window's page area.
constexpr int pageWidth = 759;
constexpr int pageHeight = 660;

// A home of its own, so the benchmark never touches the user's files.
QApplication& application() {
    static QTemporaryDir home;
    static const bool moved = [] {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
        return true;
    }();
    Q_UNUSED(moved);
    static int argc = 1;
    static char name[] = "PagesBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void drawWhole(QWidget& page, QImage& image) {
    image.fill(Qt::transparent);
    page.render(&image);
}

// 6000 words, 12000 phrases, a day for each of the last 365 days, and a few
// applications: the tables at the size the store lets them reach.
StatsStore::Storage fullTables() {
    StatsStore::Storage data;
    data.seededFromHistory = true;
    for (int i = 0; i < int(StatsStore::wordsLimit); ++i)
        data.words[QStringLiteral("wortschatz%1").arg(i)] = 1 + i % 50;
    for (int i = 0; i < int(StatsStore::phrasesLimit); ++i)
        data.phrases[QStringLiteral("eine wendung %1").arg(i)] = 2 + i % 20;
    StatsStore::Counts capitalized;
    for (int i = 0; i < 500; ++i)
        capitalized[QStringLiteral("wortschatz%1").arg(i * 7)] = 1;
    data.capitalized = capitalized;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 365; ++i)
        data.days[today.addDays(-i).toString(Qt::ISODate)] = {400, 20, 380, 160.5};
    data.apps = {{"Kate", 12000}, {"Firefox", 8000}, {"Konsole", 300}, {"Thunderbird", 90}};
    data.since = QDateTime(today.addDays(-365), QTime(9, 0));
    return data;
}

void BM_StatsPageRepaint(benchmark::State& state) {
    application();
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("stats.json")));
    if (!file.open(QIODevice::WriteOnly))
        state.SkipWithError("cannot write stats.json");
    file.write(StatsStore::encode(fullTables()));
    file.close();
    test::FakeHistory history;
    StatsStore store(folder.path(), history);
    StatsPage page(store);
    page.resize(pageWidth, pageHeight);
    page.show();
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // What a publication of the store does: read the queries, rebuild, draw.
        page.refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drawWhole(page, image);
    }
}
BENCHMARK(BM_StatsPageRepaint)->Unit(benchmark::kMillisecond);

void BM_DictionarySearchKeystroke(benchmark::State& state) {
    application();
    ConfigStore store;
    store.update([](Config& config) {
        config.dictionary.clear();
        config.replacements.clear();
        for (int i = 0; i < 2000; ++i) {
            config.dictionary.append(QStringLiteral("Fachbegriff %1").arg(i));
            config.replacements[QStringLiteral("falsch geschrieben %1").arg(i)] =
                QStringLiteral("Richtig %1").arg(i);
        }
    });
    DictionaryPage page(store);
    page.resize(pageWidth, pageHeight);
    page.show();
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    // One character typed, then taken back: each is one keystroke.
    const QString typed[] = {QStringLiteral("f"), QString()};
    int next = 0;
    for (auto _ : state) {
        page.searchField()->setText(typed[next]);
        next ^= 1;
        drawWhole(page, image);
    }
}
BENCHMARK(BM_DictionarySearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
