#pragma once

#include "platform/Clipboard.h"

#include <memory>
#include <optional>
#include <vector>

namespace sagwerk::test {

// A read of the fake's content as it was when the read began. An owner that
// hangs hands out its first types and then nothing more; a slow one keeps
// answering through `slowWaits` waits before the read ends.
class FakeReading final : public ClipboardReading {
public:
    FakeReading(ClipboardSnapshot content, std::optional<std::size_t> hangsAfter, int slowWaits = 0)
        : content_(std::move(content))
        , hangsAfter_(hangsAfter)
        , slowWaits_(slowWaits) {}

    bool waitUntil(Deadline deadline) override {
        deadlines.push_back(deadline);
        if (slowWaits_ > 0) {
            --slowWaits_;
            return false;
        }
        return !hangsAfter_;
    }
    double silentFor() override { return hangsAfter_ ? 0.4 : 0.0; }
    ClipboardRead take() override {
        ++taken;
        ClipboardRead read;
        if (!hangsAfter_) {
            read.content = content_;
            return read;
        }
        for (std::size_t i = 0; i < content_.size(); ++i) {
            if (i < *hangsAfter_)
                read.content.push_back(content_[i]);
            else
                read.missing.push_back(content_[i].first);
        }
        if (*hangsAfter_ == 0 && !content_.empty())
            read.missing = QStringList{QStringLiteral("TARGETS")};
        read.gap = ClipboardRead::Gap::outOfTime;
        read.silentFor = 0.4;
        return read;
    }

    std::vector<Deadline> deadlines;
    int taken = 0;

private:
    ClipboardSnapshot content_;
    std::optional<std::size_t> hangsAfter_;
    int slowWaits_;
};

class FakeClipboard final : public Clipboard {
public:
    std::shared_ptr<ClipboardReading> startReading() override {
        auto reading = std::make_shared<FakeReading>(content, ownerHangsAfter, ownerSlowWaits);
        readings.push_back(reading);
        return reading;
    }
    ClipboardSnapshot snapshot() const { return content; }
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
    // The owner of the content hangs after handing out this many types.
    std::optional<std::size_t> ownerHangsAfter;
    // The owner is still sending when the paste has waited this many times.
    int ownerSlowWaits = 0;
    std::vector<std::shared_ptr<FakeReading>> readings;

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
