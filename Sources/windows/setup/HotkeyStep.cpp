/*
 * Builds the activation-key step: a card with the key recorder, a card of gesture lines for the
 * stored key code, a wrapped try-out sentence, and a framed plain text field of fixed height. The
 * step follows HotkeyStore's keyCodeChanged signal. refreshKey then rewrites only the first
 * gesture's key label, the sentence, and the field's accessible description; the other gesture
 * lines stay as built. gestureCard must run before refreshKey, because it sets holdKey_.
 */
#include "windows/setup/HotkeyStep.h"

#include "engine/HotkeyStore.h"
#include "windows/Accessible.h"
#include "windows/controls/HotkeyRecorder.h"
#include "windows/setup/StepContent.h"
#include "windows/theme/Card.h"
#include "windows/theme/FieldStyle.h"
#include "windows/theme/ThemeLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace sagwerk {

HotkeyStep::HotkeyStep(QWidget* parent)
    : SetupStep(14, parent)
    , recorder_(new HotkeyRecorder)
    , sentence_(new ThemeLabel(QString(), 12, QFont::Normal, Theme::Tone::secondary))
    , tryout_(new QPlainTextEdit) {
    addHeader(6);

    auto* keyCard = new Card;
    auto* keyLine = new QWidget;
    auto* keyRow = new QHBoxLayout(keyLine);
    keyRow->setContentsMargins(16, 12, 16, 12);
    keyRow->addWidget(new ThemeLabel(QStringLiteral("Aktivierungstaste"), 14, QFont::Medium), 0,
                      Qt::AlignVCenter);
    keyRow->addStretch(1);
    keyRow->addWidget(recorder_, 0, Qt::AlignVCenter);
    keyCard->addRow(keyLine);
    add(keyCard);

    // This must come before refreshKey() below, which writes into the holdKey_ that gestureCard
    // sets.
    add(gestureCard());

    sentence_->setWordWrap(true);
    add(sentence_);

    // An ordinary text area, so a dictation lands in it as in any other program.
    auto* frame = new FieldFrame;
    frame->setFixedHeight(tryoutHeight);
    auto* frameBox = new QVBoxLayout(frame);
    frameBox->setContentsMargins(8, 8, 8, 8);
    frameBox->addWidget(textArea(tryout_, QStringLiteral("Ausprobieren")));
    add(frame);

    connect(&HotkeyStore::shared(), &HotkeyStore::keyCodeChanged, this, &HotkeyStep::refreshKey);
    // Fills the sentence and key label once at construction; after that only key changes refresh
    // them.
    refreshKey();
}

QWidget* HotkeyStep::gestureCard() {
    auto* card = new Card;
    auto* body = new QWidget;
    auto* lines = new QVBoxLayout(body);
    lines->setContentsMargins(16, 16, 16, 16);
    lines->setSpacing(8);
    const QFont keyFont = Theme::monospaced(12, QFont::DemiBold);
    const QFont textFont = Theme::font(13);
    // The two fonts differ in size: shift the smaller one down so both sit on
    // the first line's baseline.
    const int baseline = QFontMetrics(textFont).ascent() - QFontMetrics(keyFont).ascent();
    for (const StepContent::Gesture& gesture : StepContent::gestures(HotkeyStore::shared().keyCode())) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* key = new ThemeLabel(gesture.key, 12, QFont::DemiBold, Theme::Tone::accent);
        key->setFont(keyFont);
        key->setFixedWidth(keyColumnWidth);
        key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        key->setContentsMargins(0, std::max(0, baseline), 0, 0);
        auto* description = new ThemeLabel(gesture.description, 13, QFont::Normal, Theme::Tone::text);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        description->setContentsMargins(0, std::max(0, -baseline), 0, 0);
        line->addWidget(key, 0, Qt::AlignTop);
        line->addWidget(description, 1, Qt::AlignTop);
        lines->addLayout(line);
        // Only the first line's key label is kept, so refreshKey can rename the hold key.
        if (!holdKey_)
            holdKey_ = key;
    }
    card->addRow(body);
    return card;
}

void HotkeyStep::refreshKey() {
    const std::int64_t keyCode = HotkeyStore::shared().keyCode();
    holdKey_->setText(StepContent::gestures(keyCode)[0].key);
    sentence_->setText(StepContent::tryoutSentence(keyCode));
    // The field's description repeats the sentence, so a screen reader on the field hears the
    // instruction.
    tryout_->setAccessibleDescription(sentence_->text());
}

QString HotkeyStep::spokenText() const {
    // Reads the gestures for the current key code, not the labels built earlier, so the spoken
    // list matches the stored key.
    QStringList parts{SetupStep::spokenText()};
    for (const StepContent::Gesture& gesture : StepContent::gestures(HotkeyStore::shared().keyCode()))
        parts << gesture.key + QStringLiteral(": ") + gesture.description;
    return Accessible::sentences(parts);
}

} // namespace sagwerk
