/*
 * Points HOME and the XDG folders at subfolders of one temporary tree, which stays alive in a
 * file-level pointer until the process ends. wipeUserData() empties the program's data folder and
 * defaults between tests. temporaryHome() is empty until setUpTemporaryHome() has run.
 */
#include "support/TestEnvironment.h"

#include "stores/Paths.h"
#include "stores/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace sagwerk::test {

namespace {
std::unique_ptr<QTemporaryDir> home;
}

void setUpTemporaryHome() {
    // A second call replaces the pointer, and the earlier QTemporaryDir removes its tree as it is
    // destroyed.
    home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sag-werk-test-XXXXXX"));
    const QString root = home->path();
    const auto set = [&](const char* name, const QString& sub) {
        const QString path = root + sub;
        QDir().mkpath(path);
        ::setenv(name, QFile::encodeName(path).constData(), 1);
    };
    set("HOME", QString());
    set("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    set("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    set("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    set("XDG_STATE_HOME", QStringLiteral("/.local/state"));
    // Recordings go to the runtime folder; a private one keeps them apart.
    if (qEnvironmentVariableIsEmpty("SAGWERK_KEEP_RUNTIME_DIR")) {
        set("XDG_RUNTIME_DIR", QStringLiteral("/run"));
        // Owner-only permissions (rwx for the owner, nothing for others) on the private runtime
        // folder.
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

QString temporaryHome() {
    return home ? home->path() : QString();
}

void wipeUserData() {
    QDir(Paths::dataDirectory()).removeRecursively();
    UserDefaults::standard().clear();
}

} // namespace sagwerk::test
