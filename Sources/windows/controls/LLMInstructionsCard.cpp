#include "windows/controls/LLMInstructionsCard.h"

#include "platform/Platform.h"
#include "stores/ConfigStore.h"
#include "windows/theme/FieldStyle.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace sagwerk {

namespace {

// The editor's frame: the page background in a rounded rectangle with a
// border outline; the editor itself draws no background of its own.
class EditorBlock final : public QWidget {
public:
    EditorBlock() { setFixedHeight(110); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Theme::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        painter.fillPath(shape, Theme::background());
        painter.setPen(QPen(Theme::border(), 1));
        painter.drawPath(shape);
    }
};

Scheduler& mainScheduler() {
    return *platform().scheduler;
}

} // namespace

LLMInstructionsCard::LLMInstructionsCard(QWidget* parent)
    : Card(parent)
    , draft_(ConfigStore::shared(), mainScheduler())
    , editor_(new QPlainTextEdit)
    , counter_(new ThemeLabel(QString(), 11, QFont::Normal, Theme::Tone::secondary)) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(3);
    heading->addWidget(new ThemeLabel(QStringLiteral("Eigener Kontext"), 14, QFont::Medium));
    auto* explanation = new ThemeLabel(
        QStringLiteral(
            "Erzähl der lokalen KI kurz, wer du bist und wie du schreibst. Zum Beispiel: Ich arbeite in "
            "einer Werbeagentur, schreibe meist Mails an Kunden und duze meine Kollegen."),
        12, QFont::Normal, Theme::Tone::secondary);
    explanation->setWordWrap(true);
    heading->addWidget(explanation);
    column->addLayout(heading);

    auto* block = new EditorBlock;
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(8, 8, 8, 8);
    textArea(editor_, QStringLiteral("Eigener Kontext"));
    editor_->setAccessibleDescription(explanation->text());
    editor_->setPlaceholderText(QStringLiteral("Optional"));
    blockLayout->addWidget(editor_);
    column->addWidget(block);

    auto* footer = new QHBoxLayout;
    footer->addWidget(
        new ThemeLabel(QStringLiteral("Gilt nur für die Glättung, die Spracherkennung bleibt unverändert."),
                       11, QFont::Normal, Theme::Tone::secondary));
    footer->addStretch();
    footer->addWidget(counter_);
    column->addLayout(footer);
    addRow(body);

    connect(editor_, &QPlainTextEdit::textChanged, this, &LLMInstructionsCard::edited);
    counter_->setText(counterText());
}

LLMInstructionsCard::~LLMInstructionsCard() {
    // Going away counts as leaving: a pending save happens now.
    draft_.disappear();
}

QString LLMInstructionsCard::counterText() const {
    return QString::number(InstructionsDraft::characterCount(draft_.text())) + QStringLiteral(" / ") +
           QString::number(InstructionsDraft::limit);
}

void LLMInstructionsCard::setEditorText(const QString& text) {
    settingText_ = true;
    editor_->setPlainText(text);
    settingText_ = false;
    editor_->moveCursor(QTextCursor::End);
}

void LLMInstructionsCard::edited() {
    const QString now = editor_->toPlainText();
    if (!settingText_ && !refusing_ && InstructionsDraft::characterCount(now) > InstructionsDraft::limit &&
        InstructionsDraft::characterCount(draft_.text()) <= InstructionsDraft::limit) {
        refusing_ = true;
        refuseExcess(now);
        refusing_ = false;
        return;
    }
    if (const auto cut = draft_.change(now))
        setEditorText(*cut); // comes back here as a change of its own
    counter_->setText(counterText());
}

void LLMInstructionsCard::refuseExcess(const QString& now) {
    // Typing or pasting at the limit: what does not fit is taken out again
    // where it went in, and the caret stays there; the rest of the text is
    // not touched. One step with the insertion for undo.
    const auto excess =
        InstructionsDraft::excessOfInsertion(draft_.text(), now, editor_->textCursor().position());
    QTextCursor cursor(editor_->document());
    cursor.joinPreviousEditBlock();
    cursor.setPosition(excess.from);
    cursor.setPosition(excess.to, QTextCursor::KeepAnchor);
    // Comes back here as a change of its own, which saves the text (or, if
    // it is over the limit all the same, cuts it as any other text).
    cursor.removeSelectedText();
    cursor.endEditBlock();
    if (editor_->toPlainText() == now.left(excess.from) + now.mid(excess.to)) {
        QTextCursor caret = editor_->textCursor();
        caret.setPosition(excess.from);
        editor_->setTextCursor(caret);
    }
}

void LLMInstructionsCard::showEvent(QShowEvent* event) {
    Card::showEvent(event);
    if (event->spontaneous())
        return;
    // The assignment runs the change handler like any edit.
    setEditorText(ConfigStore::shared().config().llm.instructions);
}

void LLMInstructionsCard::hideEvent(QHideEvent* event) {
    Card::hideEvent(event);
    if (!event->spontaneous())
        draft_.disappear();
}

} // namespace sagwerk
