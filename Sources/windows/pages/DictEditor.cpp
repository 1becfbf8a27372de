#include "windows/pages/DictEditor.h"

#include "windows/pages/Switch.h"
#include "windows/theme/Components.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace sagwerk {

namespace {

class DimFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            apply(static_cast<QWidget*>(watched));
        return false;
    }

public:
    static void apply(QWidget* button) {
        auto* effect = static_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        effect->setOpacity(button->isEnabled() ? 1.0 : 0.5);
    }
};

} // namespace

void dimWhenDisabled(QPushButton* button) {
    button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
    button->installEventFilter(new DimFilter(button));
    DimFilter::apply(button);
}

DictEditor::DictEditor(ConfigStore& store, const DictEditorModel::Target& target, QWidget* parent)
    : QDialog(parent)
    , store_(store)
    , model_(target)
    , word_(field(new QLineEdit))
    , correct_(new Switch(QStringLiteral("Eine Fehlschreibung korrigieren")))
    , wrong_(field(new QLineEdit))
    , cancel_(GhostButtonStyle::button(QStringLiteral("Abbrechen")))
    , save_(AccentButtonStyle::button(model_.saveLabel())) {
    setWindowTitle(model_.title());
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    stack->addWidget(new ThemeLabel(model_.title(), 18, QFont::Bold));

    word_->setPlaceholderText(QStringLiteral("Neues Wort"));
    word_->setAccessibleName(QStringLiteral("Neues Wort"));
    word_->setText(model_.word);
    stack->addWidget(word_);

    correct_->setChecked(model_.correct);
    stack->addWidget(correct_);
    auto* explanation = new ThemeLabel(
        QStringLiteral("Dann ersetzt sag-werk die falsche Schreibweise automatisch durch dein Wort."), 12,
        QFont::Normal, Theme::Tone::secondary);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    wrong_->setPlaceholderText(QStringLiteral("Falsche Schreibweise"));
    wrong_->setAccessibleName(QStringLiteral("Falsche Schreibweise"));
    wrong_->setText(model_.wrong);
    stack->addWidget(wrong_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    stack->addLayout(buttons);

    cancel_->setAutoDefault(false);
    save_->setDefault(true);
    dimWhenDisabled(save_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &DictEditor::save);
    connect(word_, &QLineEdit::textChanged, this, &DictEditor::sync);
    connect(wrong_, &QLineEdit::textChanged, this, &DictEditor::sync);
    connect(correct_, &QAbstractButton::toggled, this, &DictEditor::sync);
    sync();
    word_->setFocus();
}

void DictEditor::sync() {
    model_.word = word_->text();
    model_.correct = correct_->isChecked();
    model_.wrong = wrong_->text();
    if (wrong_->isHidden() == model_.correct) {
        wrong_->setVisible(model_.correct);
        adjustSize();
    }
    save_->setEnabled(model_.canSave());
}

void DictEditor::save() {
    sync();
    if (!model_.canSave())
        return;
    model_.save(store_);
    accept();
}

void DictEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background());
}

} // namespace sagwerk
