#include "platform/linux/QtClipboard.h"

#include "platform/linux/X11SelectionRead.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace sagwerk {

namespace {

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

namespace {

// A read that is over before it starts: our own content.
class ReadAtOnce final : public ClipboardReading {
public:
    explicit ReadAtOnce(ClipboardSnapshot content) { read_.content = std::move(content); }
    bool waitUntil(Deadline) override { return true; }
    double silentFor() override { return 0; }
    ClipboardRead take() override { return std::move(read_); }

private:
    ClipboardRead read_;
};

} // namespace

QtClipboard::QtClipboard(QClipboard::Mode mode)
    : mode_(mode)
    , reads_(mode == QClipboard::Selection ? "sag-werk.primary" : "sag-werk.clipboard") {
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

QtClipboard::~QtClipboard() {
    reads_.abort();
}

std::shared_ptr<ClipboardReading> QtClipboard::startReading() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode_ == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard())
        return std::make_shared<ReadAtOnce>(snapshot());
    return X11SelectionRead::start(reads_, mode_ == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD", {});
}

ClipboardSnapshot QtClipboard::snapshot() const {
    ClipboardSnapshot content;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode_);
    if (!data)
        return content;
    readingOwn_ = true;
    for (const QString& format : data->formats()) {
        if (!isRestorableTarget(format))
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
