#include "windows/setup/SetupView.h"

#include "engine/ModelManager.h"
#include "windows/Accessible.h"
#include "windows/ToastOverlay.h"
#include "windows/pages/EditorSheet.h"
#include "windows/setup/SetupNavigator.h"
#include "windows/setup/SetupStep.h"
#include "windows/setup/SetupSteps.h"
#include "windows/setup/SetupWindowController.h"
#include "windows/setup/StepContent.h"
#include "windows/theme/Components.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace sagwerk {

namespace {

// One capsule per step, sharing the row equally: the accent up to the
// current step, the border grey after it.
class Capsules final : public QWidget {
public:
    static constexpr int height = 4;
    static constexpr int spacing = 6;

    explicit Capsules(QWidget* parent = nullptr)
        : QWidget(parent) {
        setFixedHeight(height);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setStep(int step) {
        if (step_ == step)
            return;
        step_ = step;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const int count = static_cast<int>(SetupNavigator::titles().size());
        const qreal each = (width() - spacing * (count - 1)) / qreal(count);
        for (int i = 0; i < count; ++i) {
            const QRectF capsule(i * (each + spacing), 0, each, height);
            painter.setBrush(SetupNavigator::filled(i, step_) ? Theme::accent() : Theme::border());
            painter.drawRoundedRect(capsule, height / 2.0, height / 2.0);
        }
    }

private:
    int step_ = 0;
};

// The bottom bar's ground, reaching to the window's edges.
class BottomBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::sidebar());
    }
};

} // namespace

SetupView::SetupView(std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent)
    , onFinish_(std::move(onFinish))
    , capsules_(new Capsules)
    , caption_(new ThemeLabel(QString(), 12, QFont::Medium, Theme::Tone::secondary))
    , scroll_(new QScrollArea)
    , back_(GhostButtonStyle::button(QStringLiteral("Zurück")))
    , hint_(new ThemeLabel(QStringLiteral("Bitte zuerst ein Modell laden"), 12, QFont::Normal,
                           Theme::Tone::secondary))
    , next_(AccentButtonStyle::button(QStringLiteral("Weiter")))
    , finish_(AccentButtonStyle::button(QStringLiteral("Los geht's"))) {
    setFixedSize(size);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Room at the top as under the main window's title: the sidebar starts as low.
    auto* progress = new QVBoxLayout;
    progress->setContentsMargins(36, 40, 36, 0);
    progress->addWidget(capsules_);
    column->addLayout(progress);

    auto* captionRow = new QVBoxLayout;
    captionRow->setContentsMargins(36, 10, 36, 0);
    captionRow->addWidget(caption_);
    column->addLayout(captionRow);

    scroll_->setFrameShape(QFrame::NoFrame);
    // No stop of its own: Tab goes from control to control, and the area
    // scrolls the focused one into view.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBar(new SlimScrollBar);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    stepStack_ = new QVBoxLayout(content);
    stepStack_->setContentsMargins(36, 20, 36, 20);
    stepStack_->setSpacing(0);
    stepStack_->addStretch(1);
    scroll_->setWidget(content);
    // setWidget fills the content with the palette's window colour; the
    // step lies on the view's theme background.
    content->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    auto* bar = new BottomBar;
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(36, 20, 36, 20);
    buttons->setSpacing(8);
    buttons->addWidget(back_);
    buttons->addStretch(1);
    buttons->addWidget(hint_);
    buttons->addWidget(next_);
    buttons->addWidget(finish_);
    column->addWidget(bar);

    for (QPushButton* button : {back_, next_, finish_})
        button->setAutoDefault(false);
    dimWhenDisabled(next_);
    connect(back_, &QPushButton::clicked, this, [this] { go(step() - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { go(step() + 1); });
    connect(finish_, &QPushButton::clicked, this, [this] {
        if (onFinish_)
            onFinish_();
    });

    // A download that ends, or any other publish of the model service, may
    // let "Weiter" go without any input here.
    ModelManager& models = ModelManager::shared();
    connect(&models, &ModelManager::progressChanged, this, &SetupView::refreshButtons);
    connect(&models, &ModelManager::errorsChanged, this, &SetupView::refreshButtons);
    connect(&models, &ModelManager::ollamaModelsChanged, this, &SetupView::refreshButtons);

    // A permission whose settings cannot be opened says so here too.
    new ToastOverlay(this);

    refresh();
}

int SetupView::step() const {
    return shownStep_;
}

void SetupView::go(int step) {
    SetupNavigator::store(SetupNavigator::clamped(step));
    refresh();
}

void SetupView::refresh() {
    const int current = SetupNavigator::current();
    bool stepChanged = false;
    if (current != shownStep_) {
        // A step's view starts fresh on every visit.
        if (stepView_) {
            stepStack_->removeWidget(stepView_);
            stepView_->deleteLater();
        }
        stepView_ = SetupSteps::make(current, [] { SetupWindowController::shared().relaunch(2); });
        stepStack_->insertWidget(0, stepView_);
        shownStep_ = current;
        scroll_->verticalScrollBar()->setValue(0);
        scroll_->setAccessibleName(SetupNavigator::titles()[current]);
        stepChanged = true;
    }
    static_cast<Capsules*>(capsules_)->setStep(current);
    caption_->setText(SetupNavigator::caption(current));
    refreshButtons();
    if (stepChanged)
        // After the new step's widgets are shown (a queued show).
        QTimer::singleShot(0, this, [this] { enterStep(); });
}

void SetupView::enterStep() {
    if (!stepView_)
        return;
    // The step's first control (the chosen one of a group), else the bottom
    // bar's; never a button the step change hid.
    const QList<QWidget*> controls = Accessible::screenOrder(stepView_);
    QPushButton* primary = step() == SetupNavigator::lastStep ? finish_ : next_;
    QWidget* target =
        controls.isEmpty() ? static_cast<QWidget*>(primary) : Accessible::groupEntry(controls.first());
    if (!target->isEnabled() || !target->isVisibleTo(this))
        target = back_->isVisibleTo(this) ? back_ : nullptr;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    Accessible::announce(this, spokenStep());
}

QString SetupView::spokenStep() const {
    QString text;
    if (const auto* view = qobject_cast<const SetupStep*>(stepView_)) {
        text = view->spokenText();
        // The caption names the step already.
        const QString title = SetupNavigator::titles()[step()] + QStringLiteral(". ");
        if (text.startsWith(title))
            text.remove(0, title.size());
    }
    QStringList parts{caption_->text(), text};
    if (hint_->isVisibleTo(this))
        parts << hint_->text();
    return Accessible::sentences(parts);
}

bool SetupView::focusNextPrevChild(bool next) {
    // In the order of the screen as it is now: a control that appeared on
    // the step since it was shown takes its place among the others.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus)) {
        const QList<QWidget*> order = Accessible::screenOrder(this);
        if (order.isEmpty())
            return false;
        Accessible::groupEntry(next ? order.first() : order.last())
            ->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    } else if (!Accessible::moveFocus(this, focus, next, true))
        return QWidget::focusNextPrevChild(next);
    if (QWidget* now = QApplication::focusWidget(); now && scroll_->widget()->isAncestorOf(now))
        scroll_->ensureWidgetVisible(now);
    return true;
}

void SetupView::refreshButtons() {
    const int current = step();
    const bool last = current == SetupNavigator::lastStep;
    const bool blocked = SetupNavigator::blocked(current);
    back_->setVisible(current >= 1);
    hint_->setVisible(!last && blocked);
    next_->setVisible(!last);
    next_->setEnabled(!blocked);
    // Why it cannot be pressed, for a reader that finds it disabled.
    const QString reason = blocked ? hint_->text() : QString();
    if (next_->accessibleDescription() != reason)
        next_->setAccessibleDescription(reason);
    next_->setDefault(!last);
    finish_->setVisible(last);
    finish_->setDefault(last);
}

void SetupView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!enter || modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Return presses the focused button, as everywhere on the desktop; a
    // switch, a choice or a field leaves it to the forward button.
    if (auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        focused && !focused->isCheckable() && isAncestorOf(focused)) {
        if (focused->isEnabled())
            focused->click();
        event->accept();
        return;
    }
    QPushButton* primary = step() == SetupNavigator::lastStep ? finish_ : next_;
    if (primary->isVisible() && primary->isEnabled())
        primary->click();
    event->accept();
}

void SetupView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background());
}

} // namespace sagwerk
