/*
 * Unit tests for the dictation controller, driven through ControllerFixture's fakes in virtual
 * time. Each test pokes the Wave, the activation key, the recorder's completion callbacks or the
 * controller's public methods, then reads what the fakes recorded: status images, grabbed hotkeys,
 * played cues, bubble notes, history and statistics entries and pasted text. Recognition never
 * runs on its own. A test queues it by finishing a recording and resolves it with
 * clock().runBackground(), which answers with the fixture's `outcome`. Parameterised suites run
 * one body over rows of start and end gestures, peak levels, quit causes, focus situations and
 * retry outcomes. Every suite derives from RunningController, so setup() has already run.
 */
#include "unit/ControllerFixture.h"

#include "stores/DiagLog.h"
#include "stores/Toast.h"

#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The start cue. The tests expect it once capture runs and, for a key press, only once the start
// delay has passed as well.
const QString tink = QStringLiteral("Tink");
// The cue played when a recording ends and recognition begins.
const QString pop = QStringLiteral("Pop");
// The cancel cue that Escape plays when it drops a recording or a running recognition.
const QString bottle = QStringLiteral("Bottle");
// Names parameterised rows after their `name`.
struct RowName {
    // gtest calls this for each instantiated row and appends the returned string to the test's
    // name, so each row's `name` must be unique and made of letters, digits or underscores.
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Appended to a failed recognition's message in the bubble, since the failed recording is still
// kept as a history entry.
const QString retryHint =
    QStringLiteral(" Die Aufnahme liegt im Verlauf, dort kannst du es noch mal versuchen.");

using ControllerTest = RunningController;

// Each row sets a state and checks that the status item and the Wave both drew it last. It also
// checks that the key pressEscape() sends is grabbed only while recording or processing, so idle
// and error leave that key to other applications.
TEST_F(ControllerTest, StateIsDrawnAndEscapeIsOursOnlyWhileADictationRuns) {
    struct Row {
        DictationState state;
        bool escapeGrabbed;
    };
    for (const Row& row : {Row{DictationState::recording, true}, Row{DictationState::processing, true},
                           Row{DictationState::error, false}, Row{DictationState::idle, false}}) {
        controller->setState(row.state);
        EXPECT_EQ(status->images.back(), row.state);
        EXPECT_EQ(wave->applied.back(), row.state);
        // The streamed state number names the failing row in the failure message.
        EXPECT_EQ(fakes->hotkeys.holds(53, 0), row.escapeGrabbed) << static_cast<int>(row.state);
    }
}

// Going from recording straight to processing must keep the existing Escape grab rather than
// release it and grab it again, so nothing is released and the grab count stays at two.
TEST_F(ControllerTest, RecordingThenProcessingKeepsTheOneEscapeRegistration) {
    controller->setState(DictationState::recording);
    controller->setState(DictationState::processing);
    EXPECT_EQ(fakes->hotkeys.grabs.size(), 2u); // Ctrl+Super+V and Escape
    EXPECT_THAT(fakes->hotkeys.released, IsEmpty());
}

// showNote puts a bubble up first, so that the click's hiding of it can be counted.
TEST_F(ControllerTest, WaveClickStartsAHandsFreeRecording) {
    controller->showNote(QStringLiteral("alt"));
    wave->click();
    EXPECT_EQ(controller->state(), DictationState::recording);
    EXPECT_TRUE(controller->isLatched());
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(bubble->hides, 1);
    // The first recording of a fresh controller gets id 1.
    EXPECT_EQ(controller->recordingID(), 1);
}

// Both busy states ignore the Wave: no start, no stop and no change of state.
TEST_F(ControllerTest, WaveClickDoesNothingWhileProcessingOrInError) {
    for (auto state : {DictationState::processing, DictationState::error}) {
        controller->setState(state);
        wave->click();
        EXPECT_EQ(controller->state(), state);
        EXPECT_EQ(recorder->starts, 0);
        EXPECT_EQ(recorder->stops, 0);
    }
}

// One way to start and one way to end a recording. The test body runs `start`, completes capture,
// then runs `end`.
struct FinishRow {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const FinishRow& row, std::ostream* os) { *os << row.name; }
    std::function<void(RunningController&)> start;
    std::function<void(RunningController&)> end;
};

class FinishTest : public RunningController, public ::testing::WithParamInterface<FinishRow> {};

// Whatever the ending gesture, the controller stops the recorder once, drops the hands-free latch,
// plays the end cue and queues exactly one recognition task. That task stays pending because this
// test never runs the background.
TEST_P(FinishTest, EndsTheRecordingAndStartsRecognition) {
    GetParam().start(*this);
    recorder->completeStart();
    GetParam().end(*this);
    EXPECT_EQ(controller->state(), DictationState::processing);
    EXPECT_FALSE(controller->isLatched());
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(cues().back(), pop);
    EXPECT_EQ(clock().pendingBackground(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Controller, FinishTest,
    ::testing::Values(FinishRow{"ReleaseAfterHolding", [](RunningController& c) { c.activationKey(true); },
                                [](RunningController& c) {
                                    // The key is released after being held for half a second, and
                                    // that release must end the recording.
                                    c.clock().advance(0.5);
                                    c.activationKey(false);
                                }},
                      FinishRow{"PressWhileHandsFree", [](RunningController& c) { c.wave->click(); },
                                [](RunningController& c) { c.activationKey(true); }},
                      FinishRow{"WaveClick", [](RunningController& c) { c.wave->click(); },
                                [](RunningController& c) { c.wave->click(); }},
                      FinishRow{
                          "MicrophoneGone", [](RunningController& c) { c.wave->click(); },
                          [](RunningController& c) { c.recorder->onInterrupted(QStringLiteral("weg")); }}),
    RowName());

// A microphone lost mid-recording ends the recording like a click, then shows the recorder's own
// message for 5 s.
TEST_F(ControllerTest, InterruptionShowsTheRecordersMessageAfterFinishing) {
    const QString message = QStringLiteral("Das Mikrofon ist nicht mehr da, die Aufnahme wurde beendet.");
    startByClick();
    recorder->onInterrupted(message);
    ASSERT_NE(bubble->last(), nullptr);
    EXPECT_EQ(bubble->last()->note, message);
    EXPECT_EQ(bubble->last()->duration, 5.0);

    // Outside a recording the recorder's report changes nothing.
    bubble->shown.clear();
    // A second report after the recording has ended does not stop the recorder again, so the stop
    // count stays at the one from the first report.
    recorder->onInterrupted(message);
    EXPECT_THAT(bubble->shown, IsEmpty());
    EXPECT_EQ(recorder->stops, 1);
}

// Parameter: the recording's peak level.
class SilenceTest : public RunningController, public ::testing::WithParamInterface<float> {};

// The threshold is inclusive: 0.0 and 0.0015 count as silence, 0.0016 does not. A silent recording
// has its file deleted, returns to idle without queuing recognition and shows a 5 s note. A louder
// one goes on to processing.
TEST_P(SilenceTest, APeakUpToTheThresholdIsSilence) {
    const bool silence = GetParam() <= 0.0015f;
    recorder->peakValue = GetParam();
    startByClick();
    wave->click();
    EXPECT_EQ(QFile::exists(recorder->urlValue), !silence);
    if (!silence) {
        EXPECT_EQ(controller->state(), DictationState::processing);
        return;
    }
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_EQ(clock().pendingBackground(), 0u);
    ASSERT_NE(bubble->last(), nullptr);
    EXPECT_EQ(bubble->last()->note, QStringLiteral("Nichts gehört. Ist das richtige Mikrofon aktiv?"));
    EXPECT_EQ(bubble->last()->duration, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Controller, SilenceTest, ::testing::Values(0.0f, 0.0015f, 0.0016f));

// Finishing writes a diagnostics line with the recorder's buffer count and its peak, and flush()
// forces it to disk before the file is read. The peak prints with four decimals, so 0.25 appears
// as 0.2500.
TEST_F(ControllerTest, FinishLogsBlocksAndPeak) {
    recorder->buffersValue = 123;
    recorder->peakValue = 0.25f;
    startByClick();
    wave->click();
    DiagLog::flush();
    QFile log(DiagLog::url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_THAT(QString::fromUtf8(log.readAll()).toStdString(),
                ::testing::HasSubstr("Aufnahme beendet: 123 Blöcke, Spitzenpegel 0.2500"));
}

// The fake statistics' hooks check the order from inside the controller's calls. The duration is
// read from the recording's path before any history entry exists, and the record is written only
// once the history holds exactly one entry.
TEST_F(ControllerTest, RecognisedTextIsCountedKeptAndPasted) {
    fakes->workspace.frontmost = QStringLiteral("Texteditor");
    stats.onDuration = [this](const QString& path) {
        // Before the history moves the recording away.
        EXPECT_THAT(history.added, IsEmpty());
        EXPECT_EQ(path, recorder->urlValue);
    };
    // The history's write goes first: a kill between the two leaves the
    // statistics behind it, never ahead.
    stats.onRecord = [this] { EXPECT_EQ(history.added.size(), 1u); };
    startByClick();
    finishAndRecognize();

    EXPECT_EQ(controller->state(), DictationState::idle);
    ASSERT_EQ(stats.recorded.size(), 1u);
    EXPECT_EQ(stats.recorded[0].text, QStringLiteral("Hallo Welt."));
    EXPECT_EQ(stats.recorded[0].seconds, 2.5);
    EXPECT_EQ(stats.recorded[0].app, QStringLiteral("Texteditor"));
    ASSERT_EQ(history.added.size(), 1u);
    EXPECT_EQ(history.added[0].text, QStringLiteral("Hallo Welt."));
    EXPECT_EQ(history.added[0].raw, QStringLiteral("hallo welt"));
    EXPECT_EQ(history.added[0].error, std::nullopt);
    EXPECT_EQ(history.added[0].audio, recorder->urlValue);
    EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Hallo Welt.")));
    // After a successful dictation the Escape grab is released again.
    EXPECT_FALSE(fakes->hotkeys.holds(53, 0));
}

// A failed recognition keeps the audio as a history entry with empty text and no raw text, only
// the error message, so the history can recognise it again. Nothing is pasted or counted.
TEST_F(ControllerTest, FailedRecognitionKeepsTheRecordingForARetry) {
    outcome =
        Controller::Outcome::failed({QStringLiteral("badResponse(500)"),
                                     QStringLiteral("Der Sprachserver hat mit Fehler 500 geantwortet.")});
    startByClick();
    finishAndRecognize();

    ASSERT_EQ(history.added.size(), 1u);
    EXPECT_EQ(history.added[0].text, QString());
    EXPECT_EQ(history.added[0].raw, std::nullopt);
    EXPECT_EQ(history.added[0].error, QStringLiteral("Der Sprachserver hat mit Fehler 500 geantwortet."));
    EXPECT_EQ(history.added[0].audio, recorder->urlValue);
    EXPECT_TRUE(QFile::exists(recorder->urlValue));
    EXPECT_THAT(stats.recorded, IsEmpty());
    EXPECT_THAT(fakes->keySender.pasted, IsEmpty());

    EXPECT_EQ(controller->state(), DictationState::error);
    EXPECT_EQ(bubble->last()->note,
              QStringLiteral("Der Sprachserver hat mit Fehler 500 geantwortet.") + retryHint);
    // The error state lasts 2 s: it is still error at 1.9 s and idle at 2.0 s.
    clock().advance(1.9);
    EXPECT_EQ(controller->state(), DictationState::error);
    clock().advance(0.1);
    EXPECT_EQ(controller->state(), DictationState::idle);
}

// An empty result leaves no trace: the recording file is deleted, and there is no history or
// statistics entry, only a hint to speak louder.
TEST_F(ControllerTest, NothingRecognisedDeletesTheRecording) {
    outcome = Controller::Outcome::nothing();
    startByClick();
    finishAndRecognize();

    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_FALSE(QFile::exists(recorder->urlValue));
    EXPECT_THAT(history.added, IsEmpty());
    EXPECT_THAT(stats.recorded, IsEmpty());
    EXPECT_EQ(bubble->last()->note, QStringLiteral("Nichts erkannt. Sprich bitte etwas lauter."));
}

// Escape while recording discards the capture instead of stopping it, so no recognition follows.
// Clearing the cues first leaves only the cancel cue to check.
TEST_F(ControllerTest, EscapeWhileRecordingDiscardsWithTheCancelCue) {
    startByClick();
    clock().advance(0.5);
    fakes->sounds.played.clear();
    pressEscape();

    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_FALSE(controller->isLatched());
    EXPECT_EQ(recorder->discards, 1);
    EXPECT_EQ(recorder->stops, 0);
    EXPECT_THAT(cues(), ElementsAre(bottle));
    // Escape reaches the other applications again.
    EXPECT_FALSE(fakes->hotkeys.holds(53, 0));
}

// Escape during processing cannot stop the queued task, so it bumps runID instead. When the task
// answers later, its result is dropped: the file is deleted and nothing is kept, counted or
// pasted.
TEST_F(ControllerTest, EscapeWhileProcessingDropsTheLateResult) {
    startByClick();
    wave->click();
    const int run = controller->runID();
    pressEscape();
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_EQ(controller->runID(), run + 1);
    EXPECT_EQ(cues().back(), bottle);

    clock().runBackground();
    EXPECT_FALSE(QFile::exists(recorder->urlValue));
    EXPECT_THAT(history.added, IsEmpty());
    EXPECT_THAT(stats.recorded, IsEmpty());
    EXPECT_THAT(fakes->keySender.pasted, IsEmpty());
    EXPECT_EQ(controller->state(), DictationState::idle);
}

// The cancelled run's task answers while a new recording is running. It deletes only its own file
// and leaves both the new file and the recording state alone. The second dictation then completes
// normally with its own file.
TEST_F(ControllerTest, ACancelledRunsResultDoesNotDisturbTheNextDictation) {
    const QString first = recorder->urlValue;
    startByClick();
    wave->click();
    pressEscape();

    // A fresh file, so the two runs' recordings can be told apart.
    recorder->urlValue = newRecordingFile();
    startByClick();
    clock().runBackground(); // the cancelled run answers now
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(recorder->urlValue));
    EXPECT_EQ(controller->state(), DictationState::recording);
    EXPECT_THAT(history.added, IsEmpty());

    finishAndRecognize();
    ASSERT_EQ(history.added.size(), 1u);
    EXPECT_EQ(history.added[0].audio, recorder->urlValue);
    EXPECT_EQ(fakes->keySender.pasted.size(), 1u);
}

// Both tasks run in one runBackground call, and the older, cancelled one must not pass for the
// current run. So exactly one history entry and one statistics record appear, both for the newer
// file.
TEST_F(ControllerTest, ACancelledRunsResultDoesNotPassForANewerRun) {
    const QString first = recorder->urlValue;
    startByClick();
    wave->click();
    pressEscape();
    recorder->urlValue = newRecordingFile();
    startByClick();
    wave->click(); // both recognitions are under way now

    clock().runBackground();
    EXPECT_FALSE(QFile::exists(first));
    ASSERT_EQ(history.added.size(), 1u);
    EXPECT_EQ(history.added[0].audio, recorder->urlValue);
    EXPECT_EQ(stats.recorded.size(), 1u);
}

// cancel() with nothing running plays no cue, keeps runID at 0 and discards nothing.
TEST_F(ControllerTest, EscapeOutsideADictationDoesNothing) {
    controller->cancel();
    EXPECT_THAT(cues(), IsEmpty());
    EXPECT_EQ(controller->runID(), 0);
    EXPECT_EQ(recorder->discards, 0);
}

// A quit never waits for the speech server, yet what was recorded stays: a
// failed entry with the recording, which the history can retry.
struct QuitRow {
    const char* name;
    friend void PrintTo(const QuitRow& row, std::ostream* os) { *os << row.name; }
    // Set when the quit comes after the click that ended the recording.
    bool recognising; // else still recording
    float peak;
    Controller::QuitCause cause;
    std::optional<QString> error; // none: nothing kept
};

class QuitDuringDictationTest : public RunningController, public ::testing::WithParamInterface<QuitRow> {};

// Each row stops a dictation at one phase with one quit cause. The expected stop count differs by
// phase: a recognising row was already stopped by its click, while a recording row is stopped by
// the quit itself. Nothing is drawn or played.
TEST_P(QuitDuringDictationTest, KeepsWhatWasRecordedAsAFailedEntry) {
    const QuitRow& row = GetParam();
    // The text the cut recognition would bring. The checks below make sure it never reaches paste
    // or statistics.
    outcome = Controller::Outcome::text(QStringLiteral("Zu spät."), QStringLiteral("zu spät"));
    recorder->peakValue = row.peak;
    startByClick();
    if (row.recognising)
        wave->click();
    // These counts are taken after the dictation's own stops, drawings and cues, so the checks
    // below see only what the quit adds.
    const int stops = recorder->stops;
    const auto drawn = status->images.size();
    fakes->sounds.played.clear();

    controller->keepDictationAtQuit(row.cause);
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_EQ(recorder->stops, row.recognising ? stops : stops + 1);
    EXPECT_EQ(status->images.size(), drawn) << "drawn on a display that may be gone";
    EXPECT_THAT(cues(), IsEmpty());
    if (row.error) {
        ASSERT_EQ(history.added.size(), 1u);
        EXPECT_EQ(history.added[0].text, QString());
        EXPECT_EQ(history.added[0].raw, std::nullopt);
        EXPECT_EQ(history.added[0].error, row.error);
        EXPECT_EQ(history.added[0].audio, recorder->urlValue);
    } else {
        EXPECT_THAT(history.added, IsEmpty());
        EXPECT_FALSE(QFile::exists(recorder->urlValue));
    }

    // The cut recognition's late answer, a late start report, a second
    // quit: nothing more happens, and the kept file stays.
    clock().runBackground();
    recorder->completeStart();
    controller->keepDictationAtQuit(row.cause);
    EXPECT_EQ(history.added.size(), row.error ? 1u : 0u);
    // A kept recording stays on disk through all three late events, and an unkept one stays
    // deleted.
    EXPECT_EQ(QFile::exists(recorder->urlValue), row.error.has_value());
    EXPECT_THAT(fakes->keySender.pasted, IsEmpty());
    EXPECT_THAT(stats.recorded, IsEmpty());
    EXPECT_THAT(cues(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Controller, QuitDuringDictationTest,
    ::testing::Values(
        QuitRow{"RecognitionAtLogOut", true, 0.2f, Controller::QuitCause::sessionEnd,
                QStringLiteral("Die Erkennung wurde durch das Ende der Sitzung unterbrochen.")},
        QuitRow{"RecognitionAtBeenden", true, 0.2f, Controller::QuitCause::quit,
                QStringLiteral("Die Erkennung wurde durch das Beenden von sag-werk unterbrochen.")},
        QuitRow{"RecordingAtLogOut", false, 0.2f, Controller::QuitCause::sessionEnd,
                QStringLiteral("Die Aufnahme wurde durch das Ende der Sitzung unterbrochen.")},
        QuitRow{"RecordingAtBeenden", false, 0.2f, Controller::QuitCause::quit,
                QStringLiteral("Die Aufnahme wurde durch das Beenden von sag-werk unterbrochen.")},
        QuitRow{"SilentRecording", false, Controller::silencePeak, Controller::QuitCause::sessionEnd,
                std::nullopt}),
    RowName());

// With no dictation running, a quit adds no entry and stops nothing.
TEST_F(ControllerTest, AQuitOutsideADictationKeepsNothing) {
    controller->keepDictationAtQuit(Controller::QuitCause::sessionEnd);
    EXPECT_THAT(history.added, IsEmpty());
    EXPECT_EQ(recorder->stops, 0);
    EXPECT_EQ(controller->state(), DictationState::idle);
}

// A start failure reported by the recorder logs its error code to the system log and shows the
// message with the "Aufnahme fehlgeschlagen" prefix. It flashes error for 2 s and never plays the
// start cue.
TEST_F(ControllerTest, RecorderStartErrorFlashesTheErrorWithoutAStartCue) {
    activationKey(true);
    recorder->completeStart(
        EngineError{QStringLiteral("deviceUnavailable"), QStringLiteral("Kein Mikrofon gefunden.")});

    EXPECT_THAT(fakes->systemLog,
                ElementsAre(QStringLiteral("sag-werk: Aufnahme fehlgeschlagen: deviceUnavailable")));
    EXPECT_EQ(controller->state(), DictationState::error);
    EXPECT_EQ(bubble->last()->note, QStringLiteral("Aufnahme fehlgeschlagen: Kein Mikrofon gefunden."));
    clock().advance(2.0);
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_THAT(cues(), IsEmpty());
}

// A flash's return to idle must not override a later state. The flash starts at 0, a recording
// starts at 1.0 s, and at 2.5 s, past the 2 s mark, it is still recording.
TEST_F(ControllerTest, AnErrorFlashDoesNotEndARecordingStartedMeanwhile) {
    controller->flashError(std::nullopt);
    EXPECT_EQ(controller->state(), DictationState::error);
    clock().advance(1.0);
    controller->setState(DictationState::idle);
    startByClick();
    clock().advance(1.5);
    EXPECT_EQ(controller->state(), DictationState::recording);
}

// A stale start report is told apart from a current one. For a recording that was discarded but is
// still the latest, only the log line appears. For an older one superseded by a newer recording,
// nothing happens at all.
TEST_F(ControllerTest, LateRecorderStartErrorsChangeNothing) {
    const EngineError error{QStringLiteral("deviceUnavailable"), QStringLiteral("Kein Mikrofon gefunden.")};

    // Discarded, but still the latest recording: the log line only.
    wave->click();
    pressEscape();
    recorder->completeStart(error);
    EXPECT_THAT(fakes->systemLog,
                ElementsAre(QStringLiteral("sag-werk: Aufnahme fehlgeschlagen: deviceUnavailable")));
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_THAT(bubble->shown, IsEmpty());

    // A newer recording has started: not even the log line.
    fakes->systemLog.clear();
    wave->click();
    // Takes the first click's start completion out of the fake, so the second click gets its own
    // and the older one can be fired later.
    auto older = std::exchange(recorder->pending, nullptr);
    pressEscape();
    wave->click();
    // Fires the superseded recording's start error while the newer recording runs.
    older(error);
    EXPECT_THAT(fakes->systemLog, IsEmpty());
    EXPECT_EQ(controller->state(), DictationState::recording);
}

TEST_F(ControllerTest, StartCueWaitsForCaptureAndTheDelay) {
    // A Wave click: as soon as capture runs.
    wave->click();
    // Advancing by zero runs whatever is due now, yet without capture there is still no cue.
    clock().advance(0);
    EXPECT_THAT(cues(), IsEmpty());
    recorder->completeStart();
    EXPECT_THAT(cues(), ElementsAre(tink));
    pressEscape();
    fakes->sounds.played.clear();

    // A key press: capture at once, the cue only 0.3 s after the press.
    activationKey(true);
    recorder->completeStart();
    // The press and the capture both happen at the same moment, and the cue is due 0.3 s later:
    // none at 0.29 s, one at 0.30 s.
    clock().advance(0.29);
    EXPECT_THAT(cues(), IsEmpty());
    clock().advance(0.01);
    EXPECT_THAT(cues(), ElementsAre(tink));
    // Releasing after the hold ends the recording, and running the background finishes recognition
    // so that the next press starts from idle.
    clock().advance(0.5);
    activationKey(false);
    clock().runBackground();
    fakes->sounds.played.clear();

    // The delay passes first: the cue comes with the capture.
    activationKey(true);
    // 0.4 s is past the delay, but capture has not started, so the cue waits for completeStart.
    clock().advance(0.4);
    EXPECT_THAT(cues(), IsEmpty());
    recorder->completeStart();
    EXPECT_THAT(cues(), ElementsAre(tink));
}

// A non-modifier key during the hold turns it into a shortcut. The controller goes back to idle,
// and the later capture start and elapsed time bring no cue.
TEST_F(ControllerTest, NoStartCueForARecordingThatBecameAShortcut) {
    activationKey(true);
    key(0, true); // a letter
    recorder->completeStart();
    clock().advance(1.0);
    EXPECT_THAT(cues(), IsEmpty());
    EXPECT_EQ(controller->state(), DictationState::idle);
}

struct FocusRow {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const FocusRow& row, std::ostream* os) { *os << row.name; }
    // Whether the focus reader may inspect the focused element.
    bool trusted;
    // None means that no focused element was found.
    std::optional<FocusedElement> element;
    bool pasted;
};

class DeliveryTest : public RunningController, public ::testing::WithParamInterface<FocusRow> {};

// The clipboard holds an image before delivery. The text is pasted when the focus can't be read,
// is missing or has an unlisted foreign role. Otherwise the text replaces the clipboard as UTF-8
// plain text, and a 12 s bubble near the Wave shows it without the microphone flag.
TEST_P(DeliveryTest, PastesUnlessTheFocusSurelyTakesNoText) {
    fakes->focus.trusted = GetParam().trusted;
    fakes->focus.element = GetParam().element;
    fakes->clipboard.copyFromElsewhere({{QStringLiteral("image/png"), QByteArrayLiteral("png")}});

    controller->deliver(QStringLiteral("Diktat"));
    if (GetParam().pasted) {
        EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Diktat")));
        EXPECT_THAT(bubble->shown, IsEmpty());
        return;
    }
    EXPECT_THAT(fakes->keySender.pasted, IsEmpty());
    EXPECT_EQ(fakes->clipboard.content,
              (ClipboardSnapshot{{QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("Diktat")}}));
    ASSERT_NE(bubble->last(), nullptr);
    EXPECT_EQ(bubble->last()->text, QStringLiteral("Diktat"));
    EXPECT_EQ(bubble->last()->note,
              QStringLiteral("Kein Textfeld aktiv, der Text liegt in der Zwischenablage."));
    EXPECT_EQ(bubble->last()->duration, 12.0);
    EXPECT_EQ(bubble->last()->near, wave->frameValue);
    EXPECT_FALSE(bubble->last()->showsMic);
    // Nothing is put back later.
    clock().advance(1.0);
    EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("Diktat"));
}

INSTANTIATE_TEST_SUITE_P(
    Controller, DeliveryTest,
    ::testing::Values(
        FocusRow{"NoTrust", false, FocusedElement{FocusRole::button, false}, true},
        FocusRow{"NoElement", true, std::nullopt, true},
        FocusRow{"UnlistedRole", true, FocusedElement{FocusRole::other, false}, true},
        FocusRow{"Button", true, FocusedElement{FocusRole::button, false}, false},
        // Our own windows know their focus: only a text field of
        // ours takes the paste, an unnamed filler does not.
        FocusRow{"OwnFiller", true, FocusedElement{FocusRole::other, false, true}, false},
        FocusRow{"OwnLineEdit", true, FocusedElement{FocusRole::textArea, true, true}, true},
        FocusRow{"OwnEditableCombo", true, FocusedElement{FocusRole::comboBox, true, true}, true},
        FocusRow{"OwnEditableUnlisted", true, FocusedElement{FocusRole::other, true, true}, true}),
    RowName());

// `announcements` collects only the bubbles flagged showsMic. The same name twice in a row gives
// one note. A report while not recording gives none and is not stored either, so the stored name
// stays the last one announced.
TEST_F(ControllerTest, TheMicrophoneIsNamedOnceAfterEachChange) {
    const auto announcements = [&] {
        std::vector<QString> names;
        for (const auto& shown : bubble->shown)
            if (shown.showsMic)
                names.push_back(shown.note);
        return names;
    };
    startByClick();
    recorder->onDevice(QStringLiteral("USB-Mikrofon"));
    ASSERT_NE(bubble->last(), nullptr);
    // The announcement shows for 2.5 s, with a note and no text.
    EXPECT_EQ(bubble->last()->duration, 2.5);
    EXPECT_EQ(bubble->last()->text, std::nullopt);
    pressEscape();

    startByClick();
    recorder->onDevice(QStringLiteral("USB-Mikrofon"));
    pressEscape();
    startByClick();
    recorder->onDevice(QStringLiteral("Headset"));
    pressEscape();
    recorder->onDevice(QStringLiteral("Eingebautes Mikrofon")); // not recording

    EXPECT_THAT(announcements(), ElementsAre(QStringLiteral("USB-Mikrofon"), QStringLiteral("Headset")));
    EXPECT_EQ(UserDefaults::standard().get<QString>("lastMicrophoneName"), QStringLiteral("Headset"));
}

// Visibility is applied to the Wave and kept in user defaults under dongleVisible, both when
// hiding and when showing.
TEST_F(ControllerTest, ShowDongleStoresTheChoice) {
    controller->showDongle(false);
    EXPECT_FALSE(wave->visible);
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), false);
    controller->showDongle(true);
    EXPECT_TRUE(wave->visible);
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), true);
}

// The bubble is hidden before the dock changes.
TEST_F(ControllerTest, SetDockHidesTheBubbleFirst) {
    controller->setDock(DongleDock::left);
    EXPECT_EQ(bubble->hides, 1);
    EXPECT_EQ(wave->dockValue, DongleDock::left);
}

TEST_F(ControllerTest, RestartEngineRestartsTheSpeechServer) {
    controller->restartEngine();
    EXPECT_EQ(engine->restarts, 1);
}

// Once the controller is destroyed, its queued recognition, its pending error timer, Escape and a
// key event must all do nothing. The queued task still calls recognize once, but no history entry
// follows.
TEST_F(ControllerTest, CallbacksAfterTheControllerIsGoneDoNothing) {
    startByClick();
    wave->click(); // recognition queued
    controller->setState(DictationState::processing);
    controller->flashError(std::nullopt); // a pending return to idle
    controller.reset();

    clock().runBackground();
    clock().advance(5);
    fakes->hotkeys.press(53, 0);
    key(61, true);
    EXPECT_THAT(history.added, IsEmpty());
    EXPECT_EQ(recognized.size(), 1u);
}

// Re-recognition of history entries.

class RetryTest : public RunningController {
protected:
    // Pushes an entry and gives it a fresh recording file, so that retry has audio to recognise.
    HistoryEntry& entryWithAudio(const QString& text, std::optional<QString> error = std::nullopt) {
        HistoryEntry& entry = history.push(text, std::move(error));
        history.audio[entry.id] = newRecordingFile();
        return entry;
    }
};

struct RetryRow {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const RetryRow& row, std::ostream* os) { *os << row.name; }
    // Whether the entry already holds an error before the retry.
    bool entryFailed;
    Controller::Outcome outcome;
    std::optional<FakeHistory::Updated> update; // the id is the entry's
    // The toast message expected after the retry.
    QString toast;
    bool toastIsError;
};

class RetryOutcomeTest : public RetryTest, public ::testing::WithParamInterface<RetryRow> {};

// retry marks the entry busy until its recognition answers, then clears the mark. New text always
// replaces the entry. A failure or an empty result changes only an entry that had already failed,
// so a good entry keeps its text. Every case shows a toast, marked as an error unless text came
// back.
TEST_P(RetryOutcomeTest, UpdatesTheEntryAndToasts) {
    const RetryRow& row = GetParam();
    const QUuid id = entryWithAudio(QStringLiteral("Alt"),
                                    row.entryFailed ? std::optional(QStringLiteral("Fehler")) : std::nullopt)
                         .id;
    outcome = row.outcome;

    controller->retry(id);
    EXPECT_EQ(history.busy().count(id), 1u);
    clock().runBackground();
    EXPECT_EQ(history.busy().count(id), 0u);

    if (row.update) {
        ASSERT_EQ(history.updated.size(), 1u);
        EXPECT_EQ(history.updated[0].id, id);
        EXPECT_EQ(history.updated[0].text, row.update->text);
        EXPECT_EQ(history.updated[0].raw, row.update->raw);
        EXPECT_EQ(history.updated[0].error, row.update->error);
    } else {
        EXPECT_THAT(history.updated, IsEmpty());
    }
    EXPECT_EQ(Toast::shared().message(), row.toast);
    EXPECT_EQ(Toast::shared().isError(), row.toastIsError);
}

const auto retryText = Controller::Outcome::text(QStringLiteral("Neu."), QStringLiteral("neu"));
const auto retryFailure =
    Controller::Outcome::failed({QStringLiteral("noServer"), QStringLiteral("Server weg.")});
// The expected update for a text outcome. Its empty id field is never compared.
const FakeHistory::Updated newText{{}, QStringLiteral("Neu."), QStringLiteral("neu"), std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Controller, RetryOutcomeTest,
    ::testing::Values(
        RetryRow{"GoodEntryText", false, retryText, newText, QStringLiteral("Neu erkannt"), false},
        RetryRow{"FailedEntryText", true, retryText, newText, QStringLiteral("Neu erkannt"), false},
        RetryRow{"GoodEntryFailure", false, retryFailure, std::nullopt, QStringLiteral("Server weg."), true},
        RetryRow{"FailedEntryFailure", true, retryFailure,
                 FakeHistory::Updated{{}, QString(), std::nullopt, QStringLiteral("Server weg.")},
                 QStringLiteral("Server weg."), true},
        RetryRow{"GoodEntryNothing", false, Controller::Outcome::nothing(), std::nullopt,
                 QStringLiteral("Nichts erkannt"), true},
        RetryRow{"FailedEntryNothing", true, Controller::Outcome::nothing(),
                 FakeHistory::Updated{{}, QString(), std::nullopt, QStringLiteral("Nichts erkannt.")},
                 QStringLiteral("Nichts erkannt"), true}),
    RowName());

// A retry only re-recognises the entry's kept file. The state stays idle, and nothing is counted,
// added, pasted or copied.
TEST_F(RetryTest, LeavesTheDictationAloneAndRecognisesTheKeptRecording) {
    const HistoryEntry entry = entryWithAudio(QStringLiteral("Alt"));
    controller->retry(entry.id);
    clock().runBackground();

    EXPECT_THAT(recognized, ElementsAre(history.audio[entry.id]));
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_THAT(stats.recorded, IsEmpty());
    EXPECT_THAT(history.added, IsEmpty());
    EXPECT_THAT(fakes->keySender.pasted, IsEmpty());
    EXPECT_EQ(fakes->clipboard.changes, 0);
}

// Three ids start nothing: one already busy, one without audio and one not in the history. The
// busy one stays busy.
TEST_F(RetryTest, StartsNothingWithoutARecordingOrWhileBusy) {
    const QUuid busy = entryWithAudio(QStringLiteral("Läuft")).id;
    history.setBusy(busy, true);
    const QUuid noAudio = history.push(QStringLiteral("Ohne Aufnahme")).id;

    for (const QUuid& id : {busy, noAudio, QUuid::createUuid()})
        controller->retry(id);
    EXPECT_EQ(clock().pendingBackground(), 0u);
    EXPECT_EQ(history.busy().count(busy), 1u);
}

} // namespace
} // namespace sagwerk::test
