#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <string>

namespace sagwerk::test {

// Points HOME and the XDG folders at a fresh temporary tree, so no test
// touches the real user's files. Called by the test mains before anything
// else reads a path.
void setUpTemporaryHome();

// The temporary HOME of this process.
QString temporaryHome();

// Empties the program's data folder and user defaults between tests.
void wipeUserData();

// A fixture's first base: stores among its members read their files when
// they are built, so the previous test's files must be gone before that.
struct WipedUserData {
    WipedUserData() { wipeUserData(); }
};

// Environment variables set for one test; the earlier values come back with
// its end.
class EnvironmentScope final {
public:
    EnvironmentScope() = default;
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name.c_str());
            else
                qputenv(name.c_str(), value);
        }
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

    void set(const char* name, const QByteArray& value) {
        keep(name);
        qputenv(name, value);
    }
    void unset(const char* name) {
        keep(name);
        qunsetenv(name);
    }

private:
    void keep(const char* name) { saved_.try_emplace(name, qgetenv(name)); }

    std::map<std::string, QByteArray> saved_;
};

} // namespace sagwerk::test
