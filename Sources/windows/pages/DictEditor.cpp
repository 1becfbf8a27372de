#include "windows/pages/DictEditor.h"

#include "windows/pages/Switch.h"
#include "windows/theme/Components.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace sagwerk {

namespace {

// Draws a disabled button itself, the way the button would, at half opacity.
class DimFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = static_cast<QPushButton*>(watched);
        if (event->type() == QEvent::EnabledChange)
            button->update();
        if (event->type() != QEvent::Paint || button->isEnabled())
            return false;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        if (button->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        QPainter painter(button);
        painter.setOpacity(0.5);
        button->style()->drawControl(QStyle::CE_PushButton, &option, &painter, button);
        return true;
    }
};

} // namespace

void dimWhenDisabled(QPushButton* button) {
    button->installEventFilter(new DimFilter(button));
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
