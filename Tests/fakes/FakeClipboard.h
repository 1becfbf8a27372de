#pragma once

#include "platform/Clipboard.h"

#include <vector>

namespace sagwerk::test {

class FakeClipboard final : public Clipboard {
public:
    ClipboardSnapshot snapshot() const override { return content; }
    void write(const ClipboardSnapshot& newContent) override {
        content = newContent;
        ++changes;
    }
    void clear() override {
        content.clear();
        ++changes;
    }
    int changeCount() const override { return changes; }

    // Another program takes the clipboard.
    void copyFromElsewhere(const ClipboardSnapshot& theirs) {
        content = theirs;
        ++changes;
    }
    QString plainText() const {
        for (const auto& [type, data] : content)
            if (type.startsWith(QLatin1String("text/plain")))
                return QString::fromUtf8(data);
        return {};
    }

    ClipboardSnapshot content;
    int changes = 0;
};

class FakeKeySender final : public KeySender {
public:
    explicit FakeKeySender(const FakeClipboard& clipboard)
        : clipboard_(&clipboard) {}

    // Remembers what the paste would have inserted.
    void sendPaste() override { pasted.push_back(clipboard_->plainText()); }
    void beep() override { ++beeps; }

    std::vector<QString> pasted;
    int beeps = 0;

private:
    const FakeClipboard* clipboard_;
};

} // namespace sagwerk::test
