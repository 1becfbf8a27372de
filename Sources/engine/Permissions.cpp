#include "engine/Permissions.h"

#include "engine/DesktopStatus.h"

#include "platform/PermissionProbe.h"
#include "platform/Platform.h"
#include "stores/SystemLog.h"
#include "stores/Toast.h"

namespace sagwerk::Permissions {

namespace {

// There is no permission database on this desktop to clear a stale entry
// from, so a reset has nothing to run.
void resetEntry(const char* /*service*/) {}

} // namespace

Offer offer(bool granted, Pane pane, MicrophoneAuthorization microphone) {
    if (granted)
        return Offer::granted;
    if (pane == Pane::microphone && microphone == MicrophoneAuthorization::NotDetermined)
        return Offer::request;
    return Offer::openSettings;
}

void requestOnFirstLaunch() {
    auto& defaults = UserDefaults::standard();
    if (defaults.value(requestedSetting))
        return;
    // Marked first, so the requests run once per installation even if they fail.
    defaults.set(requestedSetting.key, true);

    PermissionProbe& probe = *platform().permissions;
    const auto microphone = probe.microphone();
    if (microphone != MicrophoneAuthorization::Authorized &&
        microphone != MicrophoneAuthorization::NotDetermined)
        resetEntry("Microphone");
    if (!probe.accessibilityTrusted())
        resetEntry("Accessibility");
    if (!probe.inputMonitoringAvailable())
        resetEntry("ListenEvent");

    probe.requestMicrophone();
}

void requestMicrophone() {
    platform().permissions->requestMicrophone();
}

const char* paneName(Pane pane) {
    switch (pane) {
    case Pane::microphone:
        return "Privacy_Microphone";
    case Pane::accessibility:
        return "Privacy_Accessibility";
    case Pane::inputMonitoring:
        return "Privacy_ListenEvent";
    }
    return "";
}

QString noSettingsHint(Pane pane) {
    switch (pane) {
    case Pane::microphone:
        return QStringLiteral(
            "Keine Toneinstellungen gefunden: Mikrofon anschließen oder pavucontrol installieren");
    case Pane::accessibility:
        return QStringLiteral("Keine Einstellungen gefunden: at-spi2-core installieren und neu anmelden");
    case Pane::inputMonitoring:
        return QStringLiteral("Keine Einstellungen gefunden: sag-werk braucht eine X11-Sitzung mit XInput2");
    }
    return {};
}

void openSettings(Pane pane) {
    if (platform().permissions->openPane(pane))
        return;
    // Nothing to open on this desktop: say so, and what would help instead.
    SystemLog::write(
        QStringLiteral("sag-werk: Einstellungen nicht zu öffnen (%1): kein Einstellungsprogramm gefunden")
            .arg(QLatin1String(paneName(pane))));
    Toast::shared().show(noSettingsHint(pane), true);
}

bool allGranted() {
    return DesktopStatus::shared().latest().allGranted();
}

} // namespace sagwerk::Permissions
