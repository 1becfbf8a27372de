#pragma once

#include "platform/PermissionProbe.h"
#include "platform/Workspace.h"

#include <QStringList>

#include <functional>

#include <memory>
#include <mutex>
#include <optional>

class QDBusServiceWatcher;

namespace sagwerk {

class XDisplay;
namespace DesktopEntries {
class WatchedIndex;
}

// Opening addresses and revealing files through the desktop.
class DesktopWorkspace final : public Workspace {
public:
    DesktopWorkspace();
    ~DesktopWorkspace() override;

    bool openUrl(const QUrl& url) override;
    void revealFile(const QString& path) override;
    std::optional<QString> frontmostApplicationName() const override;

private:
    // Asked at the end of every dictation, before its paste: the connection
    // is opened once and kept (main thread only).
    mutable std::unique_ptr<XDisplay> display_;
    // Read at start and when the folders change, never on a dictation's way.
    std::unique_ptr<DesktopEntries::WatchedIndex> entries_;
};

// The XDG autostart entry ~/.config/autostart/sag-werk.desktop that starts
// `executable` (this program unless given).
class AutostartEntry final : public LoginItem {
public:
    explicit AutostartEntry(QString executable = {});

    static QString path();
    // The Exec value that starts this executable, quoted and escaped.
    static QString execLine(const QString& executable);
    // The program and arguments an Exec value (as written in the file)
    // starts; none when it breaks the desktop-entry rules. Field codes other
    // than %% expand to nothing.
    static std::optional<QStringList> execArguments(const QString& value);

    // Whether the entry exists, is switched on and starts this executable.
    bool isEnabled() const override;
    QString enable() override;
    QString disable() override;

private:
    QString executable_;
};

// What stands for the privacy permissions on an X11 desktop: the sound
// server with a source, the accessibility bus, and XInput2 on the display.
class DesktopPermissions final : public PermissionProbe {
public:
    DesktopPermissions();
    ~DesktopPermissions() override;
    DesktopPermissions(const DesktopPermissions&) = delete;
    DesktopPermissions& operator=(const DesktopPermissions&) = delete;

    // Safe from any thread; each may wait on the sound server, the session
    // bus or the X server.
    MicrophoneAuthorization microphone() const override;
    bool accessibilityTrusted() const override;
    bool inputMonitoringAvailable() const override;
    // Main thread only: the session bus's notices arrive there.
    void setOnChange(std::function<void()> changed) override;
    void requestMicrophone() override {}
    bool openPane(PermissionPane pane) override;

private:
    mutable std::mutex displayLock_;
    mutable std::optional<bool> inputMonitoring_; // under displayLock_
    std::function<void()> onChange_;
    std::unique_ptr<QDBusServiceWatcher> busWatcher_;
};

} // namespace sagwerk
