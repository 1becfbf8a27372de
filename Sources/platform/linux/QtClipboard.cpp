#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSet>

namespace sagwerk {

namespace {

// Targets that are not data. The X11 housekeeping targets and Qt's own image
// type would make the clipboard grow with every round; asking for DELETE,
// INSERT_SELECTION or INSERT_PROPERTY makes the owner act (delete its
// selection, insert into ours); the others hand out ids of server resources
// (pixmaps, windows, colours), meaningless once we serve them ourselves.
bool isRestorable(const QString& format) {
    static const QSet<QString> skipped = {
        QStringLiteral("TARGETS"),
        QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("application/x-qt-image"),
        QStringLiteral("DELETE"),
        QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"),
        QStringLiteral("PIXMAP"),
        QStringLiteral("BITMAP"),
        QStringLiteral("DRAWABLE"),
        QStringLiteral("WINDOW"),
        QStringLiteral("CLIENT_WINDOW"),
        QStringLiteral("COLORMAP"),
        QStringLiteral("BACKGROUND"),
        QStringLiteral("FOREGROUND"),
        QStringLiteral("PIXEL"),
        QStringLiteral("CURSOR"),
        QStringLiteral("FONT"),
        QStringLiteral("VISUALID"),
    };
    return !skipped.contains(format);
}

const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString plainText = QStringLiteral("text/plain");

} // namespace

// Our clipboard content as served to other clients. Qt asks it for the data
// of a type only when someone requests that type, which tells us when the
// target of a paste has fetched the text. Markers read by clipboard managers
// are no fetch of the text.
class ServedMimeData final : public QMimeData {
public:
    ServedMimeData(QtClipboard* owner, std::uint64_t generation)
        : owner_(owner)
        , generation_(generation) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (!reported_ && owner_ && !owner_->readingOwn_ && mimeType.startsWith(QLatin1String("text/"))) {
            reported_ = true;
            // Queued: the data goes out first, and the content may be replaced
            // only after Qt is done with this object.
            QMetaObject::invokeMethod(
                owner_.data(),
                [owner = owner_, generation = generation_] {
                    if (owner)
                        owner->fetched(generation);
                },
                Qt::QueuedConnection);
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    QPointer<QtClipboard> owner_;
    std::uint64_t generation_;
    mutable bool reported_ = false;
};

QtClipboard::QtClipboard(QClipboard::Mode mode)
    : mode_(mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode changed) {
        if (changed != mode_)
            return;
        ++changeCount_;
        // Another owner took over: nobody will fetch our text any more.
        const bool ours =
            mode_ == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
        if (!ours)
            forgetContent();
    });
}

ClipboardSnapshot QtClipboard::snapshot() const {
    ClipboardSnapshot content;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode_);
    if (!data)
        return content;
    readingOwn_ = true;
    for (const QString& format : data->formats()) {
        if (!isRestorable(format))
            continue;
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            content.emplace_back(format, bytes);
    }
    readingOwn_ = false;
    return content;
}

void QtClipboard::write(const ClipboardSnapshot& content) {
    forgetContent();
    auto* data = new ServedMimeData(this, generation_);
    bool hasPlain = false;
    for (const auto& [format, bytes] : content)
        hasPlain = hasPlain || format == plainText;
    for (const auto& [format, bytes] : content) {
        data->setData(format, bytes);
        // Qt offers the X11 text targets (UTF8_STRING, STRING, TEXT) only for
        // "text/plain"; terminals and GTK programs ask for those.
        if (format == utf8Text && !hasPlain)
            data->setData(plainText, bytes);
    }
    QGuiApplication::clipboard()->setMimeData(data, mode_);
}

void QtClipboard::clear() {
    forgetContent();
    QGuiApplication::clipboard()->clear(mode_);
}

void QtClipboard::whenFetched(std::function<void()> fn) {
    if (fetched_)
        fn();
    else
        onFetched_ = std::move(fn);
}

void QtClipboard::forgetContent() {
    ++generation_;
    fetched_ = false;
    onFetched_ = nullptr;
}

void QtClipboard::fetched(std::uint64_t generation) {
    if (generation != generation_ || fetched_)
        return;
    fetched_ = true;
    if (auto fn = std::exchange(onFetched_, nullptr))
        fn();
}

} // namespace sagwerk
