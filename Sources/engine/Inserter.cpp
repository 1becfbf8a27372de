#include "engine/Inserter.h"

#include "platform/Clipboard.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"

namespace sagwerk::Inserter {

namespace {

constexpr double restoreDelay = 0.5;
const QString plainText = QStringLiteral("text/plain;charset=utf-8");

} // namespace

void paste(const QString& text, bool restoreClipboard) {
    Clipboard* clipboard = platform().clipboard;
    const ClipboardSnapshot before = restoreClipboard ? clipboard->snapshot() : ClipboardSnapshot{};

    clipboard->clear();
    clipboard->write({{plainText, text.toUtf8()},
                      {QLatin1String(transient), QByteArray()},
                      {QLatin1String(passwordManagerHint), QByteArrayLiteral("secret")}});
    const int ours = clipboard->changeCount();

    platform().keySender->sendPaste();

    if (!restoreClipboard)
        return;
    platform().scheduler->after(restoreDelay, [before, ours] {
        Clipboard* now = platform().clipboard;
        // Someone copied meanwhile: theirs wins. An empty clipboard before
        // leaves the dictated text where it is.
        if (now->changeCount() != ours || before.empty())
            return;
        now->clear();
        now->write(before);
    });
}

void putPlainText(const QString& text) {
    Clipboard* clipboard = platform().clipboard;
    clipboard->clear();
    clipboard->write({{plainText, text.toUtf8()}});
}

} // namespace sagwerk::Inserter
