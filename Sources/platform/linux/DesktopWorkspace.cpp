#include "platform/linux/DesktopWorkspace.h"

#include "platform/AudioCapture.h"
#include "platform/Platform.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/XDisplay.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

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

// The active window's application: the localised name of its desktop entry,
// else its WM_CLASS class name. In the program's own windows (the setup's
// try-out field) it is the program itself.
std::optional<QString> DesktopWorkspace::frontmostApplicationName() const {
    XDisplay x;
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
    if (auto name = DesktopEntries::applicationName(windowClass, executable, DesktopEntries::searchPaths(),
                                                    DesktopEntries::currentLanguages()))
        return name;
    for (qsizetype i = windowClass.size() - 1; i >= 0; --i)
        if (!windowClass.at(i).isEmpty())
            return windowClass.at(i);
    return std::nullopt;
}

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
    // An entry the user switched off in the desktop's settings counts as off.
    const QByteArray content = file.readAll();
    return !content.contains("\nHidden=true") && !content.contains("\nX-GNOME-Autostart-enabled=false");
}

QString AutostartEntry::execLine(const QString& executable) {
    // Quoted as a desktop entry's Exec argument, then escaped as its string value.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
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
            .arg(execLine(QCoreApplication::applicationFilePath()));
    if (file.write(entry.toUtf8()) < 0 || !file.commit())
        return file.errorString();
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

bool DesktopPermissions::accessibilityTrusted() const {
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.a11y.Bus"));
    if (!bus.isValid())
        return false;
    bus.setTimeout(300);
    const QDBusReply<QString> address = bus.call(QStringLiteral("GetAddress"));
    return address.isValid() && !address.value().isEmpty();
}

bool DesktopPermissions::inputMonitoringAvailable() const {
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
    return available;
}

namespace {

// What may open the settings for a pane, in the order tried: the running
// desktop's own settings program, the other desktops' ones, then, for the
// microphone, a sound mixer, which also picks and unmutes the input.
QList<QStringList> settingsCommands(const QString& pane) {
    struct Program {
        QString desktop; // as XDG_CURRENT_DESKTOP names it
        QStringList command;
    };
    const bool microphone = pane == QLatin1String("Privacy_Microphone");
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

bool DesktopPermissions::openPane(const char* pane) {
    for (const QStringList& command : settingsCommands(QString::fromLatin1(pane))) {
        const QString program = QStandardPaths::findExecutable(command.first());
        if (!program.isEmpty() && QProcess::startDetached(program, command.mid(1)))
            return true;
    }
    return false;
}

} // namespace sagwerk
