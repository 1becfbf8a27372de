// The permission probes as the desktop status and the setup step ask them.

#include "platform/linux/DesktopWorkspace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

// This process's open sockets (an X connection is one).
int openSockets() {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget().contains(QStringLiteral("socket:")))
            ++count;
    return count;
}

TEST(DesktopPermissionsTest, InputMonitoringIsAskedOnceAndKeepsNoConnection) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the headless desktop";
    sagwerk::DesktopPermissions permissions;
    const int before = openSockets();
    ASSERT_TRUE(permissions.inputMonitoringAvailable());
    EXPECT_EQ(openSockets(), before) << "a connection was left open";
    // The display's extensions stay: later questions reach no X server at all.
    const QString display = qEnvironmentVariable("DISPLAY");
    qputenv("DISPLAY", ":987");
    for (int poll = 0; poll < 10; ++poll)
        EXPECT_TRUE(permissions.inputMonitoringAvailable());
    qputenv("DISPLAY", display.toLocal8Bit());
}

} // namespace
