/*
 * Frames the editor sheets as a dialog: a title label at the top, the fields a subclass adds
 * through stack(), then the row from addButtons. Cancel rejects the dialog, and Save calls the
 * subclass's save(). DimFilter repaints a disabled button at half opacity in place of its normal
 * paint.
 */
#include "windows/pages/EditorSheet.h"

#include "windows/theme/Components.h"

#include <QEvent>
#include <QHBoxLayout>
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
        // Safe as a cast only because dimWhenDisabled installs this filter on push buttons alone.
        auto* button = static_cast<QPushButton*>(watched);
        // Repaints on every enable change, so the dimmed look appears and disappears at once.
        if (event->type() == QEvent::EnabledChange)
            button->update();
        if (event->type() != QEvent::Paint || button->isEnabled())
            return false;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        // Keeps the default-button look while dimmed.
        if (button->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        QPainter painter(button);
        painter.setOpacity(0.5);
        button->style()->drawControl(QStyle::CE_PushButton, &option, &painter, button);
        // Returning true skips the button's own paint.
        return true;
    }
};

} // namespace

void dimWhenDisabled(QPushButton* button) {
    // The filter is parented to the button, so it is deleted with it.
    button->installEventFilter(new DimFilter(button));
}

EditorSheet::EditorSheet(const QString& title, const QString& saveLabel, int width, QWidget* parent)
    : QDialog(parent)
    , stack_(new QVBoxLayout(this))
    , cancel_(GhostButtonStyle::button(QStringLiteral("Abbrechen")))
    , save_(AccentButtonStyle::button(saveLabel)) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);

    stack_->setContentsMargins(24, 24, 24, 24);
    stack_->setSpacing(16);
    stack_->addWidget(new ThemeLabel(title, 18, QFont::Bold));

    // Cancel never takes Return, so Return triggers the default Save button.
    cancel_->setAutoDefault(false);
    save_->setDefault(true);
    dimWhenDisabled(save_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
}

void EditorSheet::addButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    stack_->addLayout(buttons);
}

void EditorSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole sheet with the theme background, since QDialog's own fill is not used.
    painter.fillRect(rect(), Theme::background());
}

} // namespace sagwerk
