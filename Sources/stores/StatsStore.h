#pragma once

#include "stores/History.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace sagwerk {

// Counts what the user dictates, per calendar day and across all time, in
// stats.json in the data folder. Main thread only.
class StatsStore final : public QObject, public Statistics {
    Q_OBJECT

public:
    // One day's counters; also the sum the aggregates return.
    struct Day {
        std::int64_t words = 0;
        std::int64_t dictations = 0;
        // Words and seconds of the dictations whose length is known, for the speaking rate.
        std::int64_t timedWords = 0;
        double seconds = 0;

        Day& operator+=(const Day& other);
        bool operator==(const Day&) const = default;
    };

    using Counts = std::map<QString, std::int64_t>;

    // The content of stats.json. Word, phrase and application keys are kept
    // in canonical composition, so equivalent spellings count as one.
    struct Storage {
        std::map<QString, Day> days; // by day key
        Counts words;
        Counts phrases; // dictations each phrase occurred in
        Counts apps;    // words per application
        std::optional<Counts> capitalized;
        std::optional<QDateTime> since;
        bool seededFromHistory = false;

        bool operator==(const Storage&) const = default;
    };

    // (display text, count), best first.
    using Ranking = std::vector<std::pair<QString, std::int64_t>>;

    // The word and phrase tables are cut back to the most frequent entries
    // when they outgrow these sizes, so stats.json stays small enough to
    // rewrite after every dictation.
    inline static constexpr std::size_t wordsLimit = 6000;
    inline static constexpr std::size_t wordsKept = 3000;
    inline static constexpr std::size_t phrasesLimit = 12000;
    inline static constexpr std::size_t phrasesKept = 5000;

    // Loads stats.json from `directory` and replays `history` into it unless
    // that was done before. Takes the system's time zone now, once.
    StatsStore(const QString& directory, History& history, QObject* parent = nullptr);
    // The store over the data folder, made on first use.
    static StatsStore& shared();

    const Storage& data() const { return data_; }
    QString url() const;
    const QTimeZone& timeZone() const { return zone_; }

    // Counts one dictation; a text without any word counts nothing.
    void record(const QString& text, std::optional<double> seconds, const std::optional<QString>& app,
                const QDateTime& date) override;
    std::optional<double> duration(const QString& audioPath) const override { return durationOf(audioPath); }
    // Empties the statistics for good: the history is not replayed into them again.
    void reset();

    // "yyyy-MM-dd" of the date's calendar day in the store's time zone.
    QString dayKey(const QDateTime& date) const;

    Day day(const QDateTime& date) const;
    // The starts of the seven days, Monday first, of the week containing the date.
    std::vector<QDateTime> week(const QDateTime& containing) const;
    Day total(const std::vector<QDateTime>& dates) const;
    Day lastWeek(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    Day allTime() const;
    // Consecutive days with dictations up to today; today without any yet
    // does not break it.
    int streak(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    Ranking topWords(std::size_t limit) const;
    // Ranks phrases seen in more than one dictation; a phrase overlapping one
    // already listed is left out.
    Ranking topPhrases(std::size_t limit) const;
    Ranking topApps(std::size_t limit) const;

    // The word with its first character upper-cased when the user writes it
    // capitalised, else as stored.
    QString display(const QString& word) const;

    // The text analysis behind the counts.
    static const QSet<QString>& stopwords();
    static bool isStopword(const QString& word);
    // Whether a word enters the word tables: three characters or more, a
    // letter, and not a stop word.
    static bool isCountedWord(const QString& word);
    static std::vector<QString> tokens(const QString& text);
    static std::vector<QString> capitalizedMidSentence(const QString& text);
    static std::set<QString> phrases(const QString& text);
    // Frames divided by sample rate; none when the file cannot be read.
    static std::optional<double> durationOf(const QString& audioPath);

    // stats.json, compact; none when it does not decode.
    static QByteArray encode(const Storage& storage);
    static std::optional<Storage> decode(const QByteArray& data);

signals:
    void dataChanged();

private:
    bool count(const QString& text, std::optional<double> seconds, const std::optional<QString>& app,
               const QDateTime& date);
    void prune();
    void seedFromHistory(const History& history);
    void save() const;

    QString directory_;
    QTimeZone zone_;
    Storage data_;
};

} // namespace sagwerk
