#pragma once

#include "stores/History.h"
#include "stores/StoreFiles.h"
#include "stores/UserDefaults.h"

#include <QByteArray>
#include <QObject>

namespace sagwerk {

// The last dictations, newest first, kept in history.json in the data folder;
// recordings kept with them live in its folder "audio" as <ID>.wav.
// Main thread only.
class HistoryStore final : public QObject, public History {
    Q_OBJECT

public:
    using Entry = HistoryEntry;

    // Whether recordings of successful dictations are kept; failed ones are
    // always kept so that they can be retried.
    inline static constexpr Setting<bool> keepAudioSetting{"keepAudio", true};
    inline static constexpr std::size_t capacity = 20;

    // Loads history.json from `directory` (its newest entries, up to the
    // capacity) and deletes the recordings of the audio folder that belong to
    // no entry. A file that does not decode is kept aside (numbered beside
    // earlier ones); the recordings such kept files name stay.
    explicit HistoryStore(const QString& directory, QObject* parent = nullptr);
    // The store over the data folder, made on first use.
    static HistoryStore& shared();

    // Read each time: the settings page changes it while the program runs.
    static bool keepAudio();

    QString url() const;
    QString audioDirectory() const;
    // The entry's audio file, whether or not it exists.
    QString audioPath(const QUuid& id) const;

    const std::vector<Entry>& entries() const override { return entries_; }
    void add(const QString& text, const std::optional<QString>& raw, const std::optional<QString>& error,
             const std::optional<QString>& audio) override;
    // Changes text, raw and error of the entry; nothing happens for an unknown id.
    void update(const QUuid& id, const QString& text, const std::optional<QString>& raw,
                const std::optional<QString>& error) override;
    void remove(const QUuid& id);
    void clear();

    std::optional<QString> audioURL(const Entry& entry) const override;
    std::optional<QString> lastText() const override;

    const std::set<QUuid>& busy() const override { return busy_; }
    void setBusy(const QUuid& id, bool busy) override;

    // history.json: a compact array of entry objects; none when it does not
    // decode. Reading keeps the first `capacity` entries (the newest).
    static QByteArray encode(const std::vector<Entry>& entries);
    static std::optional<std::vector<Entry>> decode(const QByteArray& data);

signals:
    void entriesChanged();
    void busyChanged();

private:
    void removeOrphans();
    bool audioFolderIsPlain() const;
    std::optional<QByteArray> encoded() const;
    void save() const;
    StoreFiles::Write write(const QByteArray& data, std::function<void()> afterWrite) const;
    void saveThenDeleteAudio(const std::vector<QUuid>& dropped);

    QString directory_;
    std::vector<Entry> entries_;
    std::set<QUuid> busy_;
};

} // namespace sagwerk
