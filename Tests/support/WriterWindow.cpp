/*
 * Starts Writer through its soffice launcher with a seeded profile shared by the whole process. It
 * finds the real soffice.bin by that profile path in /proc and reads it over the AT-SPI
 * accessibility bus with plain D-Bus calls. Each focus() or text() opens a fresh Bus and finds
 * Writer's application object by matching each application's process id against pid_. It then asks
 * the Collection interface for focused or document objects. The focus helpers loop through
 * eventually(), tapping a key through XTestKeyboard and reading the focus again until the wanted
 * role appears.
 */
#include "support/WriterWindow.h"

#include "support/DesktopWindows.h"
#include "support/Eventually.h"
#include "support/XTestKeyboard.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <atspi/atspi-constants.h>

#include <csignal>
#include <optional>
#include <vector>

namespace sagwerk::test {

namespace {

// The keycode focusToolbar() taps as F6.
constexpr unsigned f6 = 72;

// One profile for all starts of a test process: making it takes Writer
// about ten seconds, reusing it two.
const QTemporaryDir& profile() {
    // Static locals: the folder and its seeding are made once, on the first call, and last for the
    // whole process. The seeding result is not looked at afterwards.
    static QTemporaryDir dir;
    static const bool seeded = [] {
        // No tip of the day, no first-start dialog: nothing may take the
        // focus from the document.
        QDir().mkpath(dir.filePath(QStringLiteral("user")));
        QFile file(dir.filePath(QStringLiteral("user/registrymodifications.xcu")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Turns off the tip of the day and the first-run flag in the profile's user settings.
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)");
        return true;
    }();
    Q_UNUSED(seeded);
    return dir;
}

// The process whose command line holds `needle`; 0 when there is none.
qint64 processWith(const QByteArray& needle) {
    // Walks the numeric /proc entries in directory order and returns the first match. cmdline
    // holds the arguments separated by NUL bytes, and contains() searches across them all.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = cmdline.readAll();
        // Both soffice.bin and the needle must appear, so processes that only mention the profile
        // path are passed over.
        if (line.contains("soffice.bin") && line.contains(needle))
            return pid;
    }
    return 0;
}

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

struct Object {
    QString service;
    QString path;
};

// Decodes a D-Bus array of (service name, object path) structures, the form AT-SPI uses to refer
// to objects. Anything that is not a QDBusArgument gives an empty list.
std::vector<Object> objects(const QVariant& value) {
    std::vector<Object> result;
    if (!value.canConvert<QDBusArgument>())
        return result;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Object object;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> object.service >> path;
        argument.endStructure();
        object.path = path.path();
        result.push_back(object);
    }
    argument.endArray();
    return result;
}

// The accessibility bus through QtDBus, not libatspi: libatspi answers the
// focus events the program under test has every application send by asking
// back from inside its dispatch, which can hang this process.
class Bus final {
public:
    // Asks the session bus for the accessibility bus address, then opens a private connection to
    // it under a name unique to this object. If the lookup fails, connection_ stays the
    // unconnected default and every call() gives none.
    Bus() {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            connection_ = QDBusConnection::connectToBus(reply.arguments().constFirst().toString(), name());
    }
    // Closes this object's private connection, so each Bus lives only as long as the method that
    // made it.
    ~Bus() { QDBusConnection::disconnectFromBus(name()); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    std::optional<QVariant> call(const Object& object, const QString& interface, const QString& method,
                                 const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
        message.setArguments(arguments);
        // Blocks for up to five seconds. An error reply, a timeout or a reply with no arguments
        // all give none, and only the first argument is passed back.
        const QDBusMessage reply = connection_.call(message, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().constFirst();
    }

    // Writer's application object; none while it is not on the bus.
    std::optional<Object> application(qint64 pid) {
        // The registry root's children are the applications on the bus.
        const auto apps = call(
            {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")},
            accessibleInterface, QStringLiteral("GetChildren"));
        if (!apps)
            return std::nullopt;
        for (const Object& app : objects(*apps)) {
            // The message bus daemon turns each application's bus name into a process id. It is
            // asked over this same accessibility connection.
            const auto process =
                call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                     {app.service});
            if (process && process->toLongLong() == pid)
                return app;
        }
        return std::nullopt;
    }

    // The application's objects with this state or role, in tree order, as
    // its Collection interface finds them: it reaches into the document,
    // which a walk through the showing children does not.
    std::vector<Object> matches(const Object& app, AtspiStateType state, AtspiRole role) {
        QDBusArgument rule;
        rule.beginStructure();
        // States fit in two 32-bit words and roles in four: a state or role n sets bit n%32 of
        // word n/32. For example, 40 sets bit 8 of the second word.
        QList<int> states{0, 0};
        if (state != ATSPI_STATE_INVALID)
            states[state / 32] |= 1 << (state % 32);
        QList<int> roles{0, 0, 0, 0};
        if (role != ATSPI_ROLE_INVALID)
            roles[role / 32] |= 1 << (role % 32);
        // Fields follow the MatchRule order: states and their match type, an empty attribute map
        // and its type, roles and their type, an empty interface list and its type, then false so
        // the rule is not inverted.
        rule << states << int(ATSPI_Collection_MATCH_ALL);
        rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
        rule.endMap();
        // Writer's bridge finds a role only with "any" (it compares "all"
        // against the list as a whole); no roles at all match with "all".
        rule << int(ATSPI_Collection_MATCH_ALL) << roles
             << int(role != ATSPI_ROLE_INVALID ? ATSPI_Collection_MATCH_ANY : ATSPI_Collection_MATCH_ALL)
             << QStringList() << int(ATSPI_Collection_MATCH_ALL) << false;
        rule.endStructure();
        // Canonical sort, a count of 0 for no limit, and true to search below the direct children.
        const auto found =
            call(app, QStringLiteral("org.a11y.atspi.Collection"), QStringLiteral("GetMatches"),
                 {QVariant::fromValue(rule), uint(ATSPI_Collection_SORT_ORDER_CANONICAL), 0, true});
        return found ? objects(*found) : std::vector<Object>{};
    }

    // An empty string when the call fails.
    QString roleName(const Object& object) {
        return call(object, accessibleInterface, QStringLiteral("GetRoleName"))
            .value_or(QVariant())
            .toString();
    }

    std::optional<Object> parent(const Object& object) {
        // Parent is read as a property through the Properties interface. The reply is a variant
        // wrapping the (service, path) structure, so it is unwrapped twice.
        const auto value = call(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Parent")});
        if (!value)
            return std::nullopt;
        const QVariant inner = value->value<QDBusVariant>().variant();
        if (!inner.canConvert<QDBusArgument>())
            return std::nullopt;
        const auto argument = inner.value<QDBusArgument>();
        Object result;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> result.service >> path;
        argument.endStructure();
        result.path = path.path();
        return result;
    }

    std::vector<Object> children(const Object& object) {
        const auto value = call(object, accessibleInterface, QStringLiteral("GetChildren"));
        return value ? objects(*value) : std::vector<Object>{};
    }

    std::optional<QString> text(const Object& object) {
        // Offsets 0 and -1 ask for the whole text.
        const auto value =
            call(object, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
        return value ? std::optional(value->toString()) : std::nullopt;
    }

private:
    // The name embeds this object's address, so two Bus objects alive at once never share a
    // connection.
    QString name() const { return QStringLiteral("writer-window-%1").arg(reinterpret_cast<quintptr>(this)); }

    QDBusConnection connection_{QString()};
};

} // namespace

WriterWindow::WriterWindow() = default;

WriterWindow::~WriterWindow() {
    stop();
}

bool WriterWindow::start(int limitMs) {
    if (!profile().isValid()) {
        error_ = "no profile folder";
        return false;
    }
    // The profile folder as a percent-encoded file URL. It is both the UserInstallation value and
    // the needle processWith() looks for in soffice.bin's command line.
    const QByteArray installation = QUrl::fromLocalFile(profile().path()).toEncoded();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The GTK front end speaks AT-SPI (the headless desktop has told the
    // toolkits that accessibility is on); the X11 one does not.
    environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
    // NO_AT_BRIDGE keeps the toolkit's accessibility bridge off, so it is dropped from the
    // inherited environment.
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    process_.setProcessEnvironment(environment);
    // Merged so the failure message below carries everything the launcher printed.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("soffice"),
                   {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                    QStringLiteral("-env:UserInstallation=") + QString::fromUtf8(installation)});
    if (!process_.waitForStarted(limitMs)) {
        error_ = "soffice does not start";
        return false;
    }
    // soffice is a launcher: Writer itself is the soffice.bin with our
    // profile. On a new profile the first one restarts itself at once.
    installation_ = installation;
    if (!eventually(
            [&] {
                // Looked up again on each try, because the first soffice.bin on a new profile
                // restarts. The focus query fails until the new process is on the bus.
                pid_ = processWith(installation_);
                const auto now = pid_ != 0 ? focus() : std::nullopt;
                return now && now->role == QStringLiteral("paragraph");
            },
            limitMs, 100)) {
        error_ = "the document never got the focus: " + process_.readAll();
        return false;
    }
    return true;
}

std::optional<WriterWindow::Focus> WriterWindow::focus() {
    Bus bus;
    const auto app = bus.application(pid_);
    if (!app)
        return std::nullopt;
    const auto focused = bus.matches(*app, ATSPI_STATE_FOCUSED, ATSPI_ROLE_INVALID);
    // The innermost: a toolbar is focused together with its button.
    if (focused.empty())
        return std::nullopt;
    Focus result;
    // The role comes from GetRoleName. parentRole stays empty when the parent cannot be read.
    result.role = bus.roleName(focused.back());
    if (const auto parent = bus.parent(focused.back()))
        result.parentRole = bus.roleName(*parent);
    return result;
}

bool WriterWindow::activate(int limitMs) {
    return eventually(
        [&] {
            // The xdotool exit code is ignored; success is judged by the focused process and
            // AT-SPI. A "root pane" focus means the window is active, but neither the document nor
            // a toolbar has the focus yet.
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(pid_), QStringLiteral("--name"),
                               QStringLiteral("LibreOffice Writer"), QStringLiteral("windowactivate")});
            if (DesktopWindows().focusedProcess() != pid_)
                return false;
            const auto now = focus();
            return now && now->role != QStringLiteral("root pane");
        },
        limitMs, 200);
}

bool WriterWindow::focusToolbar(int limitMs) {
    XTestKeyboard keyboard;
    // F6 goes from the document to the menu bar, then to the toolbars.
    return eventually(
        [&] {
            // Checked before each tap, so the loop stops at the first toolbar button instead of
            // tapping past it.
            const auto now = focus();
            if (now && now->role == QStringLiteral("push button") &&
                now->parentRole == QStringLiteral("tool bar"))
                return true;
            keyboard.tap(f6);
            return false;
        },
        limitMs, 300);
}

bool WriterWindow::focusDocument(int limitMs) {
    XTestKeyboard keyboard;
    return eventually(
        [&] {
            const auto now = focus();
            if (now && now->role == QStringLiteral("paragraph"))
                return true;
            // Each try taps Escape once, leaving a menu or toolbar one step at a time.
            keyboard.tap(XTestKeyboard::escape);
            return false;
        },
        limitMs, 300);
}

std::optional<QString> WriterWindow::text() {
    Bus bus;
    const auto app = bus.application(pid_);
    if (!app)
        return std::nullopt;
    // Takes the first document-text object; its children are the paragraphs. If any paragraph
    // cannot be read, the result is none rather than partial text. For example, paragraphs "a" and
    // "" give "a\n".
    const auto documents = bus.matches(*app, ATSPI_STATE_INVALID, ATSPI_ROLE_DOCUMENT_TEXT);
    if (documents.empty())
        return std::nullopt;
    QStringList paragraphs;
    for (const Object& paragraph : bus.children(documents.front())) {
        const auto text = bus.text(paragraph);
        if (!text)
            return std::nullopt;
        paragraphs << *text;
    }
    return paragraphs.join(QLatin1Char('\n'));
}

void WriterWindow::stop() {
    // Returns at once when the launcher has ended and no Writer pid is known, so a stop() after an
    // earlier one (which zeroed pid_) does nothing.
    if (process_.state() == QProcess::NotRunning && pid_ == 0)
        return;
    // Found again, since the soffice.bin with this profile may have restarted after start() noted
    // it.
    if (!installation_.isEmpty())
        pid_ = processWith(installation_);
    // SIGTERM ends Writer at once; a changed document is not asked about.
    if (pid_ != 0 && ::kill(static_cast<pid_t>(pid_), SIGTERM) == 0 &&
        !eventually([&] { return ::kill(static_cast<pid_t>(pid_), 0) != 0; }, 10000, 50))
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
    // The launcher is reaped next, and killed if it outlasts its own ten seconds.
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    pid_ = 0;
}

} // namespace sagwerk::test
