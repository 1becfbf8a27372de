#include "engine/Controller.h"

#include "engine/DesktopStatus.h"
#include "engine/FocusInspector.h"
#include "engine/GlobalHotkeys.h"
#include "engine/HotkeyStore.h"
#include "engine/Inserter.h"
#include "engine/Permissions.h"
#include "engine/Sounds.h"
#include "engine/TextPipeline.h"
#include "engine/Updater.h"
#include "platform/Clipboard.h"
#include "platform/Hotkey.h"
#include "platform/KeyListener.h"
#include "platform/PermissionProbe.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "stores/Appearance.h"
#include "stores/ConfigStore.h"
#include "stores/DiagLog.h"
#include "stores/SystemLog.h"
#include "stores/Toast.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace sagwerk {

namespace {

constexpr double errorDisplay = 2.0;
constexpr double noteDuration = 5.0;
constexpr double microphoneNoteDuration = 2.5;
constexpr double clipboardTextDuration = 12.0;
constexpr double keyTapRetryInterval = 2.0;
constexpr double combinationPoll = 0.03;
// How often and how long a paste of the last dictation waits for the hand to
// leave Ctrl+Super+V.
constexpr double releasePoll = 0.01;
constexpr double releaseLongestWait = 1.5;
constexpr int escapeKeyCode = 53;
constexpr int vKeyCode = 9;
constexpr int menuTitleLength = 70;

Controller* instance_ = nullptr;
std::function<bool()> installPrefixCheck;

bool runsFromInstallPrefix() {
    return installPrefixCheck ? installPrefixCheck() : Updater::runsFromInstallPrefix();
}

using WeakController = std::weak_ptr<Controller*>;

// The controller behind a weak handle, or null once it is gone.
Controller* lock(const WeakController& weak) {
    auto strong = weak.lock();
    return strong ? *strong : nullptr;
}

void removeFile(const QString& path) {
    QFile::remove(path);
}

// One line, at most 70 user-perceived characters and an ellipsis.
QString menuTitle(const QString& text) {
    QString title = text;
    title.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    title.replace(QLatin1Char('\r'), QLatin1Char(' '));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    int count = 0;
    qsizetype cut = 0;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == menuTitleLength)
            cut = graphemes.position();
        else if (count > menuTitleLength) {
            title = title.left(cut) + QStringLiteral("…");
            break;
        }
    }
    // A lone "&" would turn into a mnemonic.
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return title;
}

} // namespace

// The two conditions of the start cue of one recording.
struct Controller::StartCue {
    bool captureStarted = false;
    bool delayPassed = false;
};

Controller::Controller(Parts parts)
    : statusItem_(std::move(parts.statusItem))
    , recorder_(std::move(parts.recorder))
    , engine_(std::move(parts.engine))
    , dongle_(std::move(parts.dongle))
    , bubble_(std::move(parts.bubble))
    , scheduler_(*parts.scheduler)
    , windows_(parts.windows)
    , updater_(parts.updater)
    , history_(*parts.history)
    , stats_(*parts.stats)
    , recognize_(parts.recognize ? std::move(parts.recognize) : Recognizer(&Controller::recognize))
    , alive_(std::make_shared<Controller*>(this)) {}

Controller::~Controller() {
    keyTapRetry_.cancel();
    startSound_.cancel();
    comboWatch_.cancel();
    if (instance_ == this)
        instance_ = nullptr;
}

Controller* Controller::instance() {
    return instance_;
}

void Controller::setInstance(Controller* controller) {
    instance_ = controller;
}

void Controller::setInstallPrefixCheck(std::function<bool()> check) {
    installPrefixCheck = std::move(check);
}

void Controller::setup() {
    Config::ensureExists();
    Appearance::apply();

    const WeakController weak = alive_;
    statusItem_->setImage(state_);
    dongle_->apply(state_);
    dongle_->setLevelProvider([weak]() -> float {
        auto* self = lock(weak);
        return self ? self->recorder_->level() : 0.0f;
    });
    dongle_->setOnClick([weak] {
        auto* self = lock(weak);
        if (!self)
            return;
        if (self->state_ == DictationState::recording) {
            self->latched_ = false;
            self->finish();
        } else if (self->state_ == DictationState::idle) {
            self->latched_ = true;
            self->startRecording(0);
        }
    });
    recorder_->setOnInterrupted([weak](const QString& message) {
        auto* self = lock(weak);
        if (!self || self->state_ != DictationState::recording)
            return;
        self->latched_ = false;
        self->finish();
        // A recording the file could not take has shown its error already.
        if (!self->recorder_->failure())
            self->showNote(message);
    });
    recorder_->setOnDevice([weak](const QString& name) {
        if (auto* self = lock(weak))
            self->microphoneInUse(name);
    });

    // Shown unless the user hid it; anything but a stored false shows it.
    const auto visible = UserDefaults::standard().object(dongleVisibleSetting.key);
    if (!visible || !visible->is_boolean() || visible->get<bool>())
        dongle_->orderFront();

    engine_->start();
    Permissions::requestOnFirstLaunch();
    if (platform().permissions->microphone() == MicrophoneAuthorization::NotDetermined)
        Permissions::requestMicrophone();
    startKeyTapWithRetry();
    updatePasteLastHotkey();
    enableAutostartOnFirstRun();
    // Only now: the menu shows the key listener, the Wave and the login item,
    // and a D-Bus panel reads the first filling at once.
    statusItem_->setMenuBuilder([weak](QMenu& menu) {
        if (auto* self = lock(weak))
            self->menuNeedsUpdate(menu);
    });
    if (updater_ && runsFromInstallPrefix())
        updater_->start();
    if (!UserDefaults::standard().value(setupCompletedSetting) && windows_)
        windows_->showSetup(false);
}

// MARK: the state machine

void Controller::setState(DictationState state) {
    state_ = state;
    statusItem_->setImage(state);
    dongle_->apply(state);
    auto& hotkeys = GlobalHotkeys::shared();
    if (state == DictationState::recording || state == DictationState::processing) {
        // Escape belongs to us only while a dictation is under way.
        if (!hotkeys.isRegistered(GlobalHotkeys::Action::cancel)) {
            hotkeys.registerHotkey(GlobalHotkeys::Action::cancel, escapeKeyCode, 0,
                                   [weak = WeakController(alive_)] {
                                       if (auto* self = lock(weak))
                                           self->cancel();
                                   });
        }
    } else {
        hotkeys.unregister(GlobalHotkeys::Action::cancel);
    }
}

void Controller::discardRecording() {
    startSound_.cancel();
    recorder_->discard();
    latched_ = false;
    setState(DictationState::idle);
}

void Controller::startRecording(double soundDelay) {
    bubble_->hide();
    setState(DictationState::recording);
    const int recording = ++recordingID_;
    warmUpTextPipeline();

    auto cue = std::make_shared<StartCue>();
    const WeakController weak = alive_;
    recorder_->start([weak, recording, cue](std::optional<EngineError> error) {
        auto* self = lock(weak);
        if (!self || self->recordingID_ != recording)
            return;
        if (error) {
            SystemLog::write(QStringLiteral("sag-werk: Aufnahme fehlgeschlagen: ") + error->printed);
            if (self->state_ == DictationState::recording) {
                self->startSound_.cancel();
                self->flashError(QStringLiteral("Aufnahme fehlgeschlagen: ") + error->message);
            }
            return;
        }
        cue->captureStarted = true;
        self->playStartCueIfReady(recording, *cue);
    });
    startSound_ = scheduler_.after(soundDelay, [weak, recording, cue] {
        auto* self = lock(weak);
        if (!self)
            return;
        cue->delayPassed = true;
        self->playStartCueIfReady(recording, *cue);
    });
    // The clipboard the text's paste will put back is read while the user
    // speaks, so the paste need not wait for its owner.
    Inserter::readAhead();
}

// The cue sounds only once the microphone really captures and the key has
// been held long enough, and never for a recording discarded or turned into
// a shortcut meanwhile.
void Controller::playStartCueIfReady(int recording, const StartCue& cue) {
    if (cue.captureStarted && cue.delayPassed && recordingID_ == recording &&
        state_ == DictationState::recording && !otherKeyDuringPress_)
        Sounds::play(Sounds::Cue::start);
}

// The smoothing model loads while the user speaks.
void Controller::warmUpTextPipeline() {
    TextPipeline::warmUp(ConfigStore::shared().config());
}

void Controller::finish() {
    startSound_.cancel();
    recorder_->stop();
    Sounds::play(Sounds::Cue::stop);
    const float peak = recorder_->peak();
    DiagLog::write(QString::asprintf("Aufnahme beendet: %d Blöcke, Spitzenpegel %.4f", recorder_->buffers(),
                                     static_cast<double>(peak)));
    const QString wav = recorder_->url();

    // Cut short: recognising the rest as if it were all would paste half a
    // dictation. What was kept stays in the history for a retry.
    if (const auto failure = recorder_->failure()) {
        SystemLog::write(QStringLiteral("sag-werk: Aufnahme fehlgeschlagen: ") + failure->printed);
        history_.add(QString(), std::nullopt, failure->message, wav);
        flashError(failure->message +
                   QStringLiteral(" Die Aufnahme liegt im Verlauf, dort kannst du es noch mal versuchen."));
        return;
    }

    if (!(peak > silencePeak)) {
        removeFile(wav);
        setState(DictationState::idle);
        showNote(QStringLiteral("Nichts gehört. Ist das richtige Mikrofon aktiv?"));
        return;
    }

    setState(DictationState::processing);
    // The application the text is for is the one in front now, at the release.
    const Workspace* workspace = platform().workspace;
    releaseApplication_ = workspace ? workspace->frontmostApplicationName() : std::nullopt;
    ConfigStore::shared().reload();
    const Config config = ConfigStore::shared().config();
    const int run = ++runID_;
    recognizing_ = wav;
    runRecognition(wav, config, [weak = WeakController(alive_), run, wav](const Outcome& outcome) {
        if (auto* self = lock(weak))
            self->complete(run, wav, outcome);
    });
}

void Controller::runRecognition(const QString& wav, const Config& config, std::function<void(Outcome)> done) {
    Scheduler& scheduler = scheduler_;
    scheduler.background([&scheduler, recognize = recognize_, engine = engine_, wav, config,
                          done = std::move(done)]() mutable {
        Outcome outcome = recognize(wav, *engine, config);
        scheduler.post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
    });
}

void Controller::complete(int run, const QString& wav, const Outcome& outcome) {
    // The recording went into the history at the quit.
    if (ended_)
        return;
    // Escape or a newer run came in between: only the file goes.
    if (run != runID_ || state_ != DictationState::processing) {
        removeFile(wav);
        return;
    }
    recognizing_.clear();
    setState(DictationState::idle);

    if (const auto* text = std::get_if<Outcome::Text>(&outcome.value)) {
        // Measured before the history moves or deletes the recording.
        const auto seconds = stats_.duration(wav);
        const QDateTime now = QDateTime::currentDateTime();
        // The text goes out first: the bookkeeping is nothing the user waits for.
        deliver(text->text);
        // The history first: the statistics must never count a dictation
        // the history on disk lacks, not even after a kill between the writes.
        history_.add(text->text, text->raw, std::nullopt, wav);
        stats_.record(text->text, seconds, releaseApplication_, now);
    } else if (const auto* error = std::get_if<EngineError>(&outcome.value)) {
        // The history keeps a failed recording, so it can be retried.
        history_.add(QString(), std::nullopt, error->message, wav);
        flashError(error->message +
                   QStringLiteral(" Die Aufnahme liegt im Verlauf, dort kannst du es noch mal versuchen."));
    } else {
        removeFile(wav);
        showNote(QStringLiteral("Nichts erkannt. Sprich bitte etwas lauter."));
    }
}

void Controller::deliver(const QString& text) {
    // A focus that cannot be classified gets the paste all the same.
    if (FocusInspector::check() != FocusInspector::Result::notText) {
        Inserter::paste(text, true);
        return;
    }
    Inserter::putPlainText(text);
    bubble_->show(text, QStringLiteral("Kein Textfeld aktiv, der Text liegt in der Zwischenablage."),
                  dongle_->frame(), dongle_->dock(), clipboardTextDuration, false);
}

void Controller::showNote(const QString& note, std::optional<double> duration, bool showsMic) {
    bubble_->show(std::nullopt, note, dongle_->frame(), dongle_->dock(), duration.value_or(noteDuration),
                  showsMic);
}

void Controller::flashError(const std::optional<QString>& message) {
    latched_ = false;
    setState(DictationState::error);
    if (message)
        showNote(*message);
    scheduler_.after(errorDisplay, [weak = WeakController(alive_)] {
        auto* self = lock(weak);
        if (self && self->state_ == DictationState::error)
            self->setState(DictationState::idle);
    });
}

void Controller::microphoneInUse(const QString& name) {
    if (state_ != DictationState::recording)
        return;
    auto& defaults = UserDefaults::standard();
    if (defaults.get<QString>(lastMicrophoneNameKey) == name)
        return;
    defaults.set(lastMicrophoneNameKey, name.toStdString());
    showNote(name, microphoneNoteDuration, true);
}

void Controller::cancel() {
    if (state_ == DictationState::processing) {
        // The running recognition's result is thrown away when it arrives.
        ++runID_;
        recognizing_.clear();
    } else if (state_ == DictationState::recording) {
        startSound_.cancel();
        recorder_->discard();
        latched_ = false;
    } else {
        return;
    }
    setState(DictationState::idle);
    Sounds::play(Sounds::Cue::cancel);
}

void Controller::keepDictationAtQuit(QuitCause cause) {
    if (ended_)
        return;
    ended_ = true;
    const bool sessionEnds = cause == QuitCause::sessionEnd;
    QString wav;
    QString error;
    if (state_ == DictationState::recording) {
        startSound_.cancel();
        recorder_->stop();
        // Late reports of this recording change nothing.
        ++recordingID_;
        wav = recorder_->url();
        DiagLog::write(QString::asprintf("Aufnahme beim Beenden: %d Blöcke, Spitzenpegel %.4f",
                                         recorder_->buffers(), static_cast<double>(recorder_->peak())));
        if (!(recorder_->peak() > silencePeak)) {
            removeFile(wav);
            wav.clear();
        }
        error = sessionEnds
                    ? QStringLiteral("Die Aufnahme wurde durch das Ende der Sitzung unterbrochen.")
                    : QStringLiteral("Die Aufnahme wurde durch das Beenden von sag-werk unterbrochen.");
    } else if (state_ == DictationState::processing) {
        // A logout must not wait seconds for the speech server: its result
        // is dropped, and the requests are cut right after this.
        ++runID_;
        wav = std::exchange(recognizing_, QString());
        error = sessionEnds
                    ? QStringLiteral("Die Erkennung wurde durch das Ende der Sitzung unterbrochen.")
                    : QStringLiteral("Die Erkennung wurde durch das Beenden von sag-werk unterbrochen.");
    } else {
        return;
    }
    latched_ = false;
    // Not through setState: nothing is drawn or ungrabbed any more.
    state_ = DictationState::idle;
    if (wav.isEmpty())
        return;
    // Moved out of the temporary folder, whose leftovers the next start removes.
    history_.add(QString(), std::nullopt, error, wav);
}

// MARK: the activation key

bool Controller::installKeyTap() {
    KeyListener* keys = platform().keys;
    if (!keys)
        return false;
    return keys->install([weak = WeakController(alive_)](const KeyEvent& event) {
        if (auto* self = lock(weak))
            self->handleKeyEvent(event);
    });
}

void Controller::startKeyTapWithRetry() {
    if (installKeyTap())
        return;
    setState(DictationState::error);
    keyTapRetry_.cancel();
    // The permission can be granted while the program runs.
    keyTapRetry_ = scheduler_.every(keyTapRetryInterval, [weak = WeakController(alive_)] {
        auto* self = lock(weak);
        if (!self || !self->installKeyTap())
            return;
        self->keyTapRetry_.cancel();
        self->keyTapRetry_ = {};
        self->setState(DictationState::idle);
    });
}

bool Controller::keyTapInstalled() const {
    return platform().keys && platform().keys->isInstalled();
}

// Decides on the event at once (the activation key may change any moment)
// and hands the decision to the main queue.
void Controller::handleKeyEvent(const KeyEvent& event) {
    const std::int64_t trigger = HotkeyStore::shared().keyCode();
    const WeakController weak = alive_;
    const auto changed = [&](bool pressed) {
        // Decided now: by the time the queued call runs, the key recorder may
        // have taken this very press and stopped listening.
        if (!HotkeyStore::shared().reachesGestures(event.keyCode, pressed, event.time))
            return;
        scheduler_.post([weak, pressed, time = event.time] {
            if (auto* self = lock(weak))
                self->triggerChanged(pressed, time);
        });
    };
    const auto other = [&] {
        scheduler_.post([weak] {
            if (auto* self = lock(weak))
                self->otherKeyPressed();
        });
    };

    switch (event.type) {
    case KeyEvent::Type::KeyDown:
        if (event.keyCode == trigger && Hotkey::isFunctionKey(trigger)) {
            if (!event.isRepeat)
                changed(true);
        } else {
            other();
        }
        break;
    case KeyEvent::Type::KeyUp:
        if (event.keyCode == trigger && Hotkey::isFunctionKey(trigger))
            changed(false);
        break;
    case KeyEvent::Type::FlagsChanged: {
        const auto& modifiers = Hotkey::modifiers();
        const auto it = modifiers.find(event.keyCode);
        if (it == modifiers.end())
            break;
        const bool down = (event.flags & it->second.mask) != 0;
        if (event.keyCode == trigger)
            changed(down);
        else if (down)
            other();
        break;
    }
    }
}

void Controller::triggerChanged(bool pressed, double time) {
    if (HotkeyStore::shared().isCapturing())
        return;
    triggerDown_ = pressed;

    if (pressed) {
        otherKeyDuringPress_ = false;
        // A modifier pressed while something else is held is a shortcut.
        const bool modifier = Hotkey::isModifier(HotkeyStore::shared().keyCode());
        const bool shortcut = modifier && otherInputDown();
        // Its release would reach the focused application as a lone tap,
        // which opens Firefox's menu bar on Alt or a launcher on Super: a key
        // nobody acts upon while it is down makes it a chord.
        if (modifier && !shortcut && platform().keySender)
            platform().keySender->sendNeutralKey();
        if (state_ == DictationState::idle) {
            if (shortcut) {
                otherKeyDuringPress_ = true;
                return;
            }
            pressStart_ = time;
            startRecording(tapThreshold);
            watchForCombination();
        } else if (state_ == DictationState::recording && latched_) {
            // This press ends a hands-free dictation; its release is swallowed.
            latched_ = false;
            ignoreRelease_ = true;
            finish();
        }
        return;
    }

    if (ignoreRelease_) {
        ignoreRelease_ = false;
        return;
    }
    if (state_ != DictationState::recording || latched_)
        return;
    if (otherKeyDuringPress_) {
        discardRecording();
        return;
    }
    if (time - pressStart_ < tapThreshold) {
        if (time - lastTap_ < doubleTapWindow) {
            latched_ = true;
            lastTap_ = 0;
        } else {
            discardRecording();
            lastTap_ = time;
        }
        return;
    }
    finish();
}

void Controller::otherKeyPressed() {
    // A function activation key never forms a shortcut.
    if (!triggerDown_ || !Hotkey::isModifier(HotkeyStore::shared().keyCode()))
        return;
    otherKeyDuringPress_ = true;
    if (state_ == DictationState::recording && !latched_)
        discardRecording();
}

bool Controller::otherInputDown() const {
    const InputState* input = platform().input;
    return input && input->otherInputDown(HotkeyStore::shared().keyCode());
}

// Mouse buttons reach the gestures only through this poll and the test at
// the press: the key listener sees no mouse.
void Controller::watchForCombination() {
    comboWatch_.cancel();
    if (!Hotkey::isModifier(HotkeyStore::shared().keyCode()))
        return;
    auto own = std::make_shared<TimerHandle>();
    *own = scheduler_.every(combinationPoll, [weak = WeakController(alive_), own] {
        auto* self = lock(weak);
        if (!self || !(self->triggerDown_ && self->state_ == DictationState::recording && !self->latched_)) {
            own->cancel();
            return;
        }
        if (self->otherInputDown())
            self->otherKeyPressed();
    });
    comboWatch_ = *own;
}

// MARK: paste-last

bool Controller::pasteLastEnabled() {
    return UserDefaults::standard().value(pasteLastSetting);
}

bool Controller::updatePasteLastHotkey() {
    auto& hotkeys = GlobalHotkeys::shared();
    if (!pasteLastEnabled()) {
        hotkeys.unregister(GlobalHotkeys::Action::pasteLast);
        return true;
    }
    return hotkeys.registerHotkey(GlobalHotkeys::Action::pasteLast, vKeyCode,
                                  GlobalHotkeys::command | GlobalHotkeys::control,
                                  [weak = WeakController(alive_)] {
                                      if (auto* self = lock(weak))
                                          self->pasteLast();
                                  });
}

// No focus test, no statistics, no history entry: the text is simply pasted
// again. The combination fires on its press, while the hand still holds it:
// the paste's own V would be dropped while the user's V is down, and a held
// Super would turn it into another shortcut. So it goes out once every key of
// the combination is up, or after the longest wait anyway.
void Controller::pasteLast() {
    const auto text = history_.lastText();
    if (!text) {
        platform().keySender->beep();
        return;
    }
    Inserter::readAhead();
    const double giveUp = scheduler_.now() + releaseLongestWait;
    auto poll = std::make_shared<TimerHandle>();
    auto pasteOnceLetGo = [weak = WeakController(alive_), poll, giveUp, text = *text] {
        auto* self = lock(weak);
        if (!self) {
            poll->cancel();
            return true;
        }
        // A hair's grace for the clock's rounding at the deadline.
        if (self->scheduler_.now() < giveUp - 1e-6 &&
            GlobalHotkeys::shared().isHeld(GlobalHotkeys::Action::pasteLast))
            return false;
        poll->cancel();
        Inserter::paste(text, true);
        return true;
    };
    if (!pasteOnceLetGo())
        *poll = scheduler_.every(releasePoll, [pasteOnceLetGo] { pasteOnceLetGo(); });
}

// MARK: for the windows

void Controller::showDongle(bool visible) {
    UserDefaults::standard().set(dongleVisibleSetting.key, visible);
    if (visible)
        dongle_->orderFront();
    else
        dongle_->orderOut();
}

void Controller::setDock(DongleDock dock) {
    bubble_->hide();
    dongle_->setDock(dock);
}

void Controller::restartEngine() {
    engine_->restart();
}

void Controller::retry(const QUuid& id) {
    const auto& entries = history_.entries();
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == id; });
    if (found == entries.end())
        return;
    const auto audio = history_.audioURL(*found);
    if (!audio || history_.busy().count(id) != 0)
        return;
    // Only an entry that had failed takes a new error; a good text is kept.
    const bool hadError = found->error.has_value();
    history_.setBusy(id, true);

    ConfigStore::shared().reload();
    const Config config = ConfigStore::shared().config();
    runRecognition(*audio, config, [weak = WeakController(alive_), id, hadError](const Outcome& outcome) {
        auto* self = lock(weak);
        if (!self)
            return;
        History& history = self->history_;
        history.setBusy(id, false);
        if (const auto* text = std::get_if<Outcome::Text>(&outcome.value)) {
            history.update(id, text->text, text->raw, std::nullopt);
            Toast::shared().show(QStringLiteral("Neu erkannt"), false);
        } else if (const auto* error = std::get_if<EngineError>(&outcome.value)) {
            if (hadError)
                history.update(id, QString(), std::nullopt, error->message);
            Toast::shared().show(error->message, true);
        } else {
            if (hadError)
                history.update(id, QString(), std::nullopt, QStringLiteral("Nichts erkannt."));
            Toast::shared().show(QStringLiteral("Nichts erkannt"), true);
        }
    });
}

// MARK: the status menu

void Controller::menuNeedsUpdate(QMenu& menu) {
    // The submenu of the last opening goes with its items.
    for (QMenu* old : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    menu.clear();

    // The latest answers, and a question for the next opening.
    const bool granted = Permissions::allGranted();
    DesktopStatus::shared().refresh();
    if (!granted || !keyTapInstalled()) {
        connect(menu.addAction(QStringLiteral("Berechtigungen fehlen: Einstellungen öffnen")),
                &QAction::triggered, this, &Controller::openWindow);
        menu.addSeparator();
    }
    connect(menu.addAction(QStringLiteral("sag-werk öffnen")), &QAction::triggered, this,
            &Controller::openWindow);

    auto* recent = new QMenu(QStringLiteral("Letzte Diktate"), &menu);
    recent->setToolTipsVisible(true);
    for (const HistoryEntry& entry : history_.entries()) {
        if (entry.error) {
            connect(recent->addAction(QStringLiteral("Nicht erkannt: im Verlauf wiederholen")),
                    &QAction::triggered, this, &Controller::openWindow);
            continue;
        }
        QAction* item = recent->addAction(menuTitle(entry.text));
        item->setData(entry.text);
        item->setToolTip(QStringLiteral("Klicken zum Kopieren"));
        connect(item, &QAction::triggered, this, [this, text = entry.text] { copyEntry(text); });
    }
    if (history_.entries().empty())
        recent->addAction(QStringLiteral("Noch nichts diktiert"))->setEnabled(false);
    menu.addMenu(recent);

    menu.addSeparator();
    QAction* wave = menu.addAction(QStringLiteral("Wave anzeigen"));
    wave->setCheckable(true);
    wave->setChecked(dongle_->isVisible());
    connect(wave, &QAction::triggered, this, &Controller::toggleDongle);

    QAction* login = menu.addAction(QStringLiteral("Beim Login starten"));
    login->setCheckable(true);
    login->setChecked(platform().loginItem && platform().loginItem->isEnabled());
    connect(login, &QAction::triggered, this, &Controller::toggleAutostart);

    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Nach Updates suchen …")), &QAction::triggered, this,
            &Controller::checkForUpdates);
    QAction* quit = menu.addAction(QStringLiteral("Beenden"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit);
}

void Controller::openWindow() {
    if (windows_)
        windows_->showMainWindow();
}

void Controller::copyEntry(const QString& text) {
    Inserter::putPlainText(text);
}

void Controller::toggleDongle() {
    showDongle(!dongle_->isVisible());
}

void Controller::toggleAutostart() {
    LoginItem* login = platform().loginItem;
    const QString failure = login->isEnabled() ? login->disable() : login->enable();
    if (!failure.isEmpty())
        SystemLog::write(QStringLiteral("sag-werk: Autostart-Änderung fehlgeschlagen: ") + failure);
}

void Controller::checkForUpdates() {
    if (updater_)
        updater_->checkForUpdates();
}

// Once per installation, and only once the program runs from where it was
// installed: a start from the build tree stores nothing.
void Controller::enableAutostartOnFirstRun() {
    auto& defaults = UserDefaults::standard();
    if (defaults.value(autostartInitializedSetting) || !runsFromInstallPrefix())
        return;
    defaults.set(autostartInitializedSetting.key, true);
    platform().loginItem->enable();
}

} // namespace sagwerk
