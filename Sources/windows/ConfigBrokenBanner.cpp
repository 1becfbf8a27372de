/*
 * Shows a warning banner while the config file cannot be read and keeps it in step with the config
 * store. The constructor lays out a warning symbol, a headline and reason column, and two buttons.
 * It then connects refresh to the store's brokenReasonChanged signal and calls it once, so the
 * banner starts in the right state. refresh copies the store's reason into the label, shows or
 * hides the banner through PageSkeleton::setShown, and tells screen readers when it has just
 * appeared.
 */
#include "windows/ConfigBrokenBanner.h"

#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "stores/Config.h"
#include "stores/ConfigStore.h"
#include "windows/Accessible.h"
#include "windows/PageSkeleton.h"
#include "windows/theme/AccentButtonStyle.h"
#include "windows/theme/GhostButtonStyle.h"
#include "windows/theme/SymbolView.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"
#include "windows/theme/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace sagwerk {

void revealConfigFile() {
    // With no workspace on the platform the click does nothing.
    if (Workspace* workspace = platform().workspace)
        workspace->revealFile(Config::url());
}

ConfigBrokenBanner::ConfigBrokenBanner(QWidget* parent)
    : WarningBox(parent) {
    setObjectName(QStringLiteral("configBrokenBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new SymbolView(Symbol("exclamationmark.triangle.fill"), 13, ThemeColor::orange()), 0,
                   Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // Both wrap as narrow as the two buttons leave them (a reason may hold a
    // long path), so the banner fits the smallest window.
    headline_ = new WrappingLabel(
        QStringLiteral("config.json ist fehlerhaft, Änderungen werden deshalb nicht gespeichert."), 13,
        QFont::Medium);
    column->addWidget(headline_);
    reason_ = new WrappingLabel(QString(), 12, QFont::Normal, Theme::Tone::secondary);
    column->addWidget(reason_);
    row->addLayout(column, 1);

    reveal_ = GhostButtonStyle::button(QStringLiteral("Im Dateimanager zeigen"));
    reset_ = AccentButtonStyle::button(QStringLiteral("Zurücksetzen"));
    row->addWidget(reveal_, 0, Qt::AlignTop);
    row->addWidget(reset_, 0, Qt::AlignTop);
    // The reset button hands the broken file to the store; the banner changes only through the
    // store's brokenReasonChanged signal.
    connect(reveal_, &QPushButton::clicked, this, [] { revealConfigFile(); });
    connect(reset_, &QPushButton::clicked, this, [] { ConfigStore::shared().resetBrokenFile(); });
    connect(&ConfigStore::shared(), &ConfigStore::brokenReasonChanged, this, &ConfigBrokenBanner::refresh);
    refresh();
}

void ConfigBrokenBanner::refresh() {
    // When the reason is cleared, the label keeps its last text; only the banner's visibility
    // changes.
    const auto& reason = ConfigStore::shared().brokenReason();
    if (reason)
        reason_->setText(*reason +
                         QStringLiteral(" Repariere die Datei oder setze sie zurück (die alte bleibt "
                                        "als config.defekt.json erhalten)."));
    // Taken before setShown so the hidden-to-shown step can be detected.
    const bool wasShown = isVisible();
    PageSkeleton::setShown(*this, reason.has_value());
    // Announced only on that step, so a new reason while already shown is not said again.
    // isVisible is read after setShown and stays false while the window is hidden, so nothing is
    // said then.
    if (reason && !wasShown && isVisible())
        Accessible::announce(this, headline_->text() + QLatin1Char(' ') + reason_->text());
}

} // namespace sagwerk
