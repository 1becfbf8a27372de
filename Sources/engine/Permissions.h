#pragma once

#include "platform/PermissionProbe.h"
#include "stores/UserDefaults.h"

#include <QString>

namespace sagwerk::Permissions {

using Pane = PermissionPane;

inline constexpr Setting<bool> requestedSetting{"permissionsRequested.developerID", false};

// The first-launch requests, once per installation.
void requestOnFirstLaunch();
void requestMicrophone();
// Opens the desktop's settings for the pane; where nothing can, logs it and
// shows a toast that says what helps instead.
void openSettings(Pane pane);
// That toast's text.
QString noSettingsHint(Pane pane);
// "Privacy_Microphone", "Privacy_Accessibility", "Privacy_ListenEvent", as
// the log names them.
const char* paneName(Pane pane);

// What a permission's row offers: nothing once it is granted, the request
// for a microphone the user was never asked about, else the settings page.
enum class Offer { granted, request, openSettings };
Offer offer(bool granted, Pane pane, MicrophoneAuthorization microphone);

// True when every permission is there after the desktop's latest answers
// (the status menu's warning is shown otherwise).
bool allGranted();

} // namespace sagwerk::Permissions
