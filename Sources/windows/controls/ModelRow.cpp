/*
 * Lays out a checkable button row: a radio dot, title and detail, a trailing status label or load
 * button, and below them a progress line, progress text and an error label. apply() is the single
 * way in for state: it stores the State, shows and hides the parts, announces a new error or a
 * finished download to assistive technology and updates the accessible description. The children
 * other than the load button let mouse events through, so clicks on them reach the row.
 * nextCheckState is empty, so a click emits clicked without toggling, and the checked state
 * changes only through apply().
 */
#include "windows/controls/ModelRow.h"

#include "windows/Accessible.h"
#include "windows/controls/ProgressLine.h"
#include "windows/controls/RadioDot.h"
#include "windows/theme/GhostButtonStyle.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sagwerk {

ModelRow::ModelRow(const QString& id, const QString& title, const QString& detail, QWidget* parent)
    : QAbstractButton(parent)
    , id_(id)
    , dot_(new RadioDot)
    , status_(new ThemeLabel(QString(), 12, QFont::Normal, Theme::Tone::secondary))
    , load_(GhostButtonStyle::button(QStringLiteral("Laden")))
    , progress_(new ProgressLine)
    , progressText_(new ThemeLabel(QString(), 11, QFont::Normal, Theme::Tone::secondary))
    , error_(new ThemeLabel(QString(), 12, QFont::Normal, ThemeColor::orange()))
    , dim_(new QGraphicsOpacityEffect(this))
    , detail_(detail)
    , name_(title) {
    setText(title);
    setCheckable(true);
    // Assistive technology hears the row as a radio button, matching the dot it draws.
    Accessible::setRole(this, QAccessible::RadioButton);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* main = new QHBoxLayout;
    main->setSpacing(12);
    main->addWidget(dot_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel = new ThemeLabel(title, 14, QFont::Medium);
    auto* detailLabel = new ThemeLabel(detail, 12, QFont::Normal, Theme::Tone::secondary);
    texts->addWidget(titleLabel);
    texts->addWidget(detailLabel);
    main->addLayout(texts, 1);
    main->addWidget(status_, 0, Qt::AlignVCenter);
    main->addWidget(load_, 0, Qt::AlignVCenter);
    column->addLayout(main);
    column->addWidget(progress_);
    column->addWidget(progressText_);
    error_->setWordWrap(true);
    column->addWidget(error_);

    // Clicks anywhere but on the button choose the row.
    for (QWidget* child :
         {static_cast<QWidget*>(dot_), static_cast<QWidget*>(titleLabel), static_cast<QWidget*>(detailLabel),
          static_cast<QWidget*>(status_), static_cast<QWidget*>(progress_),
          static_cast<QWidget*>(progressText_), static_cast<QWidget*>(error_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The load button is left out of the transparent children above, so it keeps its own clicks
    // and forwards them as loadRequested.
    connect(load_, &QPushButton::clicked, this, &ModelRow::loadRequested);

    // Beside the row on the bus, not inside the radio button.
    Accessible::liftOut(load_);
    load_->setAccessibleName(QStringLiteral("Laden: ") + name_);

    // The opacity is set once here; apply() only turns the effect on or off.
    dim_->setOpacity(0.85);
    setGraphicsEffect(dim_);
    // Applying the default State starts the row as missing: load button shown, status, progress
    // and error hidden.
    apply(State{});
}

QString ModelRow::statusText() const {
    // The status label wins; with it and the load button both hidden (installed but not chosen)
    // the text is empty.
    if (!status_->isHidden())
        return status_->text();
    return load_->isHidden() ? QString() : load_->text();
}

void ModelRow::setModelName(const QString& name) {
    name_ = name;
    load_->setAccessibleName(QStringLiteral("Laden: ") + name_);
}

QString ModelRow::spokenState(const State& state) {
    QStringList parts;
    if (state.progress) {
        // In tens, so a reader on the row is not told every percent.
        const int tens = static_cast<int>(std::clamp(*state.progress, 0.0, 1.0) * 10) * 10;
        parts << QStringLiteral("Lädt, %1 %").arg(tens);
    } else if (state.installed)
        parts << (state.chosen ? QStringLiteral("Aktiv") : QStringLiteral("Geladen"));
    else
        parts << QStringLiteral("Nicht geladen");
    if (state.error)
        parts << QStringLiteral("Fehler: ") + *state.error;
    return Accessible::sentences(parts);
}

void ModelRow::apply(const State& state) {
    // Both checks compare with the previous state before it is overwritten: the same error twice
    // is announced once, and arrival needs a running download that ended installed without error.
    const bool newError = state.error && state.error != state_.error;
    const bool arrived = state_.progress && !state.progress && state.installed && !state.error;
    state_ = state;
    setChecked(state.chosen);
    dot_->setSelected(state.chosen);

    const bool running = state.progress.has_value();
    // The first case that applies: running, installed and chosen, installed, missing.
    status_->setHidden(!(running || (state.installed && state.chosen)));
    // The row whose download starts keeps the focus its button had.
    if ((running || state.installed) && load_->hasFocus())
        setFocus(Qt::OtherFocusReason);
    // The button goes away while a download runs or once the model is installed.
    load_->setHidden(running || state.installed);
    // Installed but not chosen hides the status, so its text is left as it was.
    if (running) {
        status_->setText(QStringLiteral("Lädt …"));
        status_->setFont(Theme::font(12));
        status_->setColour(Theme::Tone::secondary);
    } else if (state.installed && state.chosen) {
        status_->setText(QStringLiteral("Aktiv"));
        status_->setFont(Theme::font(12, QFont::DemiBold));
        status_->setColour(Theme::Tone::accent);
    }

    progress_->setVisible(running);
    // Without a download the line is reset to 0 while hidden.
    progress_->setValue(state.progress.value_or(0));
    progressText_->setVisible(running && !state.progressText.isEmpty());
    progressText_->setText(state.progressText);
    error_->setVisible(state.error.has_value());
    error_->setText(state.error.value_or(QString()));
    // Announcements happen only while the row is visible; a new error takes precedence over an
    // arrival in the same call.
    if (newError && isVisible())
        Accessible::announce(this, name_ + QStringLiteral(": ") + *state.error);
    else if (arrived && isVisible())
        Accessible::announce(this, name_ + QStringLiteral(": geladen"));
    // What the row is now, read with its name: the state, then what the model is.
    const QString description = Accessible::sentences({spokenState(state), detail_});
    // The description is only set when its text differs from the current one.
    if (accessibleDescription() != description)
        setAccessibleDescription(description);

    // Dimming needs the caller's opt-in and a model that is neither installed nor downloading.
    dim_->setEnabled(state.dimsWhenMissing && !state.installed && !running);
}

void ModelRow::paintEvent(QPaintEvent*) {
    // A ring only once the keyboard moves the focus, as on the other
    // controls: a hidden "Laden" hands its focus on to the next row.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    // The ring is inset 2 pixels so the 2-pixel pen stays inside the row.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::accentSoft(), 2));
    painter.drawPath(Theme::roundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8));
}

} // namespace sagwerk
