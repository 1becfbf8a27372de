// The selection widgets, the model lists, the key recorder and the context
// card as real widgets on the headless desktop's X server: keys typed through
// XTest, the model repository and the LLM runner played by local stand-ins,
// timers in virtual time.

#include "engine/Controller.h"
#include "engine/HotkeyStore.h"
#include "engine/ModelManager.h"
#include "engine/Models.h"
#include "fakes/FakeHistory.h"
#include "fakes/FakePanels.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeSpeechEngine.h"
#include "stores/ConfigStore.h"
#include "support/ControllerWithPanels.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/Loopback.h"
#include "support/TargetWindow.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "windows/controls/AppearancePicker.h"
#include "windows/controls/ChoiceCard.h"
#include "windows/controls/HotkeyRecorder.h"
#include "windows/controls/LLMInstructionsCard.h"
#include "windows/controls/LLMModelList.h"
#include "windows/controls/ModelRow.h"
#include "windows/controls/PillPicker.h"
#include "windows/controls/ToggleSwitch.h"
#include "windows/controls/WhisperModelList.h"
#include "windows/panels/DonglePanel.h"
#include "windows/panels/ResultBubble.h"
#include "windows/theme/Card.h"
#include "windows/theme/Theme.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// Upper bound in milliseconds for each wait on the X server or on a local HTTP server. It is also
// passed to TargetWindow's start, focus and waitForText.
constexpr int limitMs = 10000;

// Forwards to test::eventually with a 10 ms poll step. It returns whether `condition` held before
// `ms` ran out, and tests wrap that in ASSERT or EXPECT.
bool eventually(const std::function<bool()>& condition, int ms = limitMs) {
    return test::eventually(condition, ms, 10);
}

// Walks the ChoiceCards below `picker` in findChildren order and returns the first whose text
// equals `title`. It returns nullptr when no card matches.
ChoiceCard* card(const QWidget& picker, const char* title) {
    for (ChoiceCard* c : picker.findChildren<ChoiceCard*>())
        if (c->text() == QString::fromUtf8(title))
            return c;
    return nullptr;
}

// A window of ours on the desktop, active, holding `content`.
class OwnWindow {
public:
    // Puts a line edit above `content` in one 640×200 window. Adding both to the window's layout
    // reparents them to `window`, so tests create widgets with new and never delete them.
    explicit OwnWindow(QWidget* content) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(content);
        window.resize(640, 200);
    }

    // Shows, raises and activates the window, then focuses the line edit. It waits up to limitMs
    // until the X server reports the window active and the edit focused, and returns false if that
    // never happens.
    bool activate() {
        window.show();
        window.raise();
        window.activateWindow();
        field->setFocus();
        return eventually([&] { return window.isActiveWindow() && field->hasFocus(); });
    }

    QWidget window;
    // Built by its initializer before the constructor body runs, so it exists when the layout
    // takes it.
    QLineEdit* field = new QLineEdit;
};

// Installs the FakePlatform before each test and wipes user data both before and after. This keeps
// settings stored by one test out of the next.
class ControlsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
    }
    void TearDown() override {
        // Restores a default application palette before the wipe, so every test starts from the
        // same palette.
        QApplication::setPalette(QPalette());
        wipeUserData();
    }

    FakePlatform* fakes = nullptr;
};

// --- Appearance and the Wave ---------------------------------------------

TEST_F(ControlsDesktopTest, DarkIsStoredAndRecoloursAnOpenWindow) {
    auto* picker = new AppearancePicker;
    auto* sample = new Card;
    sample->setFixedSize(200, 40);
    OwnWindow own(picker);
    own.window.layout()->addWidget(sample);
    ASSERT_TRUE(own.activate());
    // What the X server shows of the card's middle.
    auto shown = [&] {
        // grabWindow captures the whole top-level window, so the card's centre is mapped into
        // window coordinates before its pixel is read.
        const QPoint centre = sample->mapTo(&own.window, sample->rect().center());
        return own.window.screen()->grabWindow(own.window.winId()).toImage().pixel(centre);
    };
    // Waiting first for the light card tone makes the later comparison show a change rather than a
    // window that was dark from the start. On failure the message prints the pixel actually shown
    // as #rrggbb.
    ASSERT_TRUE(eventually([&] { return shown() == Theme::resolve(Theme::Tone::card, false).rgb(); }))
        << QColor(shown()).name().toStdString();

    QTest::mouseClick(card(*picker, "Dunkel"), Qt::LeftButton);
    // Read right after the click with no wait, so the choice must be stored during the click
    // itself.
    EXPECT_EQ(UserDefaults::standard().get<QString>("appearance"), QStringLiteral("dark"));
    EXPECT_TRUE(card(*picker, "Dunkel")->isSelected());
    EXPECT_FALSE(card(*picker, "System")->isSelected());
    // The already open window has to repaint in the dark card tone without being reopened.
    EXPECT_TRUE(eventually([&] { return shown() == Theme::resolve(Theme::Tone::card, true).rgb(); }))
        << QColor(shown()).name().toStdString();
}

// Runs a full Controller with its panels. `wave`, `bubble` and `controller` are borrowed from
// ControllerWithPanels and stay valid only while `app` lives.
class PillPickerDesktopTest : public ControlsDesktopTest {
protected:
    void SetUp() override {
        ControlsDesktopTest::SetUp();
        app = std::make_unique<ControllerWithPanels>(*fakes);
        wave = app->wave;
        bubble = app->bubble;
        controller = app->controller.get();
    }
    void TearDown() override {
        // `app` is destroyed first, so the Controller and its panels are gone before the base
        // fixture wipes user data.
        app.reset();
        ControlsDesktopTest::TearDown();
    }

    std::unique_ptr<ControllerWithPanels> app;
    DonglePanel* wave = nullptr;
    ResultBubble* bubble = nullptr;
    Controller* controller = nullptr;
};

TEST_F(PillPickerDesktopTest, OffThenLeftMovesTheWaveAndAVisibleBubbleHidesFirst) {
    // The wave has to be visible first so that the "Aus" click can be seen to hide it.
    controller->showDongle(true);
    ASSERT_TRUE(eventually([&] { return wave->isVisible(); }));
    auto* picker = new PillPicker;
    OwnWindow own(picker);
    ASSERT_TRUE(own.activate());

    QTest::mouseClick(card(*picker, "Aus"), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return !wave->isVisible(); }));
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), false);

    // A note opens the bubble, so the next click can show that picking a dock hides a visible
    // bubble.
    controller->showNote(QStringLiteral("Nichts gehört. Ist das richtige Mikrofon aktiv?"));
    ASSERT_TRUE(eventually([&] { return bubble->isVisible(); }));
    QTest::mouseClick(card(*picker, "Links"), Qt::LeftButton);
    // Checked without waiting: the bubble must already be hidden when the click returns.
    EXPECT_FALSE(bubble->isVisible());
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), true);
    EXPECT_EQ(UserDefaults::standard().get<QString>("dongleDock"), QStringLiteral("left"));
    // The left dock is judged by geometry: the frame's left edge lies within the screen's left
    // quarter, and the frame is taller than wide. On a 1920 px wide screen the left edge must be
    // less than 480 px from screen.left().
    const QRect screen = wave->screen()->geometry();
    EXPECT_TRUE(eventually([&] {
        return wave->isVisible() && wave->frame().left() - screen.left() < screen.width() / 4 &&
               wave->frame().height() > wave->frame().width();
    })) << wave->frame().x()
        << "," << wave->frame().y();
}

// --- The key recorder ----------------------------------------------------

constexpr unsigned xEscape = 9, xA = 38, xSuperR = 134;

// Each test starts with key code 61 stored and capture already running. The members are declared
// in the order recorder, own, keyboard, so `own` receives a recorder that already exists.
class KeyRecorderDesktopTest : public ControlsDesktopTest {
protected:
    void SetUp() override {
        ControlsDesktopTest::SetUp();
        // A known starting key lets tests tell a kept key (61) from a newly recorded one.
        HotkeyStore::shared().setKeyCode(61);
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(own.activate());
        // Clicks the first QPushButton under the recorder. SetUp then asserts that HotkeyStore has
        // entered capture.
        recorder->findChild<QPushButton*>()->click();
        ASSERT_TRUE(HotkeyStore::shared().isCapturing());
    }
    void TearDown() override {
        own.window.hide();
        ControlsDesktopTest::TearDown();
    }

    // Press and release go through XTest, so the key reaches whichever X window has focus, just
    // like a real keystroke.
    void type(unsigned key) {
        keyboard.press(key);
        keyboard.release(key);
    }

    HotkeyRecorder* recorder = new HotkeyRecorder;
    OwnWindow own{recorder};
    XTestKeyboard keyboard;
};

// X keycode 134 must end capture and store 54, both in HotkeyStore and under "hotkeyKeyCode" in
// user defaults.
TEST_F(KeyRecorderDesktopTest, RightSuperPressedInOurWindowBecomesTheKey) {
    type(xSuperR);
    EXPECT_TRUE(eventually([] { return !HotkeyStore::shared().isCapturing(); }));
    EXPECT_EQ(HotkeyStore::shared().keyCode(), 54);
    EXPECT_EQ(UserDefaults::standard().get<std::int64_t>("hotkeyKeyCode"), 54);
}

TEST_F(KeyRecorderDesktopTest, ALetterBeepsAndKeepsListeningAndEscapeKeepsTheOldKey) {
    type(xA);
    // A plain letter is refused with exactly one beep, and capture goes on.
    ASSERT_TRUE(eventually([&] { return fakes->keySender.beeps == 1; }));
    EXPECT_TRUE(HotkeyStore::shared().isCapturing());
    EXPECT_EQ(recorder->hint(), QStringLiteral("Modifier- oder Funktionstaste wählen"));
    // The line edit had focus from activate(), yet it stays empty, so the recorder swallowed the
    // letter.
    EXPECT_EQ(own.field->text(), QString());

    type(xEscape);
    EXPECT_TRUE(eventually([] { return !HotkeyStore::shared().isCapturing(); }));
    // Escape ends capture and keeps 61 in both stores. The beep count stays at one, so Escape
    // itself does not beep.
    EXPECT_EQ(HotkeyStore::shared().keyCode(), 61);
    EXPECT_EQ(UserDefaults::standard().get<std::int64_t>("hotkeyKeyCode"), 61);
    EXPECT_EQ(fakes->keySender.beeps, 1);
}

TEST_F(KeyRecorderDesktopTest, KeysTypedIntoAnotherApplicationAreNotSeen) {
    // Another process's window takes focus and receives the keys typed below.
    TargetWindow other(QStringLiteral(SAGWERK_FOCUS_TARGET));
    ASSERT_TRUE(other.start(limitMs));
    ASSERT_TRUE(other.focus("edit", limitMs));
    // Makes sure focus really left our window before anything is typed.
    ASSERT_TRUE(eventually([&] { return !own.window.isActiveWindow(); }));
    type(xSuperR);
    type(xA);
    // Seeing "a" in the other window proves the keys were delivered there. The following 200 ms
    // wait gives any stray handling time to show before the checks.
    ASSERT_TRUE(other.waitForText(QStringLiteral("a"), limitMs));
    QTest::qWait(200);
    EXPECT_TRUE(HotkeyStore::shared().isCapturing());
    EXPECT_EQ(HotkeyStore::shared().keyCode(), 61);
    EXPECT_EQ(fakes->keySender.beeps, 0);
}

// --- The context card ----------------------------------------------------

TEST_F(ControlsDesktopTest, ContextCardSavesOnceAfterABurstAndAtOnceWhenLeft) {
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.connected());
    // Reloads the shared ConfigStore before the card is created and reads from it.
    ConfigStore::shared().reload();
    auto* contextCard = new LLMInstructionsCard;
    OwnWindow own(contextCard);
    ASSERT_TRUE(own.activate());
    contextCard->editor()->setFocus();
    ASSERT_TRUE(eventually([&] { return contextCard->editor()->hasFocus(); }));
    // Each configChanged emission counts as one save.
    QSignalSpy saves(&ConfigStore::shared(), &ConfigStore::configChanged);

    for (unsigned key : {38u, 56u, 54u}) { // a, b, c
        keyboard.press(key);
        keyboard.release(key);
    }
    ASSERT_TRUE(eventually([&] { return contextCard->editor()->toPlainText() == QStringLiteral("abc"); }));
    // The counter shows the text length against a limit of 1000.
    EXPECT_EQ(contextCard->counterText(), QStringLiteral("3 / 1000"));
    // Virtual time: nothing is saved at 0.49 s after the three keys. At 0.50 s exactly one save
    // covers all three.
    fakes->scheduler.advance(0.49);
    EXPECT_EQ(saves.count(), 0);
    fakes->scheduler.advance(0.01);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(ConfigStore::shared().config().llm.instructions, QStringLiteral("abc"));

    keyboard.press(38);
    keyboard.release(38);
    ASSERT_TRUE(eventually([&] { return contextCard->editor()->toPlainText() == QStringLiteral("abca"); }));
    // Hiding the window saves the pending "abca" at once, without any time passing.
    own.window.hide();
    EXPECT_EQ(saves.count(), 2);
    EXPECT_EQ(ConfigStore::shared().config().llm.instructions, QStringLiteral("abca"));
    // Advancing a further second adds no save, so the save on hide left nothing to fire later.
    fakes->scheduler.advance(1);
    EXPECT_EQ(saves.count(), 2);
}

// --- The speech-model list -----------------------------------------------

// The model repository: each file in two halves, the second once the gate opens.
class Repository : public HttpStandIn {
public:
    // Serves GET /files/<name> from `files_` and answers 404 for any unknown name. Each request
    // path is recorded for paths().
    explicit Repository(std::map<std::string, QByteArray> files)
        : files_(std::move(files)) {
        server.Get(R"(/files/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            const auto it = files_.find(request.matches[1]);
            if (it == files_.end()) {
                response.status = 404;
                return;
            }
            const std::string body = it->second.toStdString();
            // `body` is captured by value, so the provider keeps its own copy after the handler
            // returns.
            response.set_content_provider(body.size(), "application/octet-stream",
                                          [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                              // Two writes per file. A call at an offset below
                                              // half sends bytes up to half. The next call, at
                                              // offset half or more, waits at the gate and then
                                              // sends the rest. For the 409600-byte file: 204800
                                              // bytes at once, then the other 204800 after
                                              // openGate().
                                              const size_t half = body.size() / 2;
                                              if (offset >= half)
                                                  waitAtGate();
                                              const size_t end = offset < half ? half : body.size();
                                              return sink.write(body.data() + offset, end - offset);
                                          });
        });
        start();
    }

private:
    std::map<std::string, QByteArray> files_;
};

// Byte i is seed + 7·i wrapped to char. For 'a' (97) that gives 97, 104, 111 and so on, so each
// seed yields different content and a different hash.
QByteArray bytesFor(char seed, int size) {
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = static_cast<char>(seed + i * 7);
    return body;
}

// Size and lowercase hex SHA-256 are both computed from `body`, so the entry describes exactly the
// bytes the Repository serves.
WhisperModel sampleModel(const QString& id, const QString& title, const QByteArray& body) {
    return {id, title, QStringLiteral("Zum Testen."), body.size(),
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex())};
}

// The catalogue is replaced by three entries, of which the Repository serves only the first two,
// so "absent.bin" gets a 404. ModelManager's base URL setting is pointed at the Repository's
// /files/.
class SpeechModelListTest : public PillPickerDesktopTest {
protected:
    void SetUp() override {
        PillPickerDesktopTest::SetUp();
        WhisperModel::replaceCatalogue(
            {sampleModel(QStringLiteral("first.bin"), QStringLiteral("Erstes"), first),
             sampleModel(QStringLiteral("second.bin"), QStringLiteral("Zweites"), second),
             sampleModel(QStringLiteral("absent.bin"), QStringLiteral("Fehlt"), bytesFor('z', 1000))});
        UserDefaults::standard().set(ModelManager::baseURLSetting.key,
                                     (repository.address() + QStringLiteral("/files/")).toStdString());
    }
    void TearDown() override {
        WhisperModel::replaceCatalogue({});
        PillPickerDesktopTest::TearDown();
    }

    // Reads the controller's engine as FakeSpeechEngine to get its restart count.
    FakeSpeechEngine& engine() { return static_cast<FakeSpeechEngine&>(controller->engine()); }

    // Declared before `repository`, so both byte arrays are built before its initializer copies
    // them: 409600 and 307200 bytes.
    const QByteArray first = bytesFor('a', 400 * 1024);
    const QByteArray second = bytesFor('b', 300 * 1024);
    Repository repository{{{"first.bin", first}, {"second.bin", second}}};
};

TEST_F(SpeechModelListTest, ADownloadShowsProgressAndEndsActiveOnlyForTheChosenRow) {
    auto* list = new WhisperModelList;
    OwnWindow own(list);
    ASSERT_TRUE(own.activate());
    // Rows are expected in catalogue order.
    ModelRow* firstRow = list->rows()[0];
    ModelRow* secondRow = list->rows()[1];
    ModelRow* absentRow = list->rows()[2];
    // Nothing installed: the first is chosen, every row offers a download and is dimmed.
    EXPECT_TRUE(firstRow->state().chosen);
    for (ModelRow* row : list->rows()) {
        EXPECT_EQ(row->statusText(), QStringLiteral("Laden"));
        EXPECT_TRUE(row->graphicsEffect()->isEnabled());
    }

    QTest::mouseClick(firstRow->loadButton(), Qt::LeftButton);
    // Progress appears while the second half is held at the gate.
    ASSERT_TRUE(eventually([&] { return firstRow->state().progress.value_or(0) > 0; }));
    EXPECT_EQ(firstRow->statusText(), QStringLiteral("Lädt …"));
    // 409600 bytes are expected to read as "410 KB", that is 409.6 thousand bytes rounded.
    EXPECT_TRUE(firstRow->state().progressText.endsWith(QStringLiteral(" % von 410 KB")))
        << firstRow->state().progressText.toStdString();
    EXPECT_FALSE(firstRow->graphicsEffect()->isEnabled());
    // A tap on a row that is downloading does nothing.
    QTest::mouseClick(firstRow, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(UserDefaults::standard().get<QString>("whisperModel"), std::nullopt);
    // Releases the held second half, so the download can finish and the row become "Aktiv".
    repository.openGate();
    ASSERT_TRUE(eventually([&] { return firstRow->statusText() == QStringLiteral("Aktiv"); }));
    EXPECT_FALSE(firstRow->state().progress);

    // The second one becomes the service's choice only if none was made: the
    // first was chosen when it arrived, so it stays chosen here.
    QTest::mouseClick(secondRow->loadButton(), Qt::LeftButton);
    // The second file is expected to download in full without another openGate().
    ASSERT_TRUE(eventually([&] { return secondRow->state().installed && !secondRow->state().progress; }));
    EXPECT_EQ(secondRow->statusText(), QString());
    EXPECT_TRUE(firstRow->state().chosen);

    // A tap on the installed, chosen one does nothing; on the other it chooses it.
    // (The service restarted the engine for the first download itself.)
    const int restarts = engine().restarts;
    QTest::mouseClick(firstRow, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(engine().restarts, restarts);
    QTest::mouseClick(secondRow, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(secondRow->statusText(), QStringLiteral("Aktiv"));
    EXPECT_EQ(firstRow->statusText(), QString());
    EXPECT_EQ(UserDefaults::standard().get<QString>("whisperModel"), QStringLiteral("second.bin"));
    EXPECT_EQ(engine().restarts, restarts + 1);

    // A model the repository does not have: the error under its row, in orange.
    QTest::mouseClick(absentRow->loadButton(), Qt::LeftButton);
    // The 404 for "absent.bin" must end as an error on the row, which again offers "Laden".
    ASSERT_TRUE(eventually([&] { return absentRow->state().error.has_value(); }));
    EXPECT_EQ(absentRow->statusText(), QStringLiteral("Laden"));
    // A tap on a missing model does not download it.
    const auto asked = repository.paths().size();
    QTest::mouseClick(absentRow, Qt::LeftButton, {}, QPoint(30, 20));
    QTest::qWait(100);
    EXPECT_EQ(repository.paths().size(), asked);
}

// --- The LLM list --------------------------------------------------------

class Runner : public HttpStandIn {
public:
    Runner() {
        // `tags_` is read on the server's thread and replaced from the test thread, so both sides
        // lock `mutex_`.
        server.Get("/api/tags", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            std::lock_guard guard(mutex_);
            response.set_content(tags_, "application/json");
        });
        server.Post("/api/pull", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            // Streams NDJSON: one progress line of 30 out of 100, then a wait at the gate, then
            // one error line, and the stream ends.
            response.set_chunked_content_provider("application/x-ndjson", [this](size_t,
                                                                                 httplib::DataSink& sink) {
                const std::string progress =
                    nlohmann::json{{"status", "pulling"}, {"total", 100}, {"completed", 30}}.dump() + "\n";
                sink.write(progress.data(), progress.size());
                waitAtGate();
                const std::string failure = nlohmann::json{{"error", "kein Platz mehr"}}.dump() + "\n";
                sink.write(failure.data(), failure.size());
                sink.done();
                return true;
            });
        });
        start();
    }
    void answerTags(std::string body) {
        std::lock_guard guard(mutex_);
        tags_ = std::move(body);
    }

private:
    std::mutex mutex_;
    // The runner starts out reporting no installed models.
    std::string tags_ = R"({"models":[]})";
};

class LLMModelListTest : public ControlsDesktopTest {
protected:
    // Sets the endpoint and turns smoothing on in a single ConfigStore update.
    void useEndpoint(const QString& endpoint) {
        ConfigStore::shared().update([&](Config& config) {
            config.llm.endpoint = endpoint;
            config.llm.enabled = true;
        });
    }
};

TEST_F(LLMModelListTest, AnEmptyListShowsTheRowsAnUnreachableRunnerTheCard) {
    Runner runner;
    useEndpoint(runner.address());
    auto* list = new LLMModelList;
    OwnWindow own(list);
    ASSERT_TRUE(own.activate());
    // An empty answer from a reachable runner shows the models card, not the runner-missing card.
    ASSERT_TRUE(eventually([&] { return list->modelsCard()->isVisible(); }));
    EXPECT_FALSE(list->runnerMissingCard()->isVisible());
    for (ModelRow* row : list->rows())
        EXPECT_EQ(row->statusText(), QStringLiteral("Laden"));

    // Asked again every 3 s, whether smoothing is on or off.
    const int asked = runner.count("/api/tags");
    // The runner's name carries a ":latest" suffix. Row 1 must still count as installed, and
    // tapping it later stores "gemma3:1b".
    runner.answerTags(R"({"models":[{"name":"gemma3:1b:latest"}]})");
    // One 3 s tick of virtual time brings a new poll that picks up the changed answer.
    fakes->scheduler.advance(3);
    ASSERT_TRUE(eventually([&] { return list->rows()[1]->state().installed; }));
    EXPECT_EQ(list->rows()[1]->statusText(), QString());
    EXPECT_EQ(list->rows()[0]->statusText(), QStringLiteral("Laden"));
    QTest::mouseClick(list->smoothingSwitch(), Qt::LeftButton);
    EXPECT_FALSE(ConfigStore::shared().config().llm.enabled);
    EXPECT_FALSE(list->modelsCard()->isVisible());
    fakes->scheduler.advance(3);
    // The two 3 s advances each bring a poll even though smoothing is off, hence asked + 2.
    EXPECT_TRUE(eventually([&] { return runner.count("/api/tags") >= asked + 2; }));
    QTest::mouseClick(list->smoothingSwitch(), Qt::LeftButton);
    EXPECT_TRUE(ConfigStore::shared().config().llm.enabled);

    // A tap on the installed model chooses it.
    QTest::mouseClick(list->rows()[1], Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(ConfigStore::shared().config().llm.model, QStringLiteral("gemma3:1b"));
    EXPECT_EQ(list->rows()[1]->statusText(), QStringLiteral("Aktiv"));

    // Points to a free local port, so the next poll fails and the runner-missing card shows.
    useEndpoint(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
    fakes->scheduler.advance(3);
    ASSERT_TRUE(eventually([&] { return list->runnerMissingCard()->isVisible(); }));
    EXPECT_FALSE(list->modelsCard()->isVisible());
    auto* link = list->runnerMissingCard()->findChild<QAbstractButton*>();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), QStringLiteral("ollama.com öffnen"));
    QTest::mouseClick(link, Qt::LeftButton);
    // The link must open exactly one URL through the workspace.
    ASSERT_EQ(fakes->workspace.opened.size(), 1u);
    EXPECT_EQ(fakes->workspace.opened[0], QUrl(QStringLiteral("https://ollama.com/download")));
}

TEST_F(LLMModelListTest, APullShowsItsProgressAndItsError) {
    Runner runner;
    useEndpoint(runner.address());
    auto* list = new LLMModelList;
    OwnWindow own(list);
    ASSERT_TRUE(own.activate());
    ASSERT_TRUE(eventually([&] { return list->modelsCard()->isVisible(); }));
    ModelRow* row = list->rows()[0];
    QTest::mouseClick(row->loadButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return row->state().progress.has_value(); }));
    EXPECT_EQ(row->statusText(), QStringLiteral("Lädt …"));
    // The pull reported 30 of 100, yet the row is expected to show no progress text.
    EXPECT_EQ(row->state().progressText, QString());
    runner.openGate();
    // After the gate the runner's error line has to reach the row, carrying its message, and the
    // row offers "Laden" again.
    ASSERT_TRUE(eventually([&] { return row->state().error.has_value(); }));
    EXPECT_FALSE(row->state().progress);
    EXPECT_TRUE(row->state().error->contains(QStringLiteral("kein Platz mehr")))
        << row->state().error->toStdString();
    EXPECT_EQ(row->statusText(), QStringLiteral("Laden"));
}

} // namespace
} // namespace sagwerk::test
