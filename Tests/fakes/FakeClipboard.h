#pragma once

#include "platform/Clipboard.h"

#include <vector>

namespace sagwerk::test {

class FakeClipboard final : public Clipboard {
public:
    ClipboardSnapshot snapshot() const override { return content; }
    void write(const ClipboardSnapshot& newContent) override {
        content = newContent;
        changed();
    }
    void clear() override {
        content.clear();
        changed();
    }
    int changeCount() const override { return changes; }
    void whenFetched(std::function<void()> fn) override {
        if (fetched)
            fn();
        else
            onFetched_ = std::move(fn);
    }

    // Another program takes the clipboard.
    void copyFromElsewhere(const ClipboardSnapshot& theirs) {
        content = theirs;
        changed();
    }
    // The target of a paste reads the text.
    void fetch() {
        fetched = true;
        if (auto fn = std::exchange(onFetched_, nullptr))
            fn();
    }
    QString plainText() const {
        for (const auto& [type, data] : content)
            if (type.startsWith(QLatin1String("text/plain")))
                return QString::fromUtf8(data);
        return {};
    }

    ClipboardSnapshot content;
    int changes = 0;
    bool fetched = false;

private:
    void changed() {
        ++changes;
        fetched = false;
        onFetched_ = nullptr;
    }

    std::function<void()> onFetched_;
};

class FakeKeySender final : public KeySender {
public:
    FakeKeySender(FakeClipboard& clipboard, FakeClipboard& selection)
        : clipboard_(&clipboard)
        , selection_(&selection) {}

    PasteKeys pasteKeysOfFocus() const override { return focusPastesWith; }
    // Remembers what the paste would have inserted, read from the board the
    // keys paste; the target reads it at once unless the test plays a slow one.
    void sendPaste(PasteKeys keys) override {
        sentKeys.push_back(keys);
        FakeClipboard* board = keys == PasteKeys::shiftInsert ? selection_ : clipboard_;
        pasted.push_back(board->plainText());
        if (!targetFetchesLate)
            board->fetch();
    }
    void beep() override { ++beeps; }
    void sendNeutralKey() override { ++neutralKeys; }

    PasteKeys focusPastesWith = PasteKeys::controlV;
    std::vector<PasteKeys> sentKeys;
    std::vector<QString> pasted;
    int beeps = 0;
    int neutralKeys = 0;
    bool targetFetchesLate = false;

private:
    FakeClipboard* clipboard_;
    FakeClipboard* selection_;
};

} // namespace sagwerk::test
