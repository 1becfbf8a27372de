// The program's windows driven the way a screen reader and a keyboard-only
// user drive them: from another process over the AT-SPI bus (actions, names,
// roles, states, announcements) and with real key presses through XTest.

#include "stores/HistoryStore.h"
#include "stores/StatsStore.h"
#include "support/AccessibilityBus.h"
#include "support/Eventually.h"
#include "support/SagWerkRun.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>

#include <atspi/atspi.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

constexpr int limitMs = 8000;

// X key codes of the evdev key map.
constexpr unsigned tabKey = 23;
constexpr unsigned leftShiftKey = 50;
constexpr unsigned spaceKey = 65;
constexpr unsigned leftKey = 113;
constexpr unsigned rightKey = 114;
constexpr unsigned downKey = 116;
constexpr unsigned escapeKey = 9;

const QString radio = QStringLiteral("radio button");
const QString checkBox = QStringLiteral("check box");
const QString pushButton = QStringLiteral("push button");
const QString toggle = QStringLiteral("Toggle");
const QString press = QStringLiteral("Press");

// Names Qt gives on its own that no reader needs: the symbol images' file names.
const QStringList symbolNames{QStringLiteral("checkmark.circle.fill"),
                              QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("hand.tap"),
                              QStringLiteral("magnifyingglass"), QStringLiteral("arrow.right")};

// AT-SPI events in the order they arrive, one line each as `describe`
// writes it from the event's type and source; an empty line is left out.
class EventLog {
public:
    using Describe = std::function<QString(const QString& type, AtspiEvent* event)>;

    EventLog(std::vector<const char*> types, Describe describe)
        : types_(std::move(types))
        , describe_(std::move(describe))
        , listener_(atspi_event_listener_new(&EventLog::onEvent, this, nullptr)) {
        for (const char* type : types_)
            atspi_event_listener_register(listener_, type, nullptr);
        // The program learns of the listener over the bus before it sends to it.
        QTest::qWait(300);
    }
    ~EventLog() {
        for (const char* type : types_)
            atspi_event_listener_deregister(listener_, type, nullptr);
        g_object_unref(listener_);
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    QStringList all() const { return heard_; }

    static QString take(gchar* text) {
        QString result = QString::fromUtf8(text ? text : "");
        g_free(text);
        return result;
    }

private:
    static void onEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<EventLog*>(data);
        if (event->source)
            if (const QString line = self->describe_(QString::fromUtf8(event->type), event); !line.isEmpty())
                self->heard_ << line;
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    std::vector<const char*> types_;
    Describe describe_;
    AtspiEventListener* listener_;
    QStringList heard_;
};

// What text fields report: "caret: Name", "selection: Name", "focus: Name".
// A screen reader takes the first of them as the field's focus.
const EventLog::Describe textFieldEvents = [](const QString& type, AtspiEvent* event) {
    if (EventLog::take(atspi_accessible_get_role_name(event->source, nullptr)) != QStringLiteral("text"))
        return QString();
    const QString name = EventLog::take(atspi_accessible_get_name(event->source, nullptr));
    if (type.endsWith(QStringLiteral("caret-moved")))
        return QStringLiteral("caret: ") + name;
    if (type.endsWith(QStringLiteral("selection-changed")))
        return QStringLiteral("selection: ") + name;
    return event->detail1 == 1 ? QStringLiteral("focus: ") + name : QString();
};

// Where the focus went, as a reader says it: "role: name", and whether it is
// checked where it can be (a check box or radio button, or what says it is
// checkable).
const EventLog::Describe focusWithState = [](const QString&, AtspiEvent* event) {
    if (event->detail1 != 1)
        return QString();
    const QString role = EventLog::take(atspi_accessible_get_role_name(event->source, nullptr));
    QString line =
        role + QStringLiteral(": ") + EventLog::take(atspi_accessible_get_name(event->source, nullptr));
    if (AtspiStateSet* states = atspi_accessible_get_state_set(event->source)) {
        if (atspi_state_set_contains(states, ATSPI_STATE_CHECKED))
            line += QStringLiteral(" (checked)");
        else if (role == QStringLiteral("check box") || role == QStringLiteral("radio button") ||
                 atspi_state_set_contains(states, ATSPI_STATE_CHECKABLE))
            line += QStringLiteral(" (not checked)");
        g_object_unref(states);
    }
    return line;
};

// A text field taking the focus, its text as a screen reader reads it: in
// the runs of equal attributes it is given, one after the other from the
// start, and joined ("Name: text").
const EventLog::Describe textReadInRuns = [](const QString&, AtspiEvent* event) {
    if (event->detail1 != 1 ||
        EventLog::take(atspi_accessible_get_role_name(event->source, nullptr)) != QStringLiteral("text"))
        return QString();
    AtspiText* text = atspi_accessible_get_text_iface(event->source);
    if (!text)
        return QString();
    const gint count = atspi_text_get_character_count(text, nullptr);
    const QString whole = EventLog::take(atspi_text_get_text(text, 0, count, nullptr));
    gint end = 0;
    for (gint offset = 0; offset < count;) {
        gint runStart = 0, runEnd = 0;
        if (GHashTable* attributes =
                atspi_text_get_attribute_run(text, offset, FALSE, &runStart, &runEnd, nullptr))
            g_hash_table_unref(attributes);
        end = runEnd;
        offset = std::max(runEnd, offset + 1);
    }
    g_object_unref(text);
    return EventLog::take(atspi_accessible_get_name(event->source, nullptr)) + QStringLiteral(": ") +
           whole.left(end);
};

class AssistiveTechnologyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.connected());
        ASSERT_TRUE(keyboard_.connected());
    }

    // A returning user's program with its main window open.
    void openMainWindow(const nlohmann::json& defaults, const QByteArray& config = {}) {
        ASSERT_TRUE(run_.writeDefaults(defaults));
        if (!config.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(run_.dataDirectory()));
            QFile file(run_.dataDirectory() + QStringLiteral("/config.json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(config);
        }
        ASSERT_TRUE(run_.start(QStringLiteral(SAGWERK_BINARY)));
        ASSERT_TRUE(run_.waitUntilUp(10000)) << run_.output().toStdString();
        // A second start opens the running one's window.
        QProcess second;
        second.setProcessEnvironment(run_.environment());
        second.start(QStringLiteral(SAGWERK_BINARY), {});
        ASSERT_TRUE(second.waitForFinished(10000));
        ASSERT_TRUE(
            eventually([&] { return bus_.showing(pid(), radio, QStringLiteral("Verlauf")); }, limitMs))
            << bus_.dump(pid()).toStdString();
    }

    void goTo(const QString& page) {
        ASSERT_TRUE(bus_.act(pid(), radio, page, toggle)) << bus_.dump(pid()).toStdString();
        ASSERT_TRUE(eventually([&] { return bus_.showing(pid(), QStringLiteral("heading"), page); }, limitMs))
            << "the page " << page.toStdString() << " does not show:\n"
            << bus_.dump(pid()).toStdString();
    }

    bool checked(const QString& role, const QString& name) {
        const auto node = bus_.node(pid(), role, name);
        return node && node->has(QStringLiteral("checked"));
    }

    nlohmann::json defaults() const {
        QFile file(run_.settingsDirectory() + QStringLiteral("/defaults.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }

    // The actionable objects of the window that have no name, carry a symbol's
    // file name or sit inside another control.
    QStringList unnamedControls() {
        QStringList unnamed;
        for (const auto& node : bus_.nodes(pid())) {
            QStringList actions = node.actions;
            actions.removeAll(QStringLiteral("SetFocus"));
            if (!actions.isEmpty() && node.name.trimmed().isEmpty())
                unnamed << node.role;
            if (symbolNames.contains(node.name))
                unnamed << node.role + QStringLiteral(" named ") + node.name;
            // A control inside a check box or radio button cannot be reached by a reader.
            if (!actions.isEmpty() && (node.parentRole == checkBox || node.parentRole == radio))
                unnamed << node.role + QStringLiteral(" inside a ") + node.parentRole + QStringLiteral(": ") +
                               node.name;
        }
        return unnamed;
    }

    // The focus moved there over the bus, once the bus reports it there.
    ::testing::AssertionResult focusOn(const QString& role, const QString& name) {
        if (!bus_.act(pid(), role, name, QStringLiteral("SetFocus")))
            return ::testing::AssertionFailure()
                   << "no " << role.toStdString() << " \"" << name.toStdString() << "\":\n"
                   << bus_.dump(pid()).toStdString();
        std::optional<AccessibilityBus::Node> focus;
        if (eventually(
                [&] {
                    focus = bus_.focused(pid());
                    return focus && focus->role == role && focus->name == name;
                },
                limitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the focus is on " << (focus ? focus->name.toStdString() : std::string("nothing"));
    }

    void tab(bool back) {
        if (back)
            keyboard_.press(leftShiftKey);
        keyboard_.press(tabKey);
        keyboard_.release(tabKey);
        if (back)
            keyboard_.release(leftShiftKey);
        QTest::qWait(120);
    }

    void tap(unsigned key) {
        keyboard_.press(key);
        keyboard_.release(key);
    }

    // The names of the dialogs and message boxes that show.
    QStringList dialogs() {
        QStringList names;
        for (const auto& node : bus_.nodes(pid()))
            if (node.parentRole == QStringLiteral("application") &&
                (node.role == QStringLiteral("dialog") || node.role == QStringLiteral("alert")))
                names << node.name;
        return names;
    }

    // A history of these texts, newest first, a minute apart.
    void writeHistory(std::initializer_list<const char*> texts) {
        std::vector<HistoryStore::Entry> entries;
        const QDateTime now = QDateTime::currentDateTime();
        for (const char* text : texts) {
            HistoryStore::Entry entry;
            entry.id = QUuid::createUuid();
            entry.date = now.addSecs(-60 * static_cast<int>(entries.size()));
            entry.text = QString::fromUtf8(text);
            entries.push_back(entry);
        }
        writeEntries(entries);
    }

    // These entries as the stored history.
    void writeEntries(const std::vector<HistoryStore::Entry>& entries) {
        ASSERT_TRUE(QDir().mkpath(run_.dataDirectory()));
        QFile history(run_.dataDirectory() + QStringLiteral("/history.json"));
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        history.write(HistoryStore::encode(entries));
    }

    // Today's words, so that the statistics page offers its reset.
    void countSomeWords() {
        const QDate today = QDate::currentDate();
        StatsStore::Storage storage;
        storage.seededFromHistory = true;
        storage.days[QString::asprintf("%04d-%02d-%02d", today.year(), today.month(), today.day())] = {120, 2,
                                                                                                       0, 0};
        ASSERT_TRUE(QDir().mkpath(run_.dataDirectory()));
        QFile stats(run_.dataDirectory() + QStringLiteral("/stats.json"));
        ASSERT_TRUE(stats.open(QIODevice::WriteOnly));
        stats.write(StatsStore::encode(storage));
    }

    qint64 pid() const { return run_.pid(); }

    SagWerkRun run_{temporaryHome() + QStringLiteral("/assistive")};
    AccessibilityBus bus_;
    XTestKeyboard keyboard_;
};

TEST_F(AssistiveTechnologyTest, EachControlsActionChangesWhatItShowsAndWhatIsStored) {
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}, {"appearance", "light"}});
    goTo(QStringLiteral("Einstellungen"));
    // Only the chosen page shows as chosen.
    EXPECT_TRUE(checked(radio, QStringLiteral("Einstellungen")));
    EXPECT_FALSE(checked(radio, QStringLiteral("Verlauf")));

    // The switches: checkable, their check state and the stored value follow the action.
    struct Case {
        const char* name;
        std::function<std::optional<bool>()> stored;
    };
    const auto key = [this](const char* k) {
        return [this, k]() -> std::optional<bool> {
            const auto values = defaults();
            if (!values.is_object() || !values.contains(k) || !values[k].is_boolean())
                return std::nullopt;
            return values[k].get<bool>();
        };
    };
    const std::vector<Case> switches{
        {"Töne", key("soundsEnabled")},
        {"Aufnahmen im Verlauf behalten", key("keepAudio")},
        {"Letztes Diktat einfügen", key("pasteLastHotkey")},
        {"Wave am Bildschirm", key("dongleVisible")},
        {"Automatisch", key("updateAutomaticChecks")},
        {"Beim Login starten",
         [this]() -> std::optional<bool> {
             return QFile::exists(run_.home() + QStringLiteral("/.config/autostart/sag-werk.desktop"));
         }},
        {"Glättung aktivieren",
         [this]() -> std::optional<bool> {
             const auto config = run_.readJson(QStringLiteral("config.json"));
             if (!config || !config->contains("llm") || !(*config)["llm"].contains("enabled"))
                 return std::nullopt;
             return (*config)["llm"]["enabled"].get<bool>();
         }},
    };
    for (const Case& c : switches) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const auto before = bus_.node(pid(), checkBox, name);
        ASSERT_TRUE(before) << bus_.dump(pid()).toStdString();
        const bool was = before->has(QStringLiteral("checked"));
        ASSERT_TRUE(bus_.act(pid(), checkBox, name, toggle));
        EXPECT_TRUE(eventually([&] { return c.stored() == std::optional<bool>(!was); }, limitMs))
            << "stored: " << (c.stored() ? int(*c.stored()) : -1);
        EXPECT_EQ(checked(checkBox, name), !was);
    }

    // One-of-many cards are radio buttons; choosing one stores it and unchecks the other.
    ASSERT_TRUE(checked(radio, QStringLiteral("Hell"))) << bus_.dump(pid()).toStdString();
    ASSERT_TRUE(bus_.act(pid(), radio, QStringLiteral("Dunkel"), toggle));
    EXPECT_TRUE(eventually([&] { return defaults().value("appearance", "") == "dark"; }, limitMs));
    EXPECT_TRUE(checked(radio, QStringLiteral("Dunkel")));
    EXPECT_FALSE(checked(radio, QStringLiteral("Hell")));
    // Toggling the chosen card again leaves it chosen, as a click does.
    ASSERT_TRUE(bus_.act(pid(), radio, QStringLiteral("Dunkel"), toggle));
    QTest::qWait(200);
    EXPECT_TRUE(checked(radio, QStringLiteral("Dunkel")));
    EXPECT_EQ(defaults().value("appearance", ""), "dark");

    // The Wave's position.
    ASSERT_TRUE(bus_.act(pid(), radio, QStringLiteral("Links"), toggle)) << bus_.dump(pid()).toStdString();
    EXPECT_TRUE(eventually([&] { return defaults().value("dongleDock", "") == "left"; }, limitMs));
    EXPECT_TRUE(checked(radio, QStringLiteral("Links")));
    EXPECT_FALSE(checked(radio, QStringLiteral("Unten")));
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, EveryPageNamesItsControlsAndItsPickersByTheirRow) {
    const QByteArray config = R"({"dictionary":["Kubernetes"],"snippets":{"mfg":"Mit freundlichen Grüßen"}})";
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}}, config);
    for (const char* page : {"Verlauf", "Statistik", "Wörterbuch", "Snippets", "Einstellungen"}) {
        SCOPED_TRACE(page);
        goTo(QString::fromUtf8(page));
        EXPECT_EQ(unnamedControls().join(", ").toStdString(), "") << bus_.dump(pid()).toStdString();
    }

    // A picker is announced with its row's label, not only with its value.
    bool foundLanguage = false;
    for (const auto& node : bus_.nodes(pid()))
        if (node.role == QStringLiteral("combo box") && node.labelledBy.contains(QStringLiteral("Sprache")))
            foundLanguage = true;
    EXPECT_TRUE(foundLanguage) << bus_.dump(pid()).toStdString();
    EXPECT_TRUE(bus_.showing(pid(), QStringLiteral("heading"), QStringLiteral("Diktieren")));
    // A missing model's button is there, beside its row, and names its model.
    const auto load = bus_.node(pid(), pushButton, QStringLiteral("Laden: Large v3 Turbo"));
    ASSERT_TRUE(load) << bus_.dump(pid()).toStdString();
    EXPECT_NE(load->parentRole, radio);

    // A row's button says which entry it acts on, and does it.
    goTo(QStringLiteral("Wörterbuch"));
    ASSERT_TRUE(bus_.showing(pid(), pushButton, QStringLiteral("Bearbeiten: Kubernetes")))
        << bus_.dump(pid()).toStdString();
    ASSERT_TRUE(bus_.act(pid(), pushButton, QStringLiteral("Löschen: Kubernetes"), press));
    EXPECT_TRUE(eventually(
        [&] {
            const auto saved = run_.readJson(QStringLiteral("config.json"));
            return saved && saved->value("dictionary", nlohmann::json::array()).empty();
        },
        limitMs));
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, TheKeyRecorderSpeaksAndLetsShiftTabMoveOn) {
    // Right Shift (the program's code 60) is the key: named in words on the bus.
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}, {"hotkeyKeyCode", 60}});
    goTo(QStringLiteral("Einstellungen"));
    EXPECT_TRUE(bus_.showing(pid(), QStringLiteral("label"), QStringLiteral("Rechte Umschalt")))
        << bus_.dump(pid()).toStdString();

    // The button says what it changes, and the key it changes.
    const QString changeKey = QStringLiteral("Aktivierungstaste ändern");
    const auto change = bus_.node(pid(), pushButton, changeKey);
    ASSERT_TRUE(change) << bus_.dump(pid()).toStdString();
    EXPECT_EQ(change->description, QStringLiteral("Jetzt: Rechte Umschalt"));
    Announcements announcements;
    ASSERT_TRUE(bus_.act(pid(), pushButton, changeKey, press));
    EXPECT_TRUE(announcements.heard(QStringLiteral("Taste drücken"), limitMs))
        << announcements.all().join('|').toStdString();
    ASSERT_TRUE(eventually(
        [&] { return bus_.showing(pid(), pushButton, QStringLiteral("Tastenwahl abbrechen")); }, limitMs));

    // Shift+Tab while listening moves back through the controls; the key stays.
    tab(true);
    EXPECT_TRUE(eventually([&] { return bus_.showing(pid(), pushButton, changeKey); }, limitMs));
    const auto focus = bus_.focused(pid());
    ASSERT_TRUE(focus);
    EXPECT_NE(focus->name, changeKey);
    EXPECT_NE(focus->name, QStringLiteral("Tastenwahl abbrechen"));
    EXPECT_EQ(defaults().value("hotkeyKeyCode", 0), 60);

    // A letter is refused, out loud.
    ASSERT_TRUE(bus_.act(pid(), pushButton, changeKey, press));
    QTest::qWait(200);
    constexpr unsigned letterA = 38;
    keyboard_.press(letterA);
    keyboard_.release(letterA);
    EXPECT_TRUE(announcements.heard(QStringLiteral("Modifier- oder Funktionstaste wählen"), limitMs))
        << announcements.all().join('|').toStdString();
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, SetupStepsTakeTheFocusAndAreAnnounced) {
    run_.setNewUser(true);
    ASSERT_TRUE(run_.writeDefaults({{"dongleVisible", false}}));
    ASSERT_TRUE(run_.start(QStringLiteral(SAGWERK_BINARY)));
    ASSERT_TRUE(run_.waitUntilUp(10000)) << run_.output().toStdString();
    ASSERT_TRUE(
        eventually([&] { return bus_.showing(pid(), pushButton, QStringLiteral("Weiter")); }, limitMs))
        << bus_.dump(pid()).toStdString();
    EXPECT_EQ(unnamedControls().join(", ").toStdString(), "") << bus_.dump(pid()).toStdString();

    // The permissions step, then the appearance step with its cards.
    Announcements announcements;
    ASSERT_TRUE(bus_.act(pid(), pushButton, QStringLiteral("Weiter"), press));
    EXPECT_TRUE(announcements.heard(QStringLiteral("2"), limitMs))
        << announcements.all().join('|').toStdString();
    ASSERT_TRUE(
        eventually([&] { return bus_.showing(pid(), pushButton, QStringLiteral("Zurück")); }, limitMs));
    QTest::qWait(200);
    ASSERT_TRUE(bus_.act(pid(), pushButton, QStringLiteral("Weiter"), press));
    EXPECT_TRUE(announcements.heard(QStringLiteral("3"), limitMs))
        << announcements.all().join('|').toStdString();
    // The focus is on the new step's first control, not on the bottom bar.
    std::optional<AccessibilityBus::Node> focus;
    EXPECT_TRUE(eventually(
        [&] {
            focus = bus_.focused(pid());
            return focus && focus->role == radio;
        },
        limitMs))
        << (focus ? (focus->role + QStringLiteral(": ") + focus->name).toStdString() : "no focus") << "\n"
        << bus_.dump(pid()).toStdString();
    EXPECT_EQ(unnamedControls().join(", ").toStdString(), "") << bus_.dump(pid()).toStdString();

    // Tab runs through the step's controls before the bottom bar's.
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        if (const auto node = bus_.focused(pid()))
            order << node->name;
        tab(false);
    }
    const auto back = order.indexOf(QStringLiteral("Zurück"));
    ASSERT_GE(back, 0) << order.join(", ").toStdString();
    EXPECT_EQ(order.mid(0, back),
              (QStringList{QStringLiteral("System"), QStringLiteral("Hell"), QStringLiteral("Dunkel")}))
        << order.join(", ").toStdString();
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, TabReachesEveryDictionaryTermInOrderAfterTheHint) {
    // More terms than rows exist at a time.
    nlohmann::json terms = nlohmann::json::array();
    for (int i = 0; i < 60; ++i)
        terms.push_back(QStringLiteral("Term%1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}},
                   QByteArray::fromStdString(nlohmann::json{{"dictionary", terms}}.dump()));
    goTo(QStringLiteral("Wörterbuch"));
    ASSERT_TRUE(focusOn(radio, QStringLiteral("Wörterbuch")));

    FocusTrail trail;
    for (int i = 0; i < 5 + 2 * 60 + 1; ++i) {
        keyboard_.press(tabKey);
        keyboard_.release(tabKey);
        QTest::qWait(40);
    }
    QTest::qWait(300);
    const QStringList names = trail.all();
    const auto hint = names.indexOf(QStringLiteral("Verstanden"));
    const auto search = names.indexOf(QStringLiteral("Wörterbuch durchsuchen"));
    QList<int> visited;
    qsizetype firstRow = -1;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].startsWith(QStringLiteral("Bearbeiten: Term"))) {
            visited << names[i].mid(16).toInt();
            if (firstRow < 0)
                firstRow = i;
        }
    ASSERT_GE(firstRow, 0) << names.join(", ").toStdString();
    // The hint above the list comes first, then the search field, then the rows.
    EXPECT_GE(hint, 0) << names.join(", ").toStdString();
    EXPECT_LT(hint, search) << names.join(", ").toStdString();
    EXPECT_LT(search, firstRow) << names.join(", ").toStdString();
    // Every term once, one after the other as listed (newest first).
    QList<int> expected;
    for (int i = 59; i >= 0; --i)
        expected << i;
    EXPECT_EQ(visited, expected) << names.join(", ").toStdString();

    // The focused row is on screen. The Tabs above went on past the list (to
    // the page's top, which scrolls into view): Shift+Tab comes back to it.
    const QString lastStop = QStringLiteral("Löschen: Term00");
    std::optional<AccessibilityBus::Node> focus = bus_.focused(pid());
    for (int i = 0; i < 4 && !(focus && focus->name == lastStop); ++i) {
        tab(true);
        focus = bus_.focused(pid());
    }
    ASSERT_TRUE(focus && focus->name == lastStop) << trail.all().join(", ").toStdString();
    const auto window = bus_.element(pid(), QStringLiteral("frame"), QStringLiteral("sag-werk"));
    const auto last = bus_.element(pid(), pushButton, lastStop);
    ASSERT_TRUE(window && last);
    EXPECT_TRUE(window->screen.contains(last->screen))
        << last->screen.y() << " in " << window->screen.y() << "+" << window->screen.height();
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, DeletingAHistoryEntryByKeyboardFocusesTheNextOne) {
    writeHistory({"Erster Eintrag", "Zweiter Eintrag", "Dritter Eintrag"});
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}});

    // The first row's delete button, then Space as a keyboard user presses it.
    ASSERT_TRUE(focusOn(pushButton, QStringLiteral("Erster Eintrag")));
    FocusTrail trail;
    std::optional<AccessibilityBus::Node> focus;
    const QString remove = QStringLiteral("Löschen: Erster Eintrag");
    for (int i = 0; i < 8 && !(focus && focus->name == remove); ++i) {
        tab(false);
        focus = bus_.focused(pid());
    }
    // The row's button says which entry it deletes.
    ASSERT_TRUE(focus && focus->name == remove) << trail.all().join(", ").toStdString();
    trail.forget();
    keyboard_.press(spaceKey);
    keyboard_.release(spaceKey);
    EXPECT_TRUE(eventually(
        [&] {
            focus = bus_.focused(pid());
            return focus && focus->name == QStringLiteral("Zweiter Eintrag");
        },
        limitMs))
        << (focus ? focus->name.toStdString() : "no focus") << "\n"
        << bus_.dump(pid()).toStdString();
    // Straight there, with no stop on anything else on the way.
    EXPECT_TRUE(trail.heard(QStringLiteral("Zweiter Eintrag"), limitMs));
    EXPECT_EQ(trail.all(), QStringList{QStringLiteral("Zweiter Eintrag")})
        << trail.all().join(", ").toStdString();
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, DeletingASnippetByKeyboardKeepsTheFocusInTheList) {
    // The first-visit hint with its "Verstanden" shows, as for a new user of the page.
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}},
                   R"({"snippets":{"kürzel 1":"Eins","kürzel 2":"Zwei","kürzel 3":"Drei"}})");
    goTo(QStringLiteral("Snippets"));
    ASSERT_TRUE(focusOn(pushButton, QStringLiteral("Löschen: kürzel 2")));

    // Space on a row's delete button: the next row's, the previous one's at
    // the end, the page's first control when none is left.
    for (const char* next : {"Löschen: kürzel 3", "Löschen: kürzel 1", "Neues Snippet"}) {
        SCOPED_TRACE(next);
        FocusTrail trail;
        keyboard_.press(spaceKey);
        keyboard_.release(spaceKey);
        const QString expected = QString::fromUtf8(next);
        std::optional<AccessibilityBus::Node> focus;
        EXPECT_TRUE(eventually(
            [&] {
                focus = bus_.focused(pid());
                return focus && focus->name == expected;
            },
            limitMs))
            << (focus ? focus->name.toStdString() : "no focus") << " after "
            << trail.all().join(", ").toStdString();
        EXPECT_TRUE(trail.heard(expected, limitMs));
        EXPECT_EQ(trail.all(), QStringList{expected}) << trail.all().join(", ").toStdString();
    }
    EXPECT_TRUE(eventually(
        [&] {
            const auto saved = run_.readJson(QStringLiteral("config.json"));
            return saved && saved->value("snippets", nlohmann::json::object()).empty();
        },
        limitMs));
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, AControlThatTakesTheFocusShowsWholeInTheWindow) {
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}}, R"({"llm":{"enabled":true}})");
    goTo(QStringLiteral("Einstellungen"));
    const QString text = QStringLiteral("text");
    const QString context = QStringLiteral("Eigener Kontext");
    std::optional<AccessibilityBus::Element> window, field;
    const auto whole = [&] {
        window = bus_.element(pid(), QStringLiteral("frame"), QStringLiteral("sag-werk"));
        field = bus_.element(pid(), text, context);
        return window && field && window->screen.contains(field->screen);
    };
    const auto where = [&] {
        return window && field ? QStringLiteral("%1..%2 in %3..%4")
                                     .arg(field->screen.top())
                                     .arg(field->screen.bottom())
                                     .arg(window->screen.top())
                                     .arg(window->screen.bottom())
                                     .toStdString()
                               : std::string("not found");
    };

    // By Tab from the top of the page.
    ASSERT_TRUE(focusOn(radio, QStringLiteral("Einstellungen")));
    std::optional<AccessibilityBus::Node> focus;
    for (int i = 0; i < 60 && !(focus && focus->name == context); ++i) {
        tab(false);
        focus = bus_.focused(pid());
    }
    ASSERT_TRUE(focus && focus->name == context) << bus_.dump(pid()).toStdString();
    EXPECT_TRUE(eventually(whole, limitMs)) << where();

    // By a reader's "grab focus" while the field is out of sight.
    ASSERT_TRUE(bus_.act(pid(), checkBox, QStringLiteral("Töne"), QStringLiteral("SetFocus")));
    ASSERT_TRUE(eventually([&] { return !whole(); }, limitMs)) << "the page did not scroll up: " << where();
    ASSERT_TRUE(bus_.act(pid(), text, context, QStringLiteral("SetFocus")));
    EXPECT_TRUE(eventually(whole, limitMs)) << where();
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, ThePagesTextsAreToldWithTheirControls) {
    writeHistory({"Hallo aus dem Verlauf"});
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}}, R"({"llm":{"enabled":true}})");

    // A history row tells its day header with its time.
    const auto row = bus_.node(pid(), pushButton, QStringLiteral("Hallo aus dem Verlauf"));
    ASSERT_TRUE(row) << bus_.dump(pid()).toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Heute, \\d\\d:\\d\\d$")).match(row->description).hasMatch())
        << row->description.toStdString();

    // A setting's control tells the explanation under its title; its section is a named group.
    goTo(QStringLiteral("Einstellungen"));
    struct Case {
        const char* role;
        const char* name;
        const char* description;
    };
    for (const Case& c : std::vector<Case>{
             {"check box", "Töne", "Kurzer Ton bei Start, Stopp und Abbruch."},
             {"combo box", "", "Eine feste Sprache ist spürbar schneller als die automatische Erkennung."},
             {"text", "Eigener Kontext", "Erzähl der lokalen KI kurz, wer du bist"},
             // The page's hint is heard on its only stop.
             {"push button", "Verstanden", "Taste, Mikrofon, Modelle, Aussehen und Wave."},
         }) {
        SCOPED_TRACE(c.description);
        std::optional<AccessibilityBus::Node> found;
        for (const auto& node : bus_.nodes(pid()))
            if (node.role == QString::fromUtf8(c.role) &&
                (node.name == QString::fromUtf8(c.name) || !*c.name) &&
                node.description.startsWith(QString::fromUtf8(c.description)))
                found = node;
        EXPECT_TRUE(found) << bus_.dump(pid()).toStdString();
    }
    for (const char* section : {"Diktieren", "Berechtigungen", "Erscheinungsbild"})
        EXPECT_TRUE(bus_.showing(pid(), QStringLiteral("panel"), QString::fromUtf8(section))) << section;
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, AHistoryRowWhoseRecordingWasDeletedOffersNoPlaybackOnceReached) {
    HistoryStore::Entry entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTime();
    entry.text = QStringLiteral("Mit Aufnahme");
    entry.hasAudio = true;
    ASSERT_TRUE(QDir().mkpath(run_.audioDirectory()));
    const QString wav = run_.audioDirectory() + QLatin1Char('/') +
                        entry.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    ASSERT_TRUE(writeFile(wav, makeWav(0.5)));
    QFile history(run_.dataDirectory() + QStringLiteral("/history.json"));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write(HistoryStore::encode({entry}));
    history.close();
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}});
    const QString play = QStringLiteral("Aufnahme anhören: ") + entry.text;
    const QString again = QStringLiteral("Neu erkennen (z. B. mit aktuellem Wörterbuch): ") + entry.text;
    ASSERT_TRUE(eventually([&] { return bus_.showing(pid(), pushButton, play); }, limitMs))
        << bus_.dump(pid()).toStdString();
    ASSERT_TRUE(bus_.showing(pid(), pushButton, again));

    // The pointer rests beside the list; the file is deleted by hand; then
    // the pointer comes to the row.
    const auto row = bus_.element(pid(), pushButton, entry.text);
    const auto window = bus_.element(pid(), QStringLiteral("frame"), QStringLiteral("sag-werk"));
    ASSERT_TRUE(row && window);
    XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    pointer.moveTo(window->screen.bottomLeft() + QPoint(20, -20));
    QTest::qWait(300);
    ASSERT_TRUE(QFile::remove(wav));
    pointer.moveTo(row->screen.center());
    EXPECT_TRUE(eventually(
        [&] { return !bus_.showing(pid(), pushButton, play) && !bus_.showing(pid(), pushButton, again); },
        limitMs))
        << bus_.dump(pid()).toStdString();
    EXPECT_TRUE(bus_.showing(pid(), pushButton, QStringLiteral("Kopieren: ") + entry.text));
    EXPECT_TRUE(bus_.showing(pid(), pushButton, QStringLiteral("Löschen: ") + entry.text));
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, TheTextBeforeSmoothingIsHeardOnTheToggleThatShowsIt) {
    HistoryStore::Entry entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTime();
    entry.text = QStringLiteral("Geglättet");
    entry.raw = QStringLiteral("äh geglättet halt");
    writeEntries({entry});
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}});

    const QString show = QStringLiteral("Rohtext (vor Glättung) anzeigen: Geglättet");
    ASSERT_TRUE(bus_.act(pid(), pushButton, show, QStringLiteral("SetFocus")))
        << bus_.dump(pid()).toStdString();
    QTest::qWait(200);
    tap(spaceKey);
    std::optional<AccessibilityBus::Node> focus;
    EXPECT_TRUE(eventually(
        [&] {
            focus = bus_.focused(pid());
            return focus && focus->name == QStringLiteral("Rohtext ausblenden: Geglättet");
        },
        limitMs))
        << (focus ? focus->name.toStdString() : "no focus");
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->description.toStdString(), entry.raw->toStdString());
    // Hidden again, the toggle tells nothing of it.
    tap(spaceKey);
    EXPECT_TRUE(eventually(
        [&] {
            focus = bus_.focused(pid());
            return focus && focus->name == show;
        },
        limitMs));
    EXPECT_NE(focus->description, *entry.raw);
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, TheWeekChartTellsEachDayByKeyboardAndInText) {
    // Today's words, and nothing on the other days of the week.
    const QDate today = QDate::currentDate();
    StatsStore::Storage storage;
    storage.seededFromHistory = true;
    storage.days[QString::asprintf("%04d-%02d-%02d", today.year(), today.month(), today.day())] = {1234, 3, 0,
                                                                                                   0};
    storage.words = {{QStringLiteral("hallo"), 3}};
    ASSERT_TRUE(QDir().mkpath(run_.dataDirectory()));
    QFile stats(run_.dataDirectory() + QStringLiteral("/stats.json"));
    ASSERT_TRUE(stats.open(QIODevice::WriteOnly));
    stats.write(StatsStore::encode(storage));
    stats.close();
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}});
    goTo(QStringLiteral("Statistik"));

    // The whole week as text.
    std::optional<AccessibilityBus::Node> chart;
    for (const auto& node : bus_.nodes(pid()))
        if (node.role == QStringLiteral("chart"))
            chart = node;
    ASSERT_TRUE(chart) << bus_.dump(pid()).toStdString();
    EXPECT_EQ(unnamedControls().join(", ").toStdString(), "") << bus_.dump(pid()).toStdString();

    // Reached by Tab; the arrows walk the days, each told with its words.
    FocusTrail trail;
    ASSERT_TRUE(bus_.act(pid(), radio, QStringLiteral("Statistik"), QStringLiteral("SetFocus")));
    std::optional<AccessibilityBus::Node> focus;
    for (int i = 0; i < 12 && !(focus && focus->role == QStringLiteral("chart")); ++i) {
        tab(false);
        focus = bus_.focused(pid());
    }
    ASSERT_TRUE(focus && focus->role == QStringLiteral("chart")) << trail.all().join(", ").toStdString();
    EXPECT_TRUE(focus->name.endsWith(QStringLiteral(": 1.234 Wörter"))) << focus->name.toStdString();
    const int weekday = today.dayOfWeek(); // Monday 1
    keyboard_.press(weekday > 1 ? leftKey : rightKey);
    keyboard_.release(weekday > 1 ? leftKey : rightKey);
    EXPECT_TRUE(eventually(
        [&] {
            focus = bus_.focused(pid());
            return focus && focus->name.endsWith(QStringLiteral(": 0 Wörter"));
        },
        limitMs))
        << (focus ? focus->name.toStdString() : "no focus");
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, TheSortMenuOpensOnTheBusAndItsEntriesChooseTheOrder) {
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}},
                   R"({"dictionary":["Zebra","Apfel","Mango"]})");
    goTo(QStringLiteral("Wörterbuch"));
    const auto rowOrder = [this] {
        QStringList words;
        for (const auto& node : bus_.nodes(pid()))
            if (node.role == pushButton && node.name.startsWith(QStringLiteral("Bearbeiten: ")))
                words << node.name.mid(12);
        return words;
    };
    const QString sort = QStringLiteral("Sortieren");
    const QString menu = QStringLiteral("popup menu");
    // One of three orders: radio buttons, which a reader tells checked or not.
    const QString item = radio;
    const QStringList labels{QStringLiteral("Neueste zuerst"), QStringLiteral("Älteste zuerst"),
                             QStringLiteral("Alphabetisch (A–Z)")};
    // Each entry under the named menu, the order in force checked, the others not.
    const auto expectEntries = [&](const QString& chosen) {
        for (const QString& label : labels) {
            SCOPED_TRACE(label.toStdString());
            const auto entry = bus_.node(pid(), item, label);
            ASSERT_TRUE(entry) << bus_.dump(pid()).toStdString();
            EXPECT_EQ(entry->parentRole, menu);
            EXPECT_EQ(entry->has(QStringLiteral("checked")), label == chosen);
            EXPECT_TRUE(entry->actions.contains(press));
        }
    };
    ASSERT_EQ(rowOrder(),
              (QStringList{QStringLiteral("Mango"), QStringLiteral("Apfel"), QStringLiteral("Zebra")}));

    // The search field above: a named, editable text field that reports taking the focus.
    {
        const QString search = QStringLiteral("Wörterbuch durchsuchen");
        FocusTrail trail;
        ASSERT_TRUE(bus_.act(pid(), QStringLiteral("text"), search, QStringLiteral("SetFocus")));
        EXPECT_TRUE(trail.heard(search, limitMs)) << trail.all().join(", ").toStdString();
        const auto field = bus_.focused(pid());
        ASSERT_TRUE(field);
        EXPECT_EQ(field->role, QStringLiteral("text"));
        EXPECT_EQ(field->name, search);
        for (const char* state : {"editable", "focusable", "focused", "showing", "enabled"})
            EXPECT_TRUE(field->has(QString::fromUtf8(state)))
                << state << ": " << field->states.join(' ').toStdString();
    }

    // The button's action opens the menu, whose highlight is spoken on the chosen entry.
    const auto button = bus_.node(pid(), pushButton, sort);
    ASSERT_TRUE(button) << bus_.dump(pid()).toStdString();
    FocusTrail trail;
    ASSERT_TRUE(bus_.act(pid(), pushButton, sort, QStringLiteral("ShowMenu")));
    ASSERT_TRUE(eventually([&] { return bus_.showing(pid(), menu, sort); }, limitMs))
        << bus_.dump(pid()).toStdString();
    expectEntries(labels[0]);
    EXPECT_TRUE(trail.heard(labels[0], limitMs)) << trail.all().join(", ").toStdString();

    // Choosing an entry by its action orders the list as a click does and closes the menu.
    ASSERT_TRUE(bus_.act(pid(), item, labels[2], press));
    EXPECT_TRUE(eventually([&] { return !bus_.showing(pid(), menu, sort); }, limitMs));
    EXPECT_TRUE(eventually(
        [&] {
            return rowOrder() ==
                   QStringList{QStringLiteral("Apfel"), QStringLiteral("Mango"), QStringLiteral("Zebra")};
        },
        limitMs))
        << rowOrder().join(", ").toStdString();

    // Space on the focused button opens it too, the new order checked; Escape closes it.
    ASSERT_TRUE(focusOn(pushButton, sort));
    keyboard_.press(spaceKey);
    keyboard_.release(spaceKey);
    ASSERT_TRUE(eventually([&] { return bus_.showing(pid(), menu, sort); }, limitMs))
        << bus_.dump(pid()).toStdString();
    expectEntries(labels[2]);
    keyboard_.press(escapeKey);
    keyboard_.release(escapeKey);
    EXPECT_TRUE(eventually([&] { return !bus_.showing(pid(), menu, sort); }, limitMs));
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, AFieldReachedByTabTellsItsFocusBeforeItsCaretOrSelectionMoves) {
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}}, R"({"dictionary":["Kubernetes"]})");
    goTo(QStringLiteral("Wörterbuch"));
    const QString text = QStringLiteral("text");

    // Qt selects a field's text on Tab. Told before the focus, the caret
    // move of an empty field makes Orca take the field as focused already
    // and say nothing of it; the selection of a filled one is said before
    // the field. The field, where the Tab comes from, and its text.
    struct Case {
        const char* field;
        const char* from;
        bool back;
        const char* typed;
        const char* sheetOpener;
    };
    const std::vector<Case> cases{
        // The search field's first focus, empty.
        {"Wörterbuch durchsuchen", "Verstanden", false, "", nullptr},
        {"Wörterbuch durchsuchen", "Sortieren", true, "Kub", nullptr},
        // A sheet's field, come back to.
        {"Wort", "Eine Fehlschreibung korrigieren", true, "Kub", "Neues Wort"},
    };
    for (const Case& c : cases) {
        const QString field = QString::fromUtf8(c.field);
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(std::string(c.field) + " from " + c.from);
        if (c.sheetOpener) {
            ASSERT_TRUE(bus_.act(pid(), pushButton, QString::fromUtf8(c.sheetOpener), press));
            ASSERT_TRUE(eventually([&] { return dialogs().size() == 1; }, limitMs))
                << bus_.dump(pid()).toStdString();
        }
        if (!typed.isEmpty()) {
            ASSERT_TRUE(bus_.setText(pid(), text, field, typed)) << bus_.dump(pid()).toStdString();
        }
        const QString from = QString::fromUtf8(c.from);
        std::optional<AccessibilityBus::Node> start;
        for (const QString& role : {pushButton, checkBox})
            if (!start)
                start = bus_.node(pid(), role, from);
        ASSERT_TRUE(start) << bus_.dump(pid()).toStdString();
        ASSERT_TRUE(bus_.act(pid(), start->role, from, QStringLiteral("SetFocus")));
        QTest::qWait(300);

        EventLog events(
            {"object:text-caret-moved", "object:text-selection-changed", "object:state-changed:focused"},
            textFieldEvents);
        tab(c.back);
        const QString focus = QStringLiteral("focus: ") + field;
        ASSERT_TRUE(eventually([&] { return events.all().contains(focus); }, limitMs))
            << events.all().join(", ").toStdString();
        QTest::qWait(300);
        const QStringList heard = events.all();
        const auto at = heard.indexOf(focus);
        EXPECT_EQ(heard.mid(0, at).filter(field).join(", ").toStdString(), "")
            << heard.join(", ").toStdString();
        // Its text is still selected on the way in, after the focus was told.
        EXPECT_EQ(heard.mid(at).contains(QStringLiteral("selection: ") + field), !typed.isEmpty())
            << heard.join(", ").toStdString();
        if (c.sheetOpener) {
            ASSERT_TRUE(bus_.act(pid(), pushButton, QStringLiteral("Abbrechen"), press));
            EXPECT_TRUE(eventually([&] { return dialogs().isEmpty(); }, limitMs));
        }
    }
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, AFieldsTextIsReadToItsLastCharacter) {
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}},
                   R"({"dictionary":["Kubernetes"],"snippets":{"mfg":"Mit freundlichen Grüßen"}})");
    // The editor sheets open on their first field, its text selected.
    struct Case {
        const char* page;
        const char* opener;
        const char* read;
    };
    for (const Case& c : std::vector<Case>{{"Wörterbuch", "Bearbeiten: Kubernetes", "Wort: Kubernetes"},
                                           {"Snippets", "Bearbeiten: mfg", "Auslöser: mfg"}}) {
        SCOPED_TRACE(c.opener);
        goTo(QString::fromUtf8(c.page));
        EventLog focus({"object:state-changed:focused"}, textReadInRuns);
        ASSERT_TRUE(bus_.act(pid(), pushButton, QString::fromUtf8(c.opener), press));
        ASSERT_TRUE(eventually([&] { return !focus.all().isEmpty(); }, limitMs))
            << bus_.dump(pid()).toStdString();
        EXPECT_EQ(focus.all().constFirst().toStdString(), c.read);
        ASSERT_TRUE(bus_.act(pid(), pushButton, QStringLiteral("Abbrechen"), press));
        EXPECT_TRUE(eventually([&] { return dialogs().isEmpty(); }, limitMs));
    }
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, TheTrayMenuTellsItsSwitchesCheckedOrNot) {
    ASSERT_TRUE(run_.writeDefaults({{"setupCompleted", true}, {"dongleVisible", true}}));
    // Not started with the session (an earlier run may have left the entry).
    QFile::remove(run_.home() + QStringLiteral("/.config/autostart/sag-werk.desktop"));
    ASSERT_TRUE(run_.start(QStringLiteral(SAGWERK_BINARY)));
    ASSERT_TRUE(run_.waitUntilUp(10000)) << run_.output().toStdString();
    std::optional<QPoint> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIconCentre(pid())).has_value(); }, limitMs));

    // The menu opened with a click and walked with Down, as a reader hears
    // each entry: an unchecked switch is told as one, not as a plain entry.
    EventLog focus({"object:state-changed:focused"}, focusWithState);
    XTestPointer pointer;
    ASSERT_TRUE(pointer.connected());
    pointer.click(*icon);
    QTest::qWait(300);
    const QString login = QStringLiteral("check box: Beim Login starten (not checked)");
    for (int i = 0; i < 8 && !focus.all().contains(login); ++i) {
        tap(downKey);
        QTest::qWait(150);
    }
    tap(escapeKey);
    EXPECT_TRUE(focus.all().contains(QStringLiteral("check box: Wave anzeigen (checked)")))
        << focus.all().join(", ").toStdString();
    EXPECT_TRUE(focus.all().contains(login)) << focus.all().join(", ").toStdString();
    EXPECT_TRUE(focus.all().contains(QStringLiteral("menu item: sag-werk öffnen")))
        << focus.all().join(", ").toStdString();
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, MessagesAreSpokenWithoutTakingTheFocus) {
    const QString dictated = QStringLiteral("Hallo aus dem Verlauf");
    writeHistory({"Hallo aus dem Verlauf"});
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}}, R"({"dictionary":["Kubernetes"]})");
    ASSERT_TRUE(focusOn(radio, QStringLiteral("Verlauf")));

    // Copying a row: the toast is spoken; the focus stays where it was.
    Announcements announcements;
    ASSERT_TRUE(bus_.press(pid(), pushButton, dictated));
    EXPECT_TRUE(announcements.heard(QStringLiteral("In die Zwischenablage kopiert"), limitMs))
        << announcements.all().join('|').toStdString();
    const auto focus = bus_.focused(pid());
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->name.toStdString(), "Verlauf");

    // The editor sheet's fields are named after what they hold, adding or editing.
    goTo(QStringLiteral("Wörterbuch"));
    for (const char* opener : {"Bearbeiten: Kubernetes", "Neues Wort"}) {
        SCOPED_TRACE(opener);
        ASSERT_TRUE(bus_.act(pid(), pushButton, QString::fromUtf8(opener), press));
        EXPECT_TRUE(eventually(
            [&] {
                const auto field = bus_.focused(pid());
                return field && field->role == QStringLiteral("text") &&
                       field->name == QStringLiteral("Wort");
            },
            limitMs))
            << bus_.dump(pid()).toStdString();
        ASSERT_TRUE(bus_.act(pid(), pushButton, QStringLiteral("Abbrechen"), press));
        EXPECT_TRUE(eventually(
            [&] { return !bus_.showing(pid(), QStringLiteral("text"), QStringLiteral("Wort")); }, limitMs));
    }
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, WhileADialogOrSheetIsOpenTheControlsBehindItTakeNoAction) {
    countSomeWords();
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", true}},
                   R"({"dictionary":["Kubernetes"],"snippets":{"mfg":"Mit freundlichen Grüßen"}})");
    const QString wave = QStringLiteral("sag-werk Wave");
    const QString search = QStringLiteral("Wörterbuch durchsuchen");

    // Every modal dialog and sheet of the main window: the page it opens on,
    // the button that opens it, the button that closes it, and whether it
    // holds the whole program (the update message) or only its window.
    struct Case {
        const char* page;
        const char* opener;
        const char* close;
        bool wholeProgram;
    };
    const std::vector<Case> cases{
        {"Statistik", "Zurücksetzen", "Abbrechen", false},
        {"Wörterbuch", "Neues Wort", "Abbrechen", false},
        {"Wörterbuch", "Bearbeiten: Kubernetes", "Abbrechen", false},
        {"Snippets", "Neues Snippet", "Abbrechen", false},
        {"Snippets", "Bearbeiten: mfg", "Abbrechen", false},
        {"Einstellungen", "Jetzt suchen", "OK", true},
    };
    for (const Case& c : cases) {
        const QString page = QString::fromUtf8(c.page);
        const QString opener = QString::fromUtf8(c.opener);
        SCOPED_TRACE(c.opener);
        goTo(page);
        ASSERT_TRUE(dialogs().isEmpty()) << dialogs().join('|').toStdString();
        if (c.wholeProgram) {
            // The message waits in a loop of its own: opened by the keyboard,
            // so that no call over the bus waits for it to close.
            ASSERT_TRUE(focusOn(pushButton, opener));
            tap(spaceKey);
        } else {
            ASSERT_TRUE(bus_.act(pid(), pushButton, opener, press)) << bus_.dump(pid()).toStdString();
        }
        ASSERT_TRUE(eventually([&] { return dialogs().size() == 1; }, limitMs))
            << bus_.dump(pid()).toStdString();

        // Pressing its opener again, switching the page, moving the focus
        // there or typing into a field there: refused, and nothing changes.
        EXPECT_FALSE(bus_.act(pid(), pushButton, opener, press));
        EXPECT_FALSE(bus_.act(pid(), radio, QStringLiteral("Verlauf"), toggle));
        EXPECT_FALSE(bus_.act(pid(), radio, QStringLiteral("Verlauf"), QStringLiteral("SetFocus")));
        if (page == QStringLiteral("Wörterbuch")) {
            EXPECT_FALSE(bus_.setText(pid(), QStringLiteral("text"), search, QStringLiteral("Kub")));
        }
        // The Wave is its own window: only a dialog that holds the whole program stops it.
        if (c.wholeProgram) {
            EXPECT_FALSE(bus_.act(pid(), pushButton, wave, press));
        }
        QTest::qWait(300);
        EXPECT_EQ(dialogs().size(), 1) << dialogs().join('|').toStdString();
        EXPECT_TRUE(bus_.showing(pid(), QStringLiteral("heading"), page));
        EXPECT_TRUE(checked(radio, page));
        EXPECT_EQ(bus_.node(pid(), pushButton, wave)->description, QStringLiteral("Bereit"));
        if (page == QStringLiteral("Wörterbuch")) {
            EXPECT_EQ(bus_.text(pid(), QStringLiteral("text"), search).value_or(QStringLiteral("?")),
                      QString());
        }

        // Its own controls act; once it is gone, the window's act again.
        ASSERT_TRUE(bus_.act(pid(), pushButton, QString::fromUtf8(c.close), press))
            << bus_.dump(pid()).toStdString();
        EXPECT_TRUE(eventually([&] { return dialogs().isEmpty(); }, limitMs))
            << dialogs().join('|').toStdString();
        EXPECT_TRUE(bus_.act(pid(), radio, QStringLiteral("Verlauf"), QStringLiteral("SetFocus")));
    }
    // Nothing was reset behind the confirmation.
    goTo(QStringLiteral("Statistik"));
    EXPECT_TRUE(bus_.showing(pid(), pushButton, QStringLiteral("Zurücksetzen")));
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, TheWavePressesLikeAClickAndTellsItsStateAndTheBubbleOnlyItsOwnMessage) {
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", true}});
    const QString wave = QStringLiteral("sag-werk Wave");
    const auto idle = bus_.node(pid(), pushButton, wave);
    ASSERT_TRUE(idle) << bus_.dump(pid()).toStdString();
    EXPECT_TRUE(idle->actions.contains(press));
    EXPECT_EQ(idle->description, QStringLiteral("Bereit"));
    ASSERT_TRUE(focusOn(radio, QStringLiteral("Verlauf")));

    // Its action starts a hands-free dictation, as a click does; the new
    // state is told and said, and the focus stays where it was.
    Announcements announcements;
    ASSERT_TRUE(bus_.act(pid(), pushButton, wave, press));
    EXPECT_TRUE(eventually(
        [&] { return bus_.node(pid(), pushButton, wave)->description == QStringLiteral("Nimmt auf"); },
        limitMs));
    EXPECT_TRUE(announcements.heard(QStringLiteral("Nimmt auf"), limitMs))
        << announcements.all().join('|').toStdString();
    // The bubble names the microphone; it goes again on its own.
    EXPECT_TRUE(announcements.heard(QStringLiteral("Testmikrofon"), limitMs))
        << announcements.all().join('|').toStdString();
    const auto focus = bus_.focused(pid());
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->name, QStringLiteral("Verlauf"));
    ASSERT_TRUE(eventually(
        [&] { return !bus_.showing(pid(), QStringLiteral("label"), QStringLiteral("Testmikrofon")); },
        limitMs));

    // Its action ends the dictation; nothing was heard. The bubble shows
    // again and says its new message, not the one it showed before.
    announcements.forget();
    ASSERT_TRUE(bus_.act(pid(), pushButton, wave, press));
    EXPECT_TRUE(announcements.heard(QStringLiteral("Nichts gehört"), limitMs))
        << announcements.all().join('|').toStdString();
    EXPECT_TRUE(eventually(
        [&] { return bus_.node(pid(), pushButton, wave)->description == QStringLiteral("Bereit"); },
        limitMs));
    EXPECT_TRUE(announcements.heard(QStringLiteral("Bereit"), limitMs))
        << announcements.all().join('|').toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(announcements.all().join('|').contains(QStringLiteral("Testmikrofon")))
        << announcements.all().join('|').toStdString();
    EXPECT_EQ(announcements.all().filter(QStringLiteral("Nichts gehört")).size(), 1)
        << announcements.all().join('|').toStdString();
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, APageReadsInScreenOrderAndSpokenMessagesLeaveTheTree) {
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}}, R"({"dictionary":["Kubernetes"]})");
    goTo(QStringLiteral("Wörterbuch"));
    // config.json is broken by hand while the page shows: the broken-file
    // banner comes and is said.
    Announcements announcements;
    {
        QFile config(run_.dataDirectory() + QStringLiteral("/config.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("{\"dictionary\": [");
    }
    EXPECT_TRUE(announcements.heard(QStringLiteral("config.json ist fehlerhaft"), 2 * limitMs))
        << announcements.all().join('|').toStdString();

    // Header, banner, hint, then the list's search field, as on the screen.
    QStringList order;
    for (const auto& node : bus_.nodes(pid()))
        if (node.role != QStringLiteral("notification"))
            order << node.name;
    const auto at = [&](const QString& start) {
        for (qsizetype i = 0; i < order.size(); ++i)
            if (order[i].startsWith(start))
                return i;
        return qsizetype(-1);
    };
    const auto heading = at(QStringLiteral("Namen und Fachbegriffe, die sag-werk"));
    const auto banner = at(QStringLiteral("config.json ist fehlerhaft"));
    const auto hint = at(QStringLiteral("Kurz erklärt"));
    const auto search = at(QStringLiteral("Wörterbuch durchsuchen"));
    ASSERT_GE(heading, 0) << order.join(", ").toStdString();
    EXPECT_LT(heading, banner) << order.join(", ").toStdString();
    EXPECT_LT(banner, hint) << order.join(", ").toStdString();
    EXPECT_LT(hint, search) << order.join(", ").toStdString();

    // Once said, the message is not kept in the window for a later reader.
    const auto notifications = [&] {
        QStringList names;
        for (const auto& node : bus_.nodes(pid()))
            if (node.role == QStringLiteral("notification"))
                names << node.name;
        return names;
    };
    EXPECT_TRUE(eventually([&] { return notifications().isEmpty(); }, 3 * limitMs))
        << notifications().join('|').toStdString();
    // Resetting the file takes the banner away and says nothing old.
    announcements.forget();
    ASSERT_TRUE(bus_.act(pid(), pushButton, QStringLiteral("Zurücksetzen"), press));
    EXPECT_TRUE(eventually(
        [&] {
            return !bus_.showing(pid(), QStringLiteral("push button"),
                                 QStringLiteral("Im Dateimanager zeigen"));
        },
        limitMs));
    QTest::qWait(300);
    EXPECT_TRUE(notifications().isEmpty()) << notifications().join('|').toStdString();
    EXPECT_TRUE(announcements.all().isEmpty()) << announcements.all().join('|').toStdString();
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, PickersTellTheirChosenEntryAndItsChange) {
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}});
    FocusTrail trail;
    goTo(QStringLiteral("Einstellungen"));
    const QString comboBox = QStringLiteral("combo box");
    // Marking the chosen entries moves no focus into a closed list.
    QTest::qWait(300);
    EXPECT_FALSE(trail.all().contains(QStringLiteral("Systemstandard")))
        << trail.all().join('|').toStdString();

    // Each picker's name and text are its chosen entry, which is the
    // selected entry of its list; its row's label names it.
    struct Case {
        const char* label;
        const char* chosen;
    };
    for (const Case& c :
         std::vector<Case>{{"Sprache", "Automatisch erkennen"}, {"Mikrofon", "Systemstandard"}}) {
        SCOPED_TRACE(c.label);
        const QString chosen = QString::fromUtf8(c.chosen);
        const auto picker = bus_.node(pid(), comboBox, chosen);
        ASSERT_TRUE(picker) << bus_.dump(pid()).toStdString();
        EXPECT_TRUE(picker->labelledBy.contains(QString::fromUtf8(c.label)));
        EXPECT_EQ(bus_.text(pid(), comboBox, chosen).value_or(QString()), chosen);
        EXPECT_EQ(bus_.selectedItem(pid(), comboBox, chosen).value_or(QString()), chosen);
    }

    // Down on the focused language picker chooses the next language: it is
    // stored, read as the picker's text and selected entry, and said.
    ASSERT_TRUE(focusOn(comboBox, QStringLiteral("Automatisch erkennen")));
    Announcements announcements;
    tap(downKey);
    const QString german = QStringLiteral("Deutsch");
    EXPECT_TRUE(eventually(
        [&] {
            const auto config = run_.readJson(QStringLiteral("config.json"));
            return config && config->value("language", "") == "de";
        },
        limitMs));
    EXPECT_TRUE(eventually([&] { return bus_.text(pid(), comboBox, german) == german; }, limitMs))
        << bus_.dump(pid()).toStdString();
    EXPECT_EQ(bus_.selectedItem(pid(), comboBox, german).value_or(QString()), german);
    EXPECT_TRUE(announcements.heard(german, limitMs)) << announcements.all().join('|').toStdString();

    // The microphone list is filled anew when it closes: its chosen entry
    // stays the selected one.
    const QString standard = QStringLiteral("Systemstandard");
    ASSERT_TRUE(bus_.act(pid(), comboBox, standard, QStringLiteral("ShowMenu")));
    ASSERT_TRUE(eventually(
        [&] { return bus_.node(pid(), comboBox, standard)->has(QStringLiteral("expanded")); }, limitMs));
    tap(escapeKey);
    ASSERT_TRUE(eventually(
        [&] { return !bus_.node(pid(), comboBox, standard)->has(QStringLiteral("expanded")); }, limitMs));
    QTest::qWait(300);
    EXPECT_EQ(bus_.selectedItem(pid(), comboBox, standard).value_or(QString()), standard);
    EXPECT_TRUE(run_.quit(5000));
}

TEST_F(AssistiveTechnologyTest, WhatAKeyPressChangesIsSaidWhereTheFocusIs) {
    writeHistory({"Erster Eintrag", "Zweiter Eintrag"});
    openMainWindow({{"setupCompleted", true}, {"dongleVisible", false}});

    // Space on "Alle löschen": the history goes at once, the focus lands on
    // a control, and the result is said.
    ASSERT_TRUE(focusOn(pushButton, QStringLiteral("Alle löschen")));
    Announcements announcements;
    tap(spaceKey);
    EXPECT_TRUE(announcements.heard(QStringLiteral("Verlauf gelöscht"), limitMs))
        << announcements.all().join('|').toStdString();
    EXPECT_FALSE(bus_.showing(pid(), pushButton, QStringLiteral("Erster Eintrag")));
    const auto landed = bus_.focused(pid());
    ASSERT_TRUE(landed);
    EXPECT_FALSE(landed->name.isEmpty()) << landed->role.toStdString();
    EXPECT_FALSE(landed->actions.isEmpty())
        << landed->role.toStdString() << ": " << landed->name.toStdString();

    // Space on the key recorder's button: it now cancels, and says so.
    goTo(QStringLiteral("Einstellungen"));
    std::optional<AccessibilityBus::Node> recorder;
    for (const auto& node : bus_.nodes(pid()))
        if (node.role == pushButton && node.name.endsWith(QStringLiteral("ndern")))
            recorder = node;
    ASSERT_TRUE(recorder) << bus_.dump(pid()).toStdString();
    ASSERT_TRUE(focusOn(pushButton, recorder->name));
    announcements.forget();
    tap(spaceKey);
    std::optional<AccessibilityBus::Node> cancel;
    ASSERT_TRUE(eventually(
        [&] {
            cancel = bus_.focused(pid());
            return cancel && cancel->role == pushButton && cancel->name != recorder->name;
        },
        limitMs));
    EXPECT_TRUE(announcements.heard(cancel->name, limitMs)) << announcements.all().join('|').toStdString();
    tap(escapeKey);
    EXPECT_TRUE(run_.quit(5000));
}

} // namespace
} // namespace sagwerk::test
