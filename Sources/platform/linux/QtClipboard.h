#pragma once

#include "platform/Clipboard.h"
#include "platform/TaskGroup.h"

#include <QClipboard>
#include <QObject>

#include <cstdint>

namespace sagwerk {

class ServedMimeData;

// The X11 clipboard, or the primary selection, through QClipboard. The change
// count counts every change by anyone, our own included; a fetch of our text
// by another client (or by a widget of this program that pastes it) is
// reported through whenFetched.
class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT

public:
    explicit QtClipboard(QClipboard::Mode mode = QClipboard::Clipboard);
    // Ends the reads still under way.
    ~QtClipboard() override;

    // Another owner's content is read on a task with an X connection of its
    // own; our own content is at hand and comes at once.
    std::shared_ptr<ClipboardReading> startReading() override;
    // Our own content, or another owner's read through Qt on the main thread,
    // which waits for the owner as long as Qt does.
    ClipboardSnapshot snapshot() const;
    void write(const ClipboardSnapshot& content) override;
    void clear() override;
    int changeCount() const override { return changeCount_; }
    void whenFetched(std::function<void()> fn) override;

private:
    friend class ServedMimeData;

    void forgetContent();
    void fetched(std::uint64_t generation);

    const QClipboard::Mode mode_;
    TaskGroup reads_;
    int changeCount_ = 0;
    // Counts our writes; a fetch reported for older content is stale.
    std::uint64_t generation_ = 0;
    bool fetched_ = false;
    // Our own snapshot reads our content too, but that is no fetch.
    mutable bool readingOwn_ = false;
    std::function<void()> onFetched_;
};

} // namespace sagwerk
