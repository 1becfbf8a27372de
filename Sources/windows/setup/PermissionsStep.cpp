/*
 * Builds the permissions step: one card row per StepContent permission text, plus a restart hint
 * whose button calls onRelaunch. Each row holds a granted label and two buttons, and redraw shows
 * exactly one of the three. read() combines the Controller's key-tap state with DesktopStatus's
 * latest answers. refresh() rereads them on DesktopStatus::changed, and redraw() maps each row's
 * flag to a Permissions::Offer. While shown the step holds a DesktopStatus watch, and watching_
 * keeps watch and unwatch paired across show, hide and destruction.
 */
#include "windows/setup/PermissionsStep.h"

#include "engine/Controller.h"
#include "engine/DesktopStatus.h"
#include "windows/Accessible.h"
#include "windows/theme/AccentButtonStyle.h"
#include "windows/theme/Card.h"
#include "windows/theme/Divider.h"
#include "windows/theme/GhostButtonStyle.h"
#include "windows/theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace sagwerk {

namespace {

// A row's button says which right it is for, and what the right is for.
QPushButton* named(QPushButton* button, const StepContent::PermissionRow& row) {
    // A button reading "X" in the row titled "Y" is named "X: Y", so identical buttons in
    // different rows can be told apart.
    button->setAccessibleName(button->text() + QStringLiteral(": ") + row.title);
    button->setAccessibleDescription(row.subtitle);
    return button;
}

} // namespace

PermissionsStep::PermissionsStep(std::function<void()> onRelaunch, QWidget* parent)
    : SetupStep(0, parent)
    , onRelaunch_(std::move(onRelaunch))
    , flags_(read()) {
    addHeader(1);

    auto* card = new Card;
    const auto& texts = StepContent::permissionRows();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Dividers go only between rows, never before the first.
        if (i > 0)
            card->addRow(new Divider);
        // Rows are paired with the texts by index, so the order of permissionRows() fixes what
        // action(index) refers to.
        card->addRow(makeRow(rows_[i], texts[i]));
    }
    add(card);

    hint_ = new QWidget;
    hint_->setObjectName(QStringLiteral("restartHint"));
    auto* hint = new QHBoxLayout(hint_);
    hint->setContentsMargins(0, 14, 0, 0);
    auto* hintText =
        new ThemeLabel(StepContent::restartHintText(), 12, QFont::Normal, Theme::Tone::secondary);
    hintText->setWordWrap(true);
    hint->addWidget(hintText, 1);
    auto* restart = AccentButtonStyle::button(QStringLiteral("Jetzt neu starten"));
    restart->setAccessibleName(restart->text());
    restart->setAccessibleDescription(StepContent::restartHintText());
    connect(restart, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and then the button does nothing.
        if (onRelaunch_)
            onRelaunch_();
    });
    hint->addWidget(restart, 0, Qt::AlignVCenter);
    add(hint_);

    // The desktop's answers come from off the main thread; a right given in
    // the system's settings shows when they change.
    connect(&DesktopStatus::shared(), &DesktopStatus::changed, this, &PermissionsStep::refresh);
    // Only redraw here, since flags_ was already read in the initializer list.
    redraw();
}

StepContent::PermissionFlags PermissionsStep::read() {
    // In this order, as the rows and the hint depend on them.
    StepContent::PermissionFlags flags;
    const Controller* controller = Controller::instance();
    // Without a Controller instance the key tap counts as not installed.
    flags.keyTap = controller && controller->keyTapInstalled();
    const DesktopStatus::Answers& answers = DesktopStatus::shared().latest();
    // Only an exact Authorized answer counts as granted; every other microphone state is false.
    flags.mic = answers.microphone == MicrophoneAuthorization::Authorized;
    flags.ax = answers.accessibility;
    flags.input = answers.inputMonitoring;
    return flags;
}

QWidget* PermissionsStep::makeRow(Row& row, const StepContent::PermissionRow& text) {
    // The pane is stored first: granted(), redraw and the open button's handler all key off it.
    row.pane = text.pane;
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(16, 14, 16, 14);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new ThemeLabel(text.title, 14, QFont::Medium, Theme::Tone::text);
    auto* subtitle = new ThemeLabel(text.subtitle, 12, QFont::Normal, Theme::Tone::secondary);
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);

    row.granted = new ThemeLabel(StepContent::actionText(Permissions::Offer::granted), 12, QFont::DemiBold,
                                 Theme::Tone::accent);
    row.title = text.title;
    row.allow = named(AccentButtonStyle::button(StepContent::actionText(Permissions::Offer::request)), text);
    // This button always asks for the microphone, whichever row it sits in; redraw shows it only
    // where the offer is request.
    connect(row.allow, &QPushButton::clicked, this, [] { Permissions::requestMicrophone(); });
    row.open =
        named(GhostButtonStyle::button(StepContent::actionText(Permissions::Offer::openSettings)), text);
    // The pane is captured by value, so the handler does not refer back into the row.
    const Permissions::Pane pane = row.pane;
    connect(row.open, &QPushButton::clicked, this, [pane] { Permissions::openSettings(pane); });
    // All three trailing widgets are added; redraw alone decides which one is visible.
    for (QWidget* trailing : {static_cast<QWidget*>(row.granted), static_cast<QWidget*>(row.allow),
                              static_cast<QWidget*>(row.open)})
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return line;
}

bool PermissionsStep::granted(Permissions::Pane pane) const {
    switch (pane) {
    case Permissions::Pane::microphone:
        return flags_.mic;
    case Permissions::Pane::accessibility:
        return flags_.ax;
    case Permissions::Pane::inputMonitoring:
        return flags_.input;
    }
    // Reached only for a pane value outside the three cases, which counts as not granted.
    return false;
}

void PermissionsStep::refresh() {
    flags_ = read();
    redraw();
}

void PermissionsStep::redraw() {
    // The microphone's status as it is now: "Erlauben" only while the user was never asked.
    const MicrophoneAuthorization microphone = DesktopStatus::shared().latest().microphone;
    for (Row& row : rows_) {
        // The previous offer is kept so that only a change into granted is announced. The
        // constructor's first redraw runs before the step is visible and stays silent.
        const Permissions::Offer before = row.action;
        row.action = Permissions::offer(granted(row.pane), row.pane, microphone);
        // A right given in the system's settings while the step is shown.
        if (isVisible() && before != row.action && row.action == Permissions::Offer::granted)
            Accessible::announce(this, Accessible::sentences({row.title + QStringLiteral(": ") +
                                                              StepContent::actionText(row.action)}));
        // The three visibilities are mutually exclusive, since each compares against a different
        // offer.
        row.granted->setVisible(row.action == Permissions::Offer::granted);
        row.allow->setVisible(row.action == Permissions::Offer::request);
        row.open->setVisible(row.action == Permissions::Offer::openSettings);
    }
    hint_->setVisible(StepContent::showsRestartHint(flags_));
}

QString PermissionsStep::spokenText() const {
    QStringList parts{SetupStep::spokenText()};
    // The rows' state, which no control tells where a right is given.
    for (const Row& row : rows_)
        parts << row.title + QStringLiteral(": ") +
                     (row.action == Permissions::Offer::granted ? StepContent::actionText(row.action)
                                                                : QStringLiteral("nicht erteilt"));
    // isVisibleTo(this) tests the hint's own visibility, so the result holds even while the step
    // itself is hidden.
    if (hint_->isVisibleTo(this))
        parts << StepContent::restartHintText();
    return Accessible::sentences(parts);
}

PermissionsStep::~PermissionsStep() {
    // exchange returns the old flag and clears it, so unwatch runs only if a watch is still held.
    if (std::exchange(watching_, false))
        DesktopStatus::shared().unwatch();
}

void PermissionsStep::showEvent(QShowEvent* event) {
    if (!std::exchange(watching_, true))
        DesktopStatus::shared().watch();
    SetupStep::showEvent(event);
}

void PermissionsStep::hideEvent(QHideEvent* event) {
    if (std::exchange(watching_, false))
        DesktopStatus::shared().unwatch();
    SetupStep::hideEvent(event);
}

} // namespace sagwerk
