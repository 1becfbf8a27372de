#pragma once

#include "platform/Clipboard.h"

#include <QObject>

namespace sagwerk {

// The X11 clipboard through QClipboard.
class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT

public:
    QtClipboard();

    ClipboardSnapshot snapshot() const override;
    void write(const ClipboardSnapshot& content) override;
    void clear() override;
    int changeCount() const override { return changeCount_; }

private:
    int changeCount_ = 0;
};

} // namespace sagwerk
