#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace sagwerk {

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual bool openUrl(const QUrl& url) = 0;
    virtual void revealFile(const QString& path) = 0;
    // The display name of the application whose window is active, if any.
    virtual std::optional<QString> frontmostApplicationName() const = 0;
};

// Starting the program with the desktop session.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Empty on success, else the reason.
    virtual QString enable() = 0;
    virtual QString disable() = 0;
};

} // namespace sagwerk
