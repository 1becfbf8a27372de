#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace sagwerk {

namespace {

// X11 housekeeping targets and Qt's own image type: restoring them would make
// the clipboard grow with every round.
bool isHousekeeping(const QString& format) {
    static const QStringList skipped = {
        QStringLiteral("TARGETS"),
        QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("application/x-qt-image"),
    };
    return skipped.contains(format);
}

} // namespace

QtClipboard::QtClipboard() {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++changeCount_;
    });
}

ClipboardSnapshot QtClipboard::snapshot() const {
    ClipboardSnapshot content;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return content;
    for (const QString& format : data->formats()) {
        if (isHousekeeping(format))
            continue;
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            content.emplace_back(format, bytes);
    }
    return content;
}

void QtClipboard::write(const ClipboardSnapshot& content) {
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : content)
        data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void QtClipboard::clear() {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

} // namespace sagwerk
