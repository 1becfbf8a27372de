#include "platform/linux/DesktopWorkspace.h"

#include "platform/AudioCapture.h"
#include "platform/Platform.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/InstanceSocket.h"
#include "platform/linux/XDisplay.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace sagwerk {

bool DesktopWorkspace::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void DesktopWorkspace::revealFile(const QString& path) {
    QDBusInterface fileManager(QStringLiteral("org.freedesktop.FileManager1"),
                               QStringLiteral("/org/freedesktop/FileManager1"),
                               QStringLiteral("org.freedesktop.FileManager1"));
    if (fileManager.isValid()) {
        const QDBusMessage reply = fileManager.call(
            QStringLiteral("ShowItems"), QStringList{QUrl::fromLocalFile(path).toString()}, QString());
        if (reply.type() != QDBusMessage::ErrorMessage)
            return;
    }
    // No file manager on the bus: open the folder instead.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

DesktopWorkspace::DesktopWorkspace()
    : entries_(std::make_unique<DesktopEntries::WatchedIndex>()) {}

DesktopWorkspace::~DesktopWorkspace() = default;

// The active window's application: the localised name of its desktop entry,
// else its WM_CLASS class name. In the program's own windows (the setup's
// try-out field) it is the program itself.
std::optional<QString> DesktopWorkspace::frontmostApplicationName() const {
    if (!display_ || !*display_)
        display_ = std::make_unique<XDisplay>();
    const XDisplay& x = *display_;
    if (!x)
        return std::nullopt;
    const unsigned long window = x.activeWindow();
    if (window == 0)
        return std::nullopt;
    const std::optional<qint64> pid = x.processOf(window);
    if (pid && *pid == QCoreApplication::applicationPid())
        return QGuiApplication::applicationDisplayName();
    const QStringList windowClass = x.classOf(window);
    QString executable;
    if (pid && *pid > 0)
        executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(*pid)).symLinkTarget();
    if (auto name = entries_->applicationName(windowClass, executable))
        return name;
    for (qsizetype i = windowClass.size() - 1; i >= 0; --i)
        if (!windowClass.at(i).isEmpty())
            return windowClass.at(i);
    return std::nullopt;
}

namespace {

// Where a program path cannot stand first in Exec (see execLine).
const QString envProgram = QStringLiteral("/usr/bin/env");

// A string value with the desktop-entry escapes undone.
std::optional<QString> unescapeValue(const QString& value) {
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\')) {
            result += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case 's':
            result += QLatin1Char(' ');
            break;
        case 'n':
            result += QLatin1Char('\n');
            break;
        case 't':
            result += QLatin1Char('\t');
            break;
        case 'r':
            result += QLatin1Char('\r');
            break;
        case '\\':
            result += QLatin1Char('\\');
            break;
        default:
            return std::nullopt;
        }
    }
    return result;
}

// The keys of the [Desktop Entry] group with their values as written.
QHash<QString, QString> desktopEntryKeys(const QString& text) {
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

bool sameFile(const QString& a, const QString& b) {
    struct stat first {
    }, second{};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

// The entry program beside us, which hands a start over while we run.
AutostartEntry::AutostartEntry(QString executable)
    : executable_(executable.isEmpty() ? QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                             QLatin1String(InstanceSocket::entryProgramName)
                                       : std::move(executable)) {}

QString AutostartEntry::path() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.startsWith(QLatin1Char('/')))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/sag-werk.desktop");
}

bool AutostartEntry::isEnabled() const {
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QHash<QString, QString> keys = desktopEntryKeys(QString::fromUtf8(file.readAll()));
    // An entry the user switched off in the desktop's settings counts as off.
    if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true") ||
        keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false"))
        return false;
    std::optional<QStringList> arguments = execArguments(keys.value(QStringLiteral("Exec")));
    if (arguments && !arguments->isEmpty() && arguments->front() == envProgram)
        arguments->removeFirst();
    return arguments && !arguments->isEmpty() && sameFile(arguments->front(), executable_);
}

QString AutostartEntry::execLine(const QString& executable) {
    // Quoted as a desktop entry's Exec argument, percent signs doubled as
    // field codes want, then escaped as its string value.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // GLib looks for the first word as a program before it turns %% into %,
    // and so refuses the whole entry; env takes the path as its argument.
    if (executable.contains(QLatin1Char('%')))
        return envProgram + QLatin1Char(' ') + quoted;
    return quoted;
}

std::optional<QStringList> AutostartEntry::execArguments(const QString& value) {
    const std::optional<QString> exec = unescapeValue(value);
    if (!exec)
        return std::nullopt;
    static const QString fieldCodes = QStringLiteral("fFuUdDnNickvm");
    QStringList arguments;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < exec->size(); ++i) {
        const QChar c = exec->at(i);
        const QChar next = i + 1 < exec->size() ? exec->at(i + 1) : QChar();
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                arguments << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('%')) {
            if (next == QLatin1Char('%'))
                word += QLatin1Char('%');
            else if (next.isNull() || !fieldCodes.contains(next))
                return std::nullopt;
            inWord = inWord || next == QLatin1Char('%');
            ++i;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            for (++i;; ++i) {
                if (i >= exec->size())
                    return std::nullopt; // unterminated
                const QChar q = exec->at(i);
                const QChar after = i + 1 < exec->size() ? exec->at(i + 1) : QChar();
                if (q == QLatin1Char('"'))
                    break;
                if (q == QLatin1Char('\\') && QStringLiteral("\"`$\\").contains(after)) {
                    word += after;
                    ++i;
                } else if (q == QLatin1Char('%')) {
                    if (after != QLatin1Char('%'))
                        return std::nullopt; // no field codes inside quotes
                    word += QLatin1Char('%');
                    ++i;
                } else {
                    word += q;
                }
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        arguments << word;
    return arguments;
}

QString AutostartEntry::enable() {
    if (!QDir().mkpath(QFileInfo(path()).absolutePath()))
        return QStringLiteral("Ordner für den Autostart nicht anlegbar");
    // Written whole or not at all: a half-written entry would start nothing.
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QString entry =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=sag-werk\n"
                       "Comment=Diktieren per Taste\nExec=%1\nX-GNOME-Autostart-enabled=true\n")
            .arg(execLine(executable_));
    if (file.write(entry.toUtf8()) < 0 || !file.commit())
        return file.errorString();
    // Read back as the desktop will: an entry that would not start this
    // program (a path the file cannot hold) is no entry at all.
    if (!isEnabled()) {
        QFile::remove(path());
        return QStringLiteral("Eintrag startet %1 nicht").arg(executable_);
    }
    return {};
}

QString AutostartEntry::disable() {
    QFile file(path());
    if (file.exists() && !file.remove())
        return file.errorString();
    return {};
}

MicrophoneAuthorization DesktopPermissions::microphone() const {
    AudioBackend* audio = platform().audio;
    return audio && !audio->inputs().empty() ? MicrophoneAuthorization::Authorized
                                             : MicrophoneAuthorization::Denied;
}

// A plain call: a QDBusInterface would first ask the bus for the object's
// description, one more round trip each time.
bool DesktopPermissions::accessibilityTrusted() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = bus.call(call, QDBus::Block, 300);
    return address.isValid() && !address.value().isEmpty();
}

void DesktopPermissions::setOnChange(std::function<void()> changed) {
    onChange_ = std::move(changed);
    if (!onChange_ || busWatcher_)
        return;
    // Made once: the bus tells when the accessibility bus comes or goes.
    busWatcher_ = std::make_unique<QDBusServiceWatcher>(
        QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus(),
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(busWatcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, busWatcher_.get(), [this] {
        if (onChange_)
            onChange_();
    });
}

DesktopPermissions::DesktopPermissions() = default;

DesktopPermissions::~DesktopPermissions() = default;

// The display's extensions do not change while it runs: asked once.
bool DesktopPermissions::inputMonitoringAvailable() const {
    const std::lock_guard lock(displayLock_);
    if (inputMonitoring_)
        return *inputMonitoring_;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int opcode = 0, event = 0, error = 0;
    bool available = XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    if (available) {
        int major = 2, minor = 2;
        available = XIQueryVersion(display, &major, &minor) == Success && (major > 2 || minor >= 2);
    }
    XCloseDisplay(display);
    inputMonitoring_ = available;
    return available;
}

namespace {

// What may open the settings for a pane, in the order tried: the running
// desktop's own settings program, the other desktops' ones, then, for the
// microphone, a sound mixer, which also picks and unmutes the input.
QList<QStringList> settingsCommands(PermissionPane pane) {
    struct Program {
        QString desktop; // as XDG_CURRENT_DESKTOP names it
        QStringList command;
    };
    const bool microphone = pane == PermissionPane::microphone;
    std::vector<Program> programs;
    if (microphone)
        programs = {
            {QStringLiteral("GNOME"), {QStringLiteral("gnome-control-center"), QStringLiteral("sound")}},
            {QStringLiteral("KDE"), {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")}},
            {QStringLiteral("X-Cinnamon"), {QStringLiteral("cinnamon-settings"), QStringLiteral("sound")}},
            {QStringLiteral("MATE"), {QStringLiteral("mate-volume-control")}}};
    else
        programs = {{QStringLiteral("GNOME"),
                     {QStringLiteral("gnome-control-center"), QStringLiteral("universal-access")}},
                    {QStringLiteral("KDE"), {QStringLiteral("systemsettings"), QStringLiteral("kcm_access")}},
                    {QStringLiteral("X-Cinnamon"),
                     {QStringLiteral("cinnamon-settings"), QStringLiteral("universal-access")}},
                    {QStringLiteral("MATE"), {QStringLiteral("mate-at-properties")}}};
    const QStringList current =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    std::stable_partition(programs.begin(), programs.end(), [&](const Program& program) {
        return current.contains(program.desktop, Qt::CaseInsensitive);
    });
    QList<QStringList> commands;
    for (const Program& program : programs)
        commands << program.command;
    if (microphone)
        commands << QStringList{QStringLiteral("pavucontrol"), QStringLiteral("--tab=4")}
                 << QStringList{QStringLiteral("pavucontrol-qt")};
    return commands;
}

} // namespace

bool DesktopPermissions::openPane(PermissionPane pane) {
    for (const QStringList& command : settingsCommands(pane)) {
        const QString program = QStandardPaths::findExecutable(command.first());
        if (!program.isEmpty() && QProcess::startDetached(program, command.mid(1)))
            return true;
    }
    return false;
}

} // namespace sagwerk
