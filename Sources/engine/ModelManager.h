#pragma once

#include "engine/Models.h"
#include "platform/TaskGroup.h"
#include "stores/UserDefaults.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sagwerk {

// The shared model service: downloads, verifies and installs speech models,
// and lists and pulls the LLM runner's models. Its published fields change
// only on the main thread, and its operations are called there; the network
// and the digest run on threads of its own.
class ModelManager final : public QObject {
    Q_OBJECT

public:
    // Where the speech models are fetched from: this address followed directly
    // by the model's file name.
    static inline const Setting<QString> baseURLSetting{
        "modelBaseURL", QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main/")};

    explicit ModelManager(QObject* parent = nullptr);
    ~ModelManager() override;

    static ModelManager& shared();

    // Per speech-model id or runner model name: the fraction 0...1 of the
    // download or pull that runs; an entry exists exactly while it runs.
    const QMap<QString, double>& progress() const { return progress_; }
    // Per id or name: the message of the last failed attempt.
    const QMap<QString, QString>& errors() const { return errors_; }
    // The runner's installed models; none before its first answer and while
    // it does not answer.
    const std::optional<QStringList>& ollamaModels() const { return ollamaModels_; }

    // Fetches the model into "<id>.download" in the data folder, checks its
    // digest and only then moves it over the installed file. Ignored while a
    // download of the same model runs. Returns at once.
    void download(const WhisperModel& model);

    // Asks the runner at `endpoint` for its models; the answer arrives later in
    // ollamaModels. A call while one is under way is folded into one more
    // request after it, so polling never piles requests up.
    void refreshOllama(const QString& endpoint);

    // Has the runner download `model`, following its progress; ignored while a
    // pull of that name runs. Refreshes the list when it ends. A stream that
    // ends cleanly without the runner's closing success line counts as done
    // when that refresh lists the model, as failed when it does not.
    void pull(const QString& model, const QString& endpoint);

    // Quit: cancels every transfer, removes partial downloads and waits for
    // the threads. Nothing starts afterwards.
    void shutdown();

    // Removes the partial downloads that a process ended by force (killed,
    // its display gone) left in the data folder. For the start, before any
    // download runs.
    static void removeLeftoverDownloads();

    // The least a speech-model download must move: below `bytesPerSecond`
    // on average for `seconds` it fails, so a dead mirror ends. Tests shorten it.
    struct TransferFloor {
        long bytesPerSecond = 1024;
        long seconds = 60;
    };
    void setTransferFloor(TransferFloor floor) { transferFloor_ = floor; }

    // The file's SHA-256 as 64 lower-case hex digits, read in 8 MiB chunks;
    // none when it cannot be opened or `stop` became true while reading.
    static std::optional<QString> sha256(const QString& path, const std::atomic_bool* stop = nullptr);

    // The runner's answers as the transfers read them, for the fuzz targets:
    // the model list's names (none when it is no list), and a pull's lines
    // arriving `chunk` bytes at a time.
    static std::optional<QStringList> readModelList(const std::string& body);
    struct PullAnswer {
        std::optional<QString> error; // the text of an "error" line
        std::vector<double> fractions;
        std::size_t pendingBytes = 0; // of a line still unfinished
    };
    static PullAnswer readPullAnswer(std::string_view body, std::size_t chunk);

signals:
    void progressChanged();
    void errorsChanged();
    void ollamaModelsChanged();

private:
    void post(std::function<void()> fn);

    void transfer(const WhisperModel& model, const QString& address, TransferFloor floor);
    void setProgress(const QString& key, double fraction);
    void finish(const WhisperModel& model, const std::optional<QString>& error);
    void select(const WhisperModel& model);

    void startRefresh(const QString& endpoint);
    void refreshed(std::optional<QStringList> names, std::uint64_t number);
    void pullStream(const QString& model, const QString& endpoint, const std::string& body);
    // `unconfirmed`: the stream ended without an error and without the
    // closing success line; the next refresh decides.
    void pullEnded(const QString& model, const QString& endpoint, const std::optional<QString>& error,
                   bool unconfirmed);

    QMap<QString, double> progress_;
    QMap<QString, QString> errors_;
    std::optional<QStringList> ollamaModels_;

    bool refreshing_ = false;
    std::optional<QString> pendingRefresh_; // endpoint of the request folded in
    std::uint64_t refreshesStarted_ = 0;
    // Pulls waiting for the list: per name, the number of the first refresh
    // started after the pull ended; an earlier one may predate the model.
    QMap<QString, std::uint64_t> unconfirmedPulls_;
    TransferFloor transferFloor_;
    // The network and the digest; stopped at quit.
    TaskGroup tasks_{"sag-werk.models"};
};

} // namespace sagwerk
