// The process entry: the microphone self-test, or the application.

#include "engine/AppDelegate.h"
#include "engine/Brand.h"
#include "engine/Controller.h"
#include "engine/GlobalHotkeys.h"
#include "engine/MicSelfTest.h"
#include "engine/QtTranslations.h"
#include "engine/Recorder.h"
#include "engine/Updater.h"
#include "engine/WhisperEngine.h"
#include "platform/Platform.h"
#include "platform/linux/AtspiActionGate.h"
#include "platform/linux/AtspiFocusProbe.h"
#include "platform/linux/CanberraRecordingPlayer.h"
#include "platform/linux/CanberraSoundPlayer.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/LoopbackOwner.h"
#include "platform/linux/PulseAudioBackend.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/SingleInstance.h"
#include "platform/linux/TrayStatusItem.h"
#include "platform/linux/X11FloatingPanels.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "platform/linux/XInputKeyListener.h"
#include "platform/linux/XTestKeySender.h"
#include "stores/DiagLog.h"
#include "stores/HistoryStore.h"
#include "stores/Paths.h"
#include "stores/StatsStore.h"
#include "stores/StoreFiles.h"
#include "stores/SystemLog.h"
#include "windows/MainWindow.h"
#include "windows/WindowAccessibility.h"
#include "windows/panels/DonglePanel.h"
#include "windows/panels/ResultBubble.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using namespace sagwerk;

namespace {

int runSelfTest(int argc, char** argv, const QStringList& devices) {
    QCoreApplication app(argc, argv);
    QtScheduler scheduler;
    PulseAudioBackend audio;
    DesktopPermissions permissions;
    Platform p;
    p.scheduler = &scheduler;
    p.permissions = &permissions;
    p.audio = &audio;
    setPlatform(p);

    Recorder recorder;
    MicSelfTest test(recorder, scheduler, [](int status) { QCoreApplication::exit(status); });
    test.run(devices, permissions.microphone() == MicrophoneAuthorization::Authorized);
    const int status = app.exec();
    DiagLog::flush();
    return status;
}

// SIGTERM, SIGINT and SIGHUP (the terminal or the session going away) end the
// event loop, so the quit path runs as for "Beenden". SIGTERM and SIGHUP are
// what a log-out sends.
bool sessionEnded = false;

void quitOnSignals(QApplication& app) {
    static int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        unsigned char signal = 0;
        if (::read(fds[1], &signal, 1) <= 0)
            return;
        if (signal == SIGTERM || signal == SIGHUP)
            sessionEnded = true;
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = [](int signal) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] auto written = ::write(fds[0], &byte, 1);
    };
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

// When the display goes away (log-out, a lost X connection), Qt and Xlib end
// the process with exit(1) from inside the event loop, past aboutToQuit.
// exit() ends the calling thread's thread-local objects before any static
// one: this one, on the main thread, runs the quit steps there, while
// everything they use still exists, and then ends the process at once. The
// static destructors would run while the sound, speech and writer threads
// still use what they end, and the hot keys' would let go of their keys on
// the dead display, whose error handler calls exit() a second time.
class EndAtExit final {
public:
    void arm(AppDelegate& delegate, QtScheduler& scheduler, SingleInstance& instance) {
        delegate_ = &delegate;
        scheduler_ = &scheduler;
        instance_ = &instance;
        stage_ = Stage::eventLoop;
    }
    // The quit steps have run: an exit() in main's clean-up (a key let go
    // on a display that has just gone) only has the writes finished.
    void eventLoopEnded() { stage_ = Stage::cleanUp; }
    void disarm() { stage_ = Stage::off; }

    ~EndAtExit() {
        if (stage_ == Stage::off)
            return;
        if (stage_ == Stage::eventLoop) {
            instance_->stopServing();
            delegate_->setQuitCause(Controller::QuitCause::sessionEnd);
            delegate_->applicationWillTerminate();
            // A recognition under way returns once the quit has cut its
            // requests.
            scheduler_->waitForBackground();
        }
        // The failed dictation's entry among them.
        StoreFiles::flushWrites();
        DiagLog::flush();
        ::_exit(EXIT_FAILURE);
    }

private:
    enum class Stage { off, eventLoop, cleanUp };
    Stage stage_ = Stage::off;
    AppDelegate* delegate_ = nullptr;
    QtScheduler* scheduler_ = nullptr;
    SingleInstance* instance_ = nullptr;
};

thread_local EndAtExit endAtExit;

// Main's locals end after its return value is taken: their clean-up (the
// hot key grabber's connection among them) is still covered.
struct DisarmLast final {
    ~DisarmLast() { endAtExit.disarm(); }
};

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const auto devices = MicSelfTest::deviceArguments(arguments))
        return runSelfTest(argc, argv, *devices);

    const DisarmLast disarmLast;
    // A second start hands over before it builds anything of the GUI.
    SingleInstance instance;
    switch (instance.begin()) {
    case SingleInstance::Start::handedOver:
        return 0;
    case SingleInstance::Start::elsewhere:
        // A second instance would write the same history and statistics and
        // end the first one's speech server.
        SystemLog::write(QStringLiteral("sag-werk läuft für diesen Benutzer schon auf der Anzeige %1 und "
                                        "startet hier kein zweites Mal. Beende es dort, um es hier zu "
                                        "starten.")
                             .arg(instance.runningDisplay()));
        return 1;
    case SingleInstance::Start::notAnswering:
        SystemLog::write(QStringLiteral("sag-werk: another instance is running but does not answer"));
        return 1;
    case SingleInstance::Start::first:
    case SingleInstance::Start::unavailable:
        break;
    }
    // Recordings of a killed run; never while another instance of the user
    // may be recording into the same folder (one that ran without the lock).
    instance.cleanUpIfAlone([] { Recorder::removeLeftovers(Paths::temporaryDirectory()); });

    // A local of main, never a static: it must end before the exit handlers
    // destroy the Qt caches its clean-up still uses (the icon cache).
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sag-werk"));
    QApplication::setApplicationVersion(Updater::version());
    QApplication::setDesktopFileName(QStringLiteral("sag-werk"));
    // A tray program: closing its windows does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QtTranslations::install();
    installWindowAccessibility();
    AtspiActionGate::install();

    instance.serve();
    // Before the quit's own steps, which may take seconds: a start meanwhile
    // waits for this instance to end instead of for its answer.
    QObject::connect(&app, &QApplication::aboutToQuit, &instance, &SingleInstance::stopServing);
    quitOnSignals(app);
    StoreFiles::setWritesInBackground(true);

    QtScheduler scheduler;
    XInputKeyListener keys;
    X11InputState input(&keys);
    X11HotkeyGrabber hotkeys;
    QtClipboard clipboard;
    QtClipboard selection(QClipboard::Selection);
    AtspiFocusProbe focus;
    XTestKeySender keySender(&focus);
    CanberraSoundPlayer sounds;
    DesktopWorkspace workspace;
    AutostartEntry loginItem;
    DesktopPermissions permissions;
    PulseAudioBackend audio;
    CanberraRecordingPlayer recordings;
    Platform p;
    p.scheduler = &scheduler;
    p.audio = &audio;
    p.recordings = &recordings;
    p.keys = &keys;
    p.input = &input;
    p.hotkeys = &hotkeys;
    p.clipboard = &clipboard;
    p.selection = &selection;
    p.keySender = &keySender;
    p.focus = &focus;
    p.sounds = &sounds;
    p.workspace = &workspace;
    p.loginItem = &loginItem;
    p.permissions = &permissions;
    setPlatform(p);
    X11FloatingPanels floatingPanelHints;
    setFloatingPanels(&floatingPanelHints);

    Controller::Parts parts;
    auto tray = std::make_unique<TrayStatusItem>(&Brand::menuBarImage);
    // A panel that reads the menu over D-Bus shows what it last read: the
    // menu follows the history as it changes, not only when it opens.
    QObject::connect(&HistoryStore::shared(), &HistoryStore::entriesChanged, tray.get(),
                     &TrayStatusItem::refreshMenuSoon);
    parts.statusItem = std::move(tray);
    parts.recorder = std::make_unique<Recorder>();
    WhisperEngine::Options speech;
    speech.peerOwner = std::make_shared<LoopbackOwner>();
    parts.engine = std::make_unique<WhisperEngine>(std::move(speech));
    parts.dongle = std::make_unique<DonglePanel>();
    parts.bubble = std::make_unique<ResultBubble>();
    parts.scheduler = &scheduler;
    parts.windows = &MainWindowController::shared();
    parts.updater = &Updater::shared();
    parts.history = &HistoryStore::shared();
    parts.stats = &StatsStore::shared();
    Controller controller(std::move(parts));
    Controller::setInstance(&controller);

    AppDelegate delegate(controller, MainWindowController::shared());
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     &AppDelegate::applicationShouldHandleReopen);
    QObject::connect(&app, &QApplication::aboutToQuit, &delegate, [&delegate] {
        if (sessionEnded)
            delegate.setQuitCause(Controller::QuitCause::sessionEnd);
        delegate.applicationWillTerminate();
    });
    delegate.applicationDidFinishLaunching();
    endAtExit.arm(delegate, scheduler, instance);
    // Once the start's own work is done, the main window is made ready, so
    // a second start or the tray shows it at once.
    QTimer::singleShot(std::chrono::seconds(1), &app, [] { MainWindowController::shared().prepare(); });

    const int status = app.exec();
    endAtExit.eventLoopEnded();
    // A question to the sound server or the buses may still be under way on
    // a task of its own; it uses the platform's parts, which end with main.
    scheduler.waitForBackground();
    // A dictation's history and statistics may still be on their way to disk.
    StoreFiles::flushWrites();
    DiagLog::flush();
    Controller::setInstance(nullptr);
    // The shared hot keys outlive main: they let go of the grabber while it is there.
    GlobalHotkeys::shared().unregister(GlobalHotkeys::Action::pasteLast);
    GlobalHotkeys::shared().unregister(GlobalHotkeys::Action::cancel);
    return status;
}
