#pragma once

#include "engine/AudioRecorder.h"
#include "engine/EngineError.h"
#include "engine/Recorder.h"
#include "engine/SpeechEngine.h"
#include "platform/KeyListener.h"
#include "platform/Panels.h"
#include "stores/Config.h"
#include "stores/History.h"
#include "stores/Scheduler.h"
#include "stores/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QUuid>

class QMenu;

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace sagwerk {

// The dictation state machine. Everything here runs on the main thread.
class Controller final : public QObject {
    Q_OBJECT

public:
    // The result of one recognition run.
    struct Outcome {
        struct Text {
            QString text;
            QString raw; // the recogniser's cleaned text before smoothing, replacements and snippets
        };
        struct Nothing {};
        std::variant<Text, EngineError, Nothing> value;

        static Outcome text(QString text, QString raw) { return {Text{std::move(text), std::move(raw)}}; }
        static Outcome failed(EngineError error) { return {std::move(error)}; }
        static Outcome nothing() { return {Nothing{}}; }
    };

    // Why the program ends. A dictation it cuts short says so in the history.
    enum class QuitCause { quit, sessionEnd };

    // Blocking; runs on a background thread.
    using Recognizer = std::function<Outcome(const QString& wav, SpeechEngine& engine, const Config& config)>;

    // What the controller owns and talks to. main.cpp wires the real ones,
    // tests the fakes.
    struct Parts {
        std::unique_ptr<StatusItem> statusItem;
        std::unique_ptr<AudioRecorder> recorder;
        std::unique_ptr<SpeechEngine> engine;
        std::unique_ptr<WavePanel> dongle;
        std::unique_ptr<BubblePanel> bubble;
        Scheduler* scheduler = nullptr;
        WindowEntry* windows = nullptr;
        UpdateService* updater = nullptr;
        History* history = nullptr;
        Statistics* stats = nullptr;
        Recognizer recognize; // Controller::recognize when empty
    };

    inline static constexpr Setting<bool> dongleVisibleSetting{"dongleVisible", true};
    inline static constexpr Setting<bool> pasteLastSetting{"pasteLastHotkey", true};
    inline static constexpr Setting<bool> autostartInitializedSetting{"autostartInitialized", false};
    inline static constexpr Setting<bool> setupCompletedSetting{"setupCompleted", false};
    inline static constexpr const char* lastMicrophoneNameKey = "lastMicrophoneName";

    inline static constexpr double tapThreshold = 0.3;
    inline static constexpr double doubleTapWindow = 0.6;
    inline static constexpr float silencePeak = 0.0015f;

    explicit Controller(Parts parts);
    ~Controller() override;

    // The process's one controller, set by main.cpp.
    static Controller* instance();
    static void setInstance(Controller* controller);

    // Start-up, in the order the program relies on.
    void setup();

    DictationState state() const { return state_; }
    bool isLatched() const { return latched_; }
    int recordingID() const { return recordingID_; }
    int runID() const { return runID_; }

    StatusItem& statusItem() { return *statusItem_; }
    AudioRecorder& recorder() { return *recorder_; }
    SpeechEngine& engine() { return *engine_; }
    WavePanel& dongle() { return *dongle_; }
    BubblePanel& bubble() { return *bubble_; }

    // The engine's own steps.
    void setState(DictationState state);
    void startRecording(double soundDelay);
    void finish();
    void complete(int run, const QString& wav, const Outcome& outcome);
    void deliver(const QString& text);
    void flashError(const std::optional<QString>& message);
    void showNote(const QString& note, std::optional<double> duration = std::nullopt, bool showsMic = false);
    void microphoneInUse(const QString& name);
    void cancel();
    // At the program's end, which waits for nothing: what was recorded of a
    // dictation under way goes into the history as a failed dictation with
    // its recording, to be retried there. Draws nothing and lets no key go
    // (the display may be gone); late results change nothing afterwards.
    void keepDictationAtQuit(QuitCause cause);

    // The activation key.
    bool installKeyTap();
    void startKeyTapWithRetry();
    bool keyTapInstalled() const;
    void handleKeyEvent(const KeyEvent& event);
    void triggerChanged(bool pressed, double time);
    void otherKeyPressed();
    bool otherInputDown() const;
    void watchForCombination();

    // Ctrl+Super+V.
    static bool pasteLastEnabled();
    bool updatePasteLastHotkey();
    void pasteLast();

    // For the windows.
    void showDongle(bool visible);
    void setDock(DongleDock dock);
    void restartEngine();
    void retry(const QUuid& id);

    // The status menu, filled anew each time it opens, and its actions.
    void menuNeedsUpdate(QMenu& menu);
    void openWindow();
    void copyEntry(const QString& text);
    void toggleDongle();
    void toggleAutostart();
    void checkForUpdates();
    void enableAutostartOnFirstRun();

    // Clean-up and recognition of one recording (see Recognition.cpp).
    static Outcome recognize(const QString& wav, SpeechEngine& engine, const Config& config);

    // Raises a recording's loudness in place before it is recognised; a
    // failure leaves the file as it was. Tests replace it.
    using Normalizer = void (*)(const QString& wav, float targetPeak, float maxGain);
    inline static Normalizer normalizeRecording = &Recorder::normalize;

    // Whether the program runs from where it was installed; the login item and
    // the updater start only then. Updater::runsFromInstallPrefix unless
    // replaced (tests); an empty function restores it.
    static void setInstallPrefixCheck(std::function<bool()> check);

private:
    struct StartCue;

    void discardRecording();
    void playStartCueIfReady(int recording, const StartCue& cue);
    void warmUpTextPipeline();
    void runRecognition(const QString& wav, const Config& config, std::function<void(Outcome)> done);

    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<AudioRecorder> recorder_;
    // Shared with recognition runs still under way.
    std::shared_ptr<SpeechEngine> engine_;
    std::unique_ptr<WavePanel> dongle_;
    std::unique_ptr<BubblePanel> bubble_;
    Scheduler& scheduler_;
    WindowEntry* windows_;
    UpdateService* updater_;
    History& history_;
    Statistics& stats_;
    Recognizer recognize_;

    DictationState state_ = DictationState::idle;
    bool latched_ = false;
    bool ignoreRelease_ = false;
    bool triggerDown_ = false;
    bool otherKeyDuringPress_ = false;
    double pressStart_ = 0;
    double lastTap_ = 0;
    TimerHandle keyTapRetry_;
    TimerHandle startSound_;
    TimerHandle comboWatch_;
    int recordingID_ = 0;
    int runID_ = 0;
    // Taken at the end of the recording, counted once its text is out.
    std::optional<QString> releaseApplication_;
    // The recording of the recognition under way.
    QString recognizing_;
    bool ended_ = false;

    // Late callbacks hold this weakly: it expires with the controller.
    std::shared_ptr<Controller*> alive_;
};

} // namespace sagwerk
