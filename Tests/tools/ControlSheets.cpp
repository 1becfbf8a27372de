/*
 * Builds the catalogue of named sheets, each pairing a name with a factory that creates one
 * control, or a group of them, filled with sample German text and states. The factories create a
 * new parentless widget tree on every call and hand it to the caller. onBackground stacks widgets
 * on a backdrop painted in the theme's background colour, inCard joins model rows into a card with
 * dividers between them, and inSetup frames a setup step at the width the assistant uses. The
 * control sheets come first and the setup steps are appended after them. One setup sheet swaps the
 * platform's permission probe while it is being built.
 */
#include "tools/ControlSheets.h"

#include "engine/HotkeyStore.h"
#include "engine/Models.h"
#include "platform/PermissionProbe.h"
#include "platform/Platform.h"
#include "windows/controls/AppearancePicker.h"
#include "windows/controls/HotkeyRecorder.h"
#include "windows/controls/LLMInstructionsCard.h"
#include "windows/controls/LLMModelList.h"
#include "windows/controls/ModelListText.h"
#include "windows/controls/ModelRow.h"
#include "windows/controls/PillPicker.h"
#include "windows/controls/ProgressLine.h"
#include "windows/controls/RadioDot.h"
#include "windows/controls/WhisperModelList.h"
#include "windows/setup/SetupSteps.h"
#include "windows/theme/Components.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sagwerk::render {

namespace {

class Backdrop final : public QWidget {
protected:
    // The theme's background is filled so the controls are shown against the page colour rather
    // than the default window colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::background());
    }
};

// A positive width fixes the width of each widget, while 0 keeps their natural sizes; left
// alignment keeps narrower widgets from stretching.
QWidget* onBackground(std::initializer_list<QWidget*> widgets, int width = 0) {
    auto* backdrop = new Backdrop;
    auto* layout = new QVBoxLayout(backdrop);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    for (QWidget* widget : widgets) {
        if (width > 0)
            widget->setFixedWidth(width);
        layout->addWidget(widget, 0, Qt::AlignLeft);
    }
    return backdrop;
}

ModelRow* row(const QString& title, const QString& detail, ModelRow::State state) {
    auto* r = new ModelRow(title, title, detail);
    // The state is applied after construction, so each row shows its progress, choice or error
    // from the start.
    r->apply(state);
    return r;
}

// Dividers go only between rows: three rows give row, divider, row, divider, row.
Card* inCard(std::initializer_list<QWidget*> rows) {
    auto* card = new Card;
    bool first = true;
    for (QWidget* r : rows) {
        if (!first)
            card->addRow(new Divider);
        card->addRow(r);
        first = false;
    }
    return card;
}

// A setup step as the assistant shows it: 608 wide inside the insets of its
// scroll area.
QWidget* inSetup(QWidget* step) {
    // The 36-pixel side margins around the 608-pixel step make the backdrop's content 680 pixels
    // wide.
    auto* backdrop = new Backdrop;
    auto* layout = new QVBoxLayout(backdrop);
    layout->setContentsMargins(36, 20, 36, 20);
    step->setFixedWidth(608);
    layout->addWidget(step);
    return backdrop;
}

// Permissions as on a fresh desktop: the microphone never asked, Accessibility missing.
class FreshPermissions final : public PermissionProbe {
public:
    MicrophoneAuthorization microphone() const override { return MicrophoneAuthorization::NotDetermined; }
    bool accessibilityTrusted() const override { return false; }
    bool inputMonitoringAvailable() const override { return true; }
    void requestMicrophone() override {}
    bool openPane(PermissionPane) override { return false; }
};

void addSetupSteps(std::vector<ControlSheet>& sheets) {
    // One name for each step index; index 0 gives "setup-step-1-welcome" and index 6 gives
    // "setup-step-7-key".
    const char* names[] = {"welcome",      "permissions", "appearance", "wave",
                           "speech-model", "smoothing",   "key",        "tour"};
    for (int index = 0; index < SetupSteps::count; ++index)
        sheets.push_back({QStringLiteral("setup-step-%1-%2").arg(index + 1).arg(QLatin1String(names[index])),
                          [index] { return inSetup(SetupSteps::make(index, {})); }});
    // The global probe is replaced only while step index 1 is built, then restored, so only this
    // sheet reads permissions as missing; the probe is static, so it outlives the call.
    sheets.push_back({QStringLiteral("setup-step-2-permissions-missing"), [] {
                          static FreshPermissions fresh;
                          PermissionProbe* sample = platform().permissions;
                          platform().permissions = &fresh;
                          QWidget* sheet = inSetup(SetupSteps::make(1, {}));
                          platform().permissions = sample;
                          return sheet;
                      }});
}

} // namespace

std::vector<ControlSheet> controlSheets() {
    std::vector<ControlSheet> sheets{
        {"appearance-picker", [] { return onBackground({new AppearancePicker}); }},
        {"pill-picker", [] { return onBackground({new PillPicker}); }},
        {"progress-and-radio",
         [] {
             // Two radio dots, unselected and selected, share a row, and the stretch keeps them at
             // the left.
             auto* dots = new QWidget;
             auto* dotsLayout = new QHBoxLayout(dots);
             dotsLayout->setContentsMargins(0, 0, 0, 0);
             dotsLayout->addWidget(new RadioDot(false));
             dotsLayout->addWidget(new RadioDot(true));
             dotsLayout->addStretch();
             // Progress lines at 0, 0.42 and 1 show empty, partial and full, each 240 wide.
             return onBackground({new ProgressLine(0), new ProgressLine(0.42), new ProgressLine(1), dots},
                                 240);
         }},
        {"whisper-model-list",
         [] {
             auto* card = new Card;
             card->addRow(new WhisperModelList);
             return onBackground({card}, 560);
         }},
        {"whisper-model-rows",
         [] {
             // One byte count feeds both the size in the title and the progress text, so both
             // texts describe the same file.
             const std::int64_t bytes = 1'624'555'275;
             const QString title = QStringLiteral("Large v3 Turbo · ") + ModelListText::fileSize(bytes);
             const QString detail = QStringLiteral("Beste Erkennung, empfohlen für schnelle Rechner.");
             // The four rows show one model in four states: downloading at 42 %, chosen, installed
             // only and failed.
             ModelRow::State loading;
             loading.progress = 0.42;
             loading.progressText = ModelListText::progress(0.42, bytes);
             loading.dimsWhenMissing = true;
             ModelRow::State active;
             // A chosen model is also marked installed, which is how the active row is set up.
             active.chosen = active.installed = true;
             ModelRow::State installed;
             installed.installed = true;
             ModelRow::State failed;
             failed.error = QStringLiteral("Download fehlgeschlagen: Prüfsumme stimmt nicht.");
             failed.dimsWhenMissing = true;
             return onBackground({inCard({row(title, detail, loading), row(title, detail, active),
                                          row(title, detail, installed), row(title, detail, failed)})},
                                 560);
         }},
        {"llm-model-list-runner-missing", [] { return onBackground({new LLMModelList}, 560); }},
        {"llm-model-rows",
         [] {
             // Only the progress is set, without progress text, which shows a pull at 30 %.
             ModelRow::State pulling;
             pulling.progress = 0.3;
             ModelRow::State active;
             active.chosen = active.installed = true;
             ModelRow::State failed;
             failed.error = QStringLiteral("Ollama antwortet nicht.");
             return onBackground(
                 {inCard({row(QStringLiteral("Gemma 3 4B"), QStringLiteral("Genauere Glättung, ca. 3,3 GB."),
                              active),
                          row(QStringLiteral("Gemma 3 1B"),
                              QStringLiteral("Schneller und kleiner, ca. 0,8 GB."), pulling),
                          row(QStringLiteral("Gemma 3 1B"),
                              QStringLiteral("Schneller und kleiner, ca. 0,8 GB."), failed)})},
                 560);
         }},
        {"hotkey-recorder",
         [] {
             auto* idle = new HotkeyRecorder;
             return onBackground({idle});
         }},
        {"hotkey-recorder-listening",
         [] {
             auto* listening = new HotkeyRecorder;
             // Clicking the recorder's first button puts it into listening before the key event
             // arrives.
             listening->findChild<QPushButton*>()->click();
             // A letter: the hint instead of "Taste drücken …".
             QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
             QApplication::sendEvent(listening, &letter);
             return onBackground({listening});
         }},
        {"llm-instructions-card",
         [] {
             auto* empty = new LLMInstructionsCard;
             auto* filled = new LLMInstructionsCard;
             // The filled card sits next to an empty one, so both the empty and the typed
             // appearance show on one sheet.
             filled->editor()->setPlainText(
                 QStringLiteral("Ich arbeite in einer Werbeagentur und duze meine Kollegen."));
             return onBackground({empty, filled}, 560);
         }},
    };
    // Appending the setup steps last keeps them after the control sheets in the returned order.
    addSetupSteps(sheets);
    return sheets;
}

} // namespace sagwerk::render
