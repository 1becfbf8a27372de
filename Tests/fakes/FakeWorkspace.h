/*
 * Records what the program asks of the desktop. Opened URLs and revealed files go into lists in
 * call order, and the frontmost application name is whatever the test sets. The login item keeps
 * an enabled flag that enable and disable change only while `failure` is empty. Both return that
 * failure text either way and count every call.
 */
#pragma once

#include "platform/Workspace.h"

#include <vector>

namespace sagwerk::test {

class FakeWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    void revealFile(const QString& path) override { revealed.push_back(path); }
    std::optional<QString> frontmostApplicationName() const override { return frontmost; }

    std::optional<QString> frontmost;
    std::vector<QUrl> opened;
    std::vector<QString> revealed;
};

class FakeLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return enabled; }
    QString enable() override {
        ++enables;
        // An empty failure means success: the flag changes and the empty string goes back to the
        // caller.
        if (failure.isEmpty())
            enabled = true;
        return failure;
    }
    QString disable() override {
        ++disables;
        if (failure.isEmpty())
            enabled = false;
        return failure;
    }

    bool enabled = false;
    QString failure; // non-empty: every change fails with it
    int enables = 0;
    int disables = 0;
};

} // namespace sagwerk::test
