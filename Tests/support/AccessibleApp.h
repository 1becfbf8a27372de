#pragma once

// Another process's widgets as a screen reader sees them, over AT-SPI: to
// read what a target window received and to move its focus as a user would.

#include <optional>
#include <string>

namespace sagwerk::test {

class AccessibleApp final {
public:
    // The application registered by process `pid` (Qt registers when
    // QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 is set at its start).
    explicit AccessibleApp(long pid);
    ~AccessibleApp();
    AccessibleApp(const AccessibleApp&) = delete;
    AccessibleApp& operator=(const AccessibleApp&) = delete;

    // Looks the application up again; false while it is not registered.
    bool find();

    // The content of the first element with an editable text ("text" role).
    std::optional<std::string> editableText();
    // Gives the keyboard focus to the first element with this AT-SPI role
    // name ("push button", "text"); true once it reports the focus.
    bool focus(const std::string& role);
    // The role name of the element that has the focus.
    std::optional<std::string> focusedRole();

private:
    struct Tree;
    long pid_;
    Tree* tree_;
};

} // namespace sagwerk::test
