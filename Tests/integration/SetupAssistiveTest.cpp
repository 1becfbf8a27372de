// The setup assistant walked the way a screen-reader user walks it: keys
// through XTest, the focus, names, descriptions and announcements read from
// another process over the AT-SPI bus.

#include "support/AccessibilityBus.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/SagWerkRun.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/XTestKeyboard.h"

#include "engine/Models.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

// Upper bound in milliseconds for each poll in this suite: the focus, announcement and showing
// checks all wait up to this long before giving up.
constexpr int limitMs = 8000;

// Role names as the accessibility bus reports them; they are compared with `role` on the nodes
// read from the program.
const QString radio = QStringLiteral("radio button");
const QString pushButton = QStringLiteral("push button");
const QString checkBox = QStringLiteral("check box");

// Builds the caption the assistant shows, with a 1-based step, e.g. caption(5, "Spracherkennung")
// gives "Schritt 5 von 8 · Spracherkennung".
QString caption(int step, const QString& title) {
    return QStringLiteral("Schritt %1 von 8 · %2").arg(step).arg(title);
}

// Each test gets its own run of the program under a fixed home below the temporary home, a
// connection to the accessibility bus and an XTest keyboard that types into the desktop.
class SetupAssistiveTest : public ::testing::Test {
protected:
    // Without the bus or the keyboard nothing can be read or typed, so the test stops here; the
    // new-user flag makes the program open the assistant at all.
    void SetUp() override {
        ASSERT_TRUE(bus_.connected());
        ASSERT_TRUE(keyboard_.connected());
        run_.setNewUser(true);
    }

    // On a failure the program's accessible tree goes to stderr while the process still runs, so
    // the failing focus or name can be read afterwards.
    void TearDown() override {
        if (HasFailure() && run_.running())
            std::cerr << "--- the program's accessible objects:\n" << bus_.dump(pid()).toStdString() << '\n';
    }

    // The assistant opened at step `index` (0 … 7) of a new user's program.
    void openAt(int index, nlohmann::json defaults = nlohmann::json::object()) {
        // The stored step is 0-based while the caption is 1-based: openAt(4) expects "Schritt 5
        // von 8 · Spracherkennung".
        defaults["setupStep"] = index;
        // The Wave is kept hidden unless the caller asks for it, as the Wave-step test does with
        // `dongleVisible` true.
        if (!defaults.contains("dongleVisible"))
            defaults["dongleVisible"] = false;
        // Order matters: the defaults must be on disk before start, and the program must be up
        // before its caption is looked for; a failed start reports the program's output.
        ASSERT_TRUE(run_.writeDefaults(defaults));
        ASSERT_TRUE(run_.start(QStringLiteral(SAGWERK_BINARY)));
        ASSERT_TRUE(run_.waitUntilUp(10000)) << run_.output().toStdString();
        ASSERT_TRUE(atStep(index + 1));
    }

    ::testing::AssertionResult atStep(int step) {
        // `titles` is 0-based, so step 1 reads titles[0].
        const QString text = caption(step, titles[step - 1]);
        if (eventually([&] { return bus_.showing(pid(), QStringLiteral("label"), text); }, limitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the assistant never shows \"" << text.toStdString() << '"';
    }

    // A catalogue of models in the data folder's own file; the ones in
    // `installed` are there already (their bytes do not matter here).
    void useCatalogue(const std::vector<std::pair<QString, QString>>& models, const QByteArray& body,
                      const QStringList& installed) {
        nlohmann::json catalogue = nlohmann::json::array();
        for (const auto& [id, title] : models)
            catalogue.push_back({{"id", id.toStdString()},
                                 {"title", title.toStdString()},
                                 {"detail", "Nur für den Test."},
                                 {"bytes", body.size()},
                                 // Never the body's: a finished download fails its check.
                                 {"sha256", std::string(64, '0')}});
        // The data folder is made first so the installed model files below have somewhere to go.
        ASSERT_TRUE(QDir().mkpath(run_.dataDirectory()));
        const QString path = run_.home() + QStringLiteral("/catalogue.json");
        ASSERT_TRUE(writeFile(path, QByteArray::fromStdString(catalogue.dump())));
        run_.environment().insert(QString::fromLatin1(WhisperModel::catalogueVariable), path);
        // An installed model is simply a file named by its id holding the body.
        for (const QString& id : installed)
            ASSERT_TRUE(writeFile(run_.dataDirectory() + QLatin1Char('/') + id, body));
    }

    // Shift is held around Tab for a backward move; the pause gives the program time to move the
    // focus before the next read.
    void tab(bool back = false) {
        if (back)
            keyboard_.press(XTestKeyboard::leftShift);
        keyboard_.press(XTestKeyboard::tab);
        keyboard_.release(XTestKeyboard::tab);
        if (back)
            keyboard_.release(XTestKeyboard::leftShift);
        QTest::qWait(150);
    }

    // One press and release of a single key, followed by the same settling pause as tab().
    void type(unsigned key) {
        keyboard_.press(key);
        keyboard_.release(key);
        QTest::qWait(150);
    }

    // Waits until the focus is on an object whose name starts with `name`.
    std::optional<AccessibilityBus::Node> focusOn(const QString& name) {
        // Returns the last focus seen even when the wait times out, so callers still check the
        // name themselves.
        std::optional<AccessibilityBus::Node> focus;
        eventually(
            [&] {
                focus = bus_.focused(pid());
                return focus && focus->name.startsWith(name);
            },
            limitMs);
        return focus;
    }

    // Tabs on (at most `limit` times) until the focus is on `name`.
    bool tabTo(const QString& name, int limit = 8) {
        // Checks before each Tab, so no key is sent when the focus is already there; unlike
        // focusOn the name must match exactly, not by prefix.
        for (int i = 0; i < limit; ++i) {
            if (const auto focus = bus_.focused(pid()); focus && focus->name == name)
                return true;
            tab();
        }
        return false;
    }

    // Formats a node for failure messages as role "name" (description), or "no focus".
    static std::string said(const std::optional<AccessibilityBus::Node>& node) {
        if (!node)
            return "no focus";
        return (node->role + QStringLiteral(" \"") + node->name + QStringLiteral("\" (") + node->description +
                QStringLiteral(")"))
            .toStdString();
    }

    qint64 pid() const { return run_.pid(); }

    // Titles in step order as used in captions; the headings differ, e.g. step 4's heading is "Die
    // Wave" while its caption title is "Wave".
    const QStringList titles{
        QStringLiteral("Willkommen"), QStringLiteral("Berechtigungen"),  QStringLiteral("Erscheinungsbild"),
        QStringLiteral("Wave"),       QStringLiteral("Spracherkennung"), QStringLiteral("Textglättung"),
        QStringLiteral("Taste"),      QStringLiteral("Kurze Tour")};

    SagWerkRun run_{temporaryHome() + QStringLiteral("/setup-assistive")};
    AccessibilityBus bus_;
    XTestKeyboard keyboard_;
};

TEST_F(SetupAssistiveTest, TheSpeechModelStepSaysEachRowsStateAndKeepsTheFocusOnTheDownload) {
    // 256 KiB served by the local repository; only Eins and Zwei are installed, so Drei is the one
    // row that can be loaded.
    const QByteArray body(256 * 1024, 'm');
    ModelRepository repository(body);
    useCatalogue({{QStringLiteral("eins.bin"), QStringLiteral("Eins")},
                  {QStringLiteral("zwei.bin"), QStringLiteral("Zwei")},
                  {QStringLiteral("drei.bin"), QStringLiteral("Drei")}},
                 body, {QStringLiteral("eins.bin"), QStringLiteral("zwei.bin")});
    Announcements announcements;
    // Step 5 (speech recognition) with Zwei chosen, and downloads pointed at the local repository.
    openAt(4, {{"whisperModel", "zwei.bin"}, {"modelBaseURL", repository.base().toStdString()}});

    // The step is entered at the chosen model, which says it is the active one.
    auto focus = focusOn(QStringLiteral("Zwei"));
    ASSERT_TRUE(focus && focus->name.startsWith(QStringLiteral("Zwei"))) << said(focus);
    EXPECT_EQ(focus->role, radio);
    EXPECT_TRUE(focus->has(QStringLiteral("checked")));
    EXPECT_TRUE(focus->description.startsWith(QStringLiteral("Aktiv"))) << said(focus);
    EXPECT_TRUE(announcements.heard(QStringLiteral("Das Modell wandelt deine Stimme in Text um"), limitMs))
        << announcements.all().join('|').toStdString();

    // Each row says its state; a missing model's button names it.
    struct Row {
        const char* name;
        const char* state;
    };
    // Rows are found by role and name prefix among all nodes; with several matches the last one
    // wins.
    for (const Row& row : {Row{"Eins", "Geladen"}, Row{"Drei", "Nicht geladen"}}) {
        std::optional<AccessibilityBus::Node> node;
        for (const auto& candidate : bus_.nodes(pid()))
            if (candidate.role == radio && candidate.name.startsWith(QString::fromUtf8(row.name)))
                node = candidate;
        ASSERT_TRUE(node) << row.name;
        EXPECT_TRUE(node->description.startsWith(QString::fromUtf8(row.state))) << said(node);
    }
    // The download button carries the missing model's title in its name, so a bare "Laden" must
    // not exist.
    EXPECT_FALSE(bus_.showing(pid(), pushButton, QStringLiteral("Laden")));
    ASSERT_TRUE(bus_.showing(pid(), pushButton, QStringLiteral("Laden: Drei")));

    // Tab follows the rows and the bottom bar, and comes back into the list
    // at the chosen model, not at the first row.
    FocusTrail trail;
    // Five Tabs from Zwei: Drei, its button, Zurück, Weiter, then back into the list at Zwei;
    // names are cut at " · " so only the part before any suffix is compared.
    for (int i = 0; i < 5; ++i)
        tab();
    focus = focusOn(QStringLiteral("Zwei"));
    QStringList names;
    for (const QString& name : trail.all())
        names << name.section(QStringLiteral(" · "), 0, 0);
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Drei"), QStringLiteral("Laden: Drei"), QStringLiteral("Zurück"),
                           QStringLiteral("Weiter"), QStringLiteral("Zwei")}))
        << names.join(", ").toStdString();

    // Space on "Laden": the focus stays on the row, which tells the download.
    ASSERT_TRUE(tabTo(QStringLiteral("Laden: Drei")));
    type(XTestKeyboard::space);
    // Exactly one request for Drei's file shows the Space press started a single download.
    ASSERT_TRUE(eventually([&] { return repository.count("/models/drei.bin") == 1; }, limitMs));
    EXPECT_TRUE(eventually(
        [&] {
            focus = bus_.focused(pid());
            return focus && focus->name.startsWith(QStringLiteral("Drei")) &&
                   focus->description.startsWith(QStringLiteral("Lädt, "));
        },
        limitMs))
        << said(focus);
    EXPECT_EQ(focus->role, radio);

    // The download fails its check: said once, and kept in what the row says.
    repository.openGate();
    // The failure is announced with the model's title before the colon.
    EXPECT_TRUE(announcements.heard(QStringLiteral("Drei: "), limitMs))
        << announcements.all().join('|').toStdString();
    EXPECT_TRUE(eventually(
        [&] {
            focus = bus_.focused(pid());
            return focus && focus->description.contains(QStringLiteral("Fehler: "));
        },
        limitMs))
        << said(focus);
    EXPECT_TRUE(focus->name.startsWith(QStringLiteral("Drei"))) << said(focus);
    EXPECT_TRUE(focus->description.startsWith(QStringLiteral("Nicht geladen"))) << said(focus);
    // The error's own full stop is not doubled.
    EXPECT_FALSE(focus->description.contains(QStringLiteral(".."))) << said(focus);
    // The program must quit within five seconds, so no process is left over for later tests.
    EXPECT_TRUE(run_.quit(5000));
}

// One model and none installed, so step 5 must hold back Weiter and explain why.
TEST_F(SetupAssistiveTest, AHeldBackWeiterSaysWhyAndTheStepSaysItToo) {
    const QByteArray body(1024, 'm');
    useCatalogue({{QStringLiteral("eins.bin"), QStringLiteral("Eins")}}, body, {});
    Announcements announcements;
    openAt(4);
    EXPECT_TRUE(announcements.heard(QStringLiteral("Bitte zuerst ein Modell laden"), limitMs))
        << announcements.all().join('|').toStdString();
    const auto next = bus_.node(pid(), pushButton, QStringLiteral("Weiter"));
    ASSERT_TRUE(next);
    // A missing "enabled" state is how the bus reports a disabled button.
    EXPECT_FALSE(next->has(QStringLiteral("enabled")));
    EXPECT_EQ(next->description, QStringLiteral("Bitte zuerst ein Modell laden"));
    const auto focus = focusOn(QStringLiteral("Eins"));
    ASSERT_TRUE(focus) << said(focus);
    EXPECT_TRUE(focus->description.startsWith(QStringLiteral("Nicht geladen"))) << said(focus);
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(SetupAssistiveTest, ALinkThatAppearsOnTheStepTakesItsPlaceInTheTabOrder) {
    // Smoothing off, and no runner answers: switching it on shows the card with the link.
    ASSERT_TRUE(QDir().mkpath(run_.dataDirectory()));
    // Smoothing is switched off in the stored config before start, so the link card only appears
    // once the checkbox is toggled.
    ASSERT_TRUE(
        writeFile(run_.dataDirectory() + QStringLiteral("/config.json"), R"({"llm":{"enabled":false}})"));
    openAt(5);
    ASSERT_FALSE(bus_.showing(pid(), pushButton, QStringLiteral("ollama.com öffnen")));
    auto focus = focusOn(QStringLiteral("Glättung aktivieren"));
    ASSERT_TRUE(focus && focus->name == QStringLiteral("Glättung aktivieren")) << said(focus);
    EXPECT_EQ(focus->role, checkBox);
    EXPECT_EQ(focus->description, QStringLiteral("Satzzeichen, Groß-/Kleinschreibung, Füllwörter."));
    // Space toggles the focused checkbox, which brings up the card with the link.
    type(XTestKeyboard::space);
    ASSERT_TRUE(eventually(
        [&] { return bus_.showing(pid(), pushButton, QStringLiteral("ollama.com öffnen")); }, limitMs));

    // The trail records focus changes from here on; three Tabs should reach the new link first,
    // then the bottom bar.
    FocusTrail trail;
    for (int i = 0; i < 3; ++i)
        tab();
    // Focus events arrive asynchronously, so the trail is awaited before only its first three
    // entries are compared.
    EXPECT_TRUE(eventually([&] { return trail.all().size() >= 3; }, limitMs));
    EXPECT_EQ(trail.all().mid(0, 3), (QStringList{QStringLiteral("ollama.com öffnen"),
                                                  QStringLiteral("Zurück"), QStringLiteral("Weiter")}))
        << trail.all().join(", ").toStdString();
    const auto link = bus_.node(pid(), pushButton, QStringLiteral("ollama.com öffnen"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->description.startsWith(QStringLiteral("Ollama läuft nicht"))) << said(link);
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(SetupAssistiveTest, ReturnPressesTheFocusedButtonAndElseGoesOn) {
    // The Wave stands on the right: its step is entered there.
    openAt(2, {{"dongleDock", "right"}, {"dongleVisible", true}});
    auto focus = focusOn(QStringLiteral("System"));
    ASSERT_TRUE(focus && focus->role == radio) << said(focus);

    // On a choice, Return goes on.
    type(XTestKeyboard::returnKey);
    // Return on a radio button advances one step instead of toggling it.
    ASSERT_TRUE(atStep(4));
    focus = focusOn(QStringLiteral("Rechts"));
    EXPECT_TRUE(focus && focus->name == QStringLiteral("Rechts") && focus->has(QStringLiteral("checked")))
        << said(focus);

    // On "Zurück", Return goes back.
    ASSERT_TRUE(tabTo(QStringLiteral("Zurück")));
    type(XTestKeyboard::returnKey);
    // Return on the focused Zurück button goes back from step 4 to step 3.
    ASSERT_TRUE(atStep(3));
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(SetupAssistiveTest, EveryStepHasAHeadingAndSaysItsTextAndNothingFocusableIsUnnamed) {
    // A model is there, so the speech-model step lets the walk go on.
    const QByteArray body(1024, 'm');
    // Eins is installed, so the speech-model step enables Weiter and the walk can pass it.
    useCatalogue({{QStringLiteral("eins.bin"), QStringLiteral("Eins")}}, body, {QStringLiteral("eins.bin")});
    Announcements announcements;
    openAt(0);
    // What each step must say beyond its caption: its text, and what shows there without a control.
    const std::vector<std::pair<const char*, QStringList>> steps{
        {"Willkommen bei sag-werk", {QStringLiteral("Taste halten, sprechen, loslassen")}},
        {"Berechtigungen",
         {QStringLiteral("sag-werk braucht diese drei Rechte"), QStringLiteral("Mikrofon: "),
          QStringLiteral("Bedienungshilfen: "), QStringLiteral("Eingabeüberwachung: ")}},
        {"Erscheinungsbild", {QStringLiteral("Hell, dunkel oder automatisch")}},
        {"Die Wave", {QStringLiteral("Die Wave am Bildschirmrand")}},
        {"Spracherkennung", {QStringLiteral("Das Modell wandelt")}},
        {"Textglättung", {QStringLiteral("Optional: Ein lokales Sprachmodell")}},
        {"Deine Taste",
         {QStringLiteral("Am besten eine Taste"), QStringLiteral("Doppelt tippen: freihändig")}},
        {"So findest du dich zurecht",
         {QStringLiteral("Systemleiste: Das Balken-Logo"),
          QStringLiteral("Einstellungen: Alles aus dieser")}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const QString heading = QString::fromUtf8(steps[i].first);
        SCOPED_TRACE(heading.toStdString());
        // i is 0-based, the step 1-based: i = 1 waits for "Schritt 2 von 8 · Berechtigungen".
        ASSERT_TRUE(atStep(static_cast<int>(i) + 1));
        EXPECT_TRUE(
            eventually([&] { return bus_.showing(pid(), QStringLiteral("heading"), heading); }, limitMs));
        QString spoken;
        // The step's announcement is the last one that begins with its caption; the parts listed
        // for the step must all be inside it.
        EXPECT_TRUE(eventually(
            [&] {
                for (const QString& message : announcements.all())
                    if (message.startsWith(caption(static_cast<int>(i) + 1, titles[static_cast<int>(i)])))
                        spoken = message;
                return !spoken.isEmpty();
            },
            limitMs))
            << announcements.all().join('|').toStdString();
        for (const QString& part : steps[i].second)
            EXPECT_TRUE(spoken.contains(part)) << part.toStdString() << " not in: " << spoken.toStdString();
        // Every focusable object needs a non-blank name; the roles of any unnamed ones are joined
        // so the failure shows which kinds they are.
        QStringList unnamed;
        for (const auto& node : bus_.nodes(pid()))
            if (node.has(QStringLiteral("focusable")) && node.name.trimmed().isEmpty())
                unnamed << node.role;
        EXPECT_EQ(unnamed.join(", ").toStdString(), "");
        // Weiter is pressed through the bus action on every step but the last, so the loop ends on
        // step 8 without leaving the assistant.
        if (i + 1 < steps.size()) {
            ASSERT_TRUE(bus_.act(pid(), pushButton, QStringLiteral("Weiter"), QStringLiteral("Press")));
        }
    }
    // Quitting after the last step must still finish within five seconds.
    EXPECT_TRUE(run_.quit(5000));
}

} // namespace
} // namespace sagwerk::test
