/*
 * Keeps dictation statistics in stats.json beside the history: one counter set per local calendar
 * day, plus frequency tables of words, phrases, apps and words seen capitalised mid-sentence. The
 * constructor reads and strictly decodes the file, keeps a broken one aside, then replays the
 * history once. After that, each record() runs count, prune, save and the dataChanged signal in
 * that order. The query methods (day, week, lastWeek, allTime, streak and the top lists) only read
 * data_. Text is cut into lower-case, NFC-composed tokens, so that one word is one table key.
 * encode writes the JSON text by hand, and decode checks it field by field.
 */
#include "stores/StatsStore.h"

#include "stores/HistoryStore.h"
#include "stores/Paths.h"
#include "stores/StoreFiles.h"
#include "stores/TextAnalysis.h"

#include <QFile>

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace sagwerk {

namespace {

using nlohmann::json;
namespace Text = TextAnalysis;

// German first, then English; "dich" stands twice and some words are in both.
constexpr const char16_t* stopwordList[] = {
    u"der", u"die", u"das", u"den", u"dem", u"des", u"ein", u"eine", u"einer", u"eines", u"einem", u"einen",
    u"und", u"oder", u"aber", u"auch", u"noch", u"schon", u"nur", u"mal", u"ja", u"nein", u"nicht", u"kein",
    u"keine", u"ich", u"du", u"er", u"sie", u"es", u"wir", u"ihr", u"mich", u"mir", u"dich", u"dir", u"uns",
    u"euch", u"ihn", u"ihm", u"ihnen", u"sich", u"mein", u"meine", u"dein", u"deine", u"sein", u"seine",
    u"unser", u"unsere", u"ist", u"bin", u"bist", u"sind", u"seid", u"war", u"waren", u"wäre", u"hat",
    u"habe", u"hast", u"haben", u"hatte", u"wird", u"werde", u"wirst", u"werden", u"wurde", u"kann",
    u"kannst", u"können", u"muss", u"musst", u"müssen", u"soll", u"sollte", u"will", u"willst", u"möchte",
    u"mit", u"von", u"vom", u"zu", u"zum", u"zur", u"in", u"im", u"an", u"am", u"auf", u"aus", u"bei", u"für",
    u"über", u"unter", u"nach", u"vor", u"um", u"durch", u"gegen", u"ohne", u"bis", u"als", u"wie", u"wenn",
    u"dass", u"weil", u"ob", u"so", u"da", u"dann", u"denn", u"doch", u"hier", u"dort", u"was", u"wer", u"wo",
    u"wann", u"warum", u"dieser", u"diese", u"dieses", u"diesen", u"jetzt", u"also", u"eben", u"halt",
    u"quasi", u"irgendwie", u"einfach", u"gerade", u"sehr", u"mehr", u"etwas", u"alles", u"man", u"gibt",
    u"ganz", u"immer", u"bitte", u"okay", u"ok", u"drin", u"gleich", u"hätte", u"hätten", u"würde", u"würden",
    u"könnte", u"könnten", u"gerne", u"gern", u"hey", u"kurz", u"bisschen", u"vielleicht", u"eigentlich",
    u"nochmal", u"einmal", u"wieder", u"erst", u"dabei", u"damit", u"dafür", u"davon", u"dazu", u"darauf",
    u"sowas", u"beim", u"ins", u"aufs", u"geht", u"gehen", u"mache", u"machen", u"macht", u"mach", u"gut",
    u"neu", u"neue", u"viel", u"viele", u"weiß", u"glaube", u"denke", u"sagen", u"sage", u"sagt", u"jemand",
    u"andere", u"anderen", u"anderes", u"dich", u"ihre", u"irgendwas", u"nichts", u"beide", u"jeder", u"jede",
    u"jedes", u"hallo", u"danke",
    // English
    u"the", u"a", u"an", u"and", u"or", u"but", u"to", u"of", u"in", u"on", u"at", u"for", u"with", u"is",
    u"are", u"was", u"were", u"be", u"it", u"this", u"that", u"i", u"you", u"we", u"they", u"he", u"she",
    u"my", u"your", u"our", u"so", u"just", u"not", u"do", u"have", u"has"};
// Adding or removing a word stops the build until this count is changed to match.
static_assert(std::size(stopwordList) == 239);

// The pieces of an already lower-cased text, composed so that equal words
// are equal keys.
std::vector<QString> words(QStringView text) {
    // Composing each run makes a precomposed "ü" and "u" plus a combining diaeresis the same key
    // in every table.
    std::vector<QString> runs = Text::alphanumericRuns(text);
    for (QString& run : runs)
        run = Text::nfc(run);
    return runs;
}

// Splits at each of the separator characters; empty pieces simply hold no words.
std::vector<QStringView> splitAt(QStringView text, QStringView separators) {
    // Example: "a.b." with separators "." gives "a", "b" and a final empty piece.
    std::vector<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (separators.contains(text[i])) {
            pieces.push_back(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    // The piece after the last separator is always added, so n separators always give n+1 pieces.
    pieces.push_back(text.sliced(start));
    return pieces;
}

// Which of several equal counts survive the cut does not matter.
void keepMostFrequent(StatsStore::Counts& counts, std::size_t keep) {
    // Iterators are collected so that nth_element reorders only them and never moves the map's
    // entries. keep must not exceed counts.size(); prune calls this only when the table has grown
    // past its limit.
    std::vector<StatsStore::Counts::iterator> entries;
    entries.reserve(counts.size());
    for (auto it = counts.begin(); it != counts.end(); ++it)
        entries.push_back(it);
    const auto cut = entries.begin() + static_cast<std::ptrdiff_t>(keep);
    // With the descending comparator, the keep highest counts end up before cut, in no particular
    // order, and everything from cut onward is erased.
    std::nth_element(entries.begin(), cut, entries.end(),
                     [](const auto& a, const auto& b) { return a->second > b->second; });
    for (auto it = cut; it != entries.end(); ++it)
        counts.erase(*it);
}

QTimeZone systemZone() {
    // Captured once in the constructor, so day keys follow the zone the process started with.
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (zone.isValid())
        return zone;
    // A TZ value the zone database does not know: keep at least today's offset.
    return QTimeZone(QDateTime::currentDateTime().offsetFromUtc());
}

// A hand-edited stats.json may hold counts near the limits of 64 bits; a
// count stops at the limit instead of wrapping round.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    // __builtin_add_overflow returns true when the true sum does not fit. The sign of b then says
    // which end was passed: max−1 plus 5 gives max, and min+1 plus −5 gives min.
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void raise(std::int64_t& count, std::int64_t by) {
    count = saturatingAdd(count, by);
}

// JSON helpers: a value of the wrong type makes the whole file unreadable,
// and so does a count below zero, which no dictation can produce.

bool readInteger(const json& value, std::int64_t& out) {
    // Floats such as 3.0 fail here, even when their value is whole.
    if (!value.is_number_integer())
        return false;
    // nlohmann keeps non-negative integers as unsigned numbers, so only a signed value can be
    // below zero.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return false;
    // An unsigned value above INT64_MAX would turn negative in the get<std::int64_t> below, so it
    // is rejected here.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    out = value.get<std::int64_t>();
    return true;
}

// Adds into out, so two keys that compose alike add up rather than overwrite each other. On
// failure, out is left partly filled; decode then throws away the whole Storage.
bool readCounts(const json& value, StatsStore::Counts& out) {
    if (!value.is_object())
        return false;
    for (const auto& [key, count] : value.items()) {
        std::int64_t number = 0;
        if (!readInteger(count, number))
            return false;
        // Spellings that compose alike are one key.
        raise(out[Text::nfc(QString::fromStdString(key))], number);
    }
    return true;
}

// All four fields are required. seconds may be written as an integer or a float, but it must be
// finite and not below zero.
bool readDay(const json& value, StatsStore::Day& day) {
    if (!value.is_object())
        return false;
    const auto words = value.find("words");
    const auto dictations = value.find("dictations");
    const auto timedWords = value.find("timedWords");
    const auto seconds = value.find("seconds");
    if (words == value.end() || dictations == value.end() || timedWords == value.end() ||
        seconds == value.end())
        return false;
    if (!readInteger(*words, day.words) || !readInteger(*dictations, day.dictations) ||
        !readInteger(*timedWords, day.timedWords) || !seconds->is_number())
        return false;
    day.seconds = seconds->get<double>();
    return std::isfinite(day.seconds) && day.seconds >= 0;
}

// stats.json is written after every dictation with up to 18000 table
// entries; writing the text directly takes a fraction of the time of
// building a JSON tree first.
class Writer {
public:
    // The size is only an estimate; std::string grows past it when needed.
    explicit Writer(std::size_t reserve) { out_.reserve(reserve); }

    // UTF-8 straight from UTF-16, escaping what JSON requires; a lone
    // surrogate becomes U+FFFD.
    void string(const QString& text) {
        out_ += '"';
        const qsizetype size = text.size();
        const QChar* units = text.constData();
        for (qsizetype i = 0; i < size; ++i) {
            const char32_t unit = units[i].unicode();
            // ASCII goes through ascii(), which adds the escapes JSON needs.
            if (unit < 0x80) {
                ascii(static_cast<char>(unit));
            } else if (unit < 0x800) {
                out_ += static_cast<char>(0xC0 | (unit >> 6));
                out_ += static_cast<char>(0x80 | (unit & 0x3F));
            } else if (QChar::isHighSurrogate(unit) && i + 1 < size && units[i + 1].isLowSurrogate()) {
                const char32_t codePoint = QChar::surrogateToUcs4(units[i], units[i + 1]);
                // Skips the low surrogate, which is already written.
                ++i;
                out_ += static_cast<char>(0xF0 | (codePoint >> 18));
                out_ += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
                out_ += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
                out_ += static_cast<char>(0x80 | (codePoint & 0x3F));
            } else {
                // Any other unit of U+0800 and above, and any lone surrogate, takes three bytes; a
                // lone surrogate is written as U+FFFD, i.e. EF BF BD.
                const char32_t codePoint = QChar::isSurrogate(unit) ? 0xFFFD : unit;
                out_ += static_cast<char>(0xE0 | (codePoint >> 12));
                out_ += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
                out_ += static_cast<char>(0x80 | (codePoint & 0x3F));
            }
        }
        out_ += '"';
    }

    // The name is copied without escaping, so it serves the fixed ASCII field names only; keys
    // taken from data go through the QString overload.
    void key(const char* name) {
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }

    void key(const QString& name) {
        string(name);
        out_ += ':';
    }

    // std::to_chars gives plain decimal integers and the shortest double text that reads back to
    // the same value. 32 bytes hold both an int64 (at most 20 characters) and any such double.
    template <typename Number> void number(Number value) {
        if constexpr (std::is_floating_point_v<Number>) {
            // JSON has no infinities; a broken duration must not make the file unreadable.
            if (!std::isfinite(value))
                value = 0;
        }
        char digits[32];
        const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
        out_.append(digits, result.ptr);
    }

    // Map entries go out in the map's iteration order, each one as "key":count.
    void counts(const StatsStore::Counts& counts) {
        out_ += '{';
        bool first = true;
        for (const auto& [name, count] : counts) {
            // std::exchange returns the old flag and clears it, so a comma goes before every entry
            // except the first.
            if (!std::exchange(first, false))
                out_ += ',';
            key(name);
            number(count);
        }
        out_ += '}';
    }

    void raw(const char* text) { out_ += text; }
    QByteArray take() const { return QByteArray(out_.data(), static_cast<qsizetype>(out_.size())); }

private:
    void ascii(char c) {
        switch (c) {
        case '"':
            out_ += "\\\"";
            return;
        case '\\':
            out_ += "\\\\";
            return;
        case '\n':
            out_ += "\\n";
            return;
        case '\r':
            out_ += "\\r";
            return;
        case '\t':
            out_ += "\\t";
            return;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out_ += escaped;
            } else {
                out_ += c;
            }
        }
    }

    std::string out_;
};

} // namespace

// The three counts saturate through raise; seconds is added as a plain double.
StatsStore::Day& StatsStore::Day::operator+=(const Day& other) {
    raise(words, other.words);
    raise(dictations, other.dictations);
    raise(timedWords, other.timedWords);
    seconds += other.seconds;
    return *this;
}

// Stale temporaries are removed before the read. If the file is missing or fails to decode, data_
// stays a default Storage, and the history replay below then fills it.
StatsStore::StatsStore(const QString& directory, History& history, QObject* parent)
    : QObject(parent)
    , directory_(directory)
    , zone_(systemZone()) {
    StoreFiles::removeStaleTemporaries(url());
    const StoreFiles::Contents contents = StoreFiles::read(url());
    std::optional<Storage> loaded;
    if (contents.data)
        loaded = decode(*contents.data);
    if (loaded)
        data_ = std::move(*loaded);
    else if (contents.exists)
        // Kept beside earlier copies before the replay below saves over it;
        // when it cannot be kept, the save leaves it alone.
        StoreFiles::keepBroken(url(), contents, QStringLiteral("fehlerhaft"));
    seedFromHistory(history);
}

// Built on first use; function-local static initialisation runs only once even with several
// threads. The store is never destroyed.
StatsStore& StatsStore::shared() {
    static StatsStore* const store = new StatsStore(Paths::dataDirectory(), HistoryStore::shared());
    return *store;
}

QString StatsStore::url() const {
    return directory_ + QStringLiteral("/stats.json");
}

// A text with no tokens changes nothing: no save happens and no signal is sent.
void StatsStore::record(const QString& text, std::optional<double> seconds, const std::optional<QString>& app,
                        const QDateTime& date) {
    if (!count(text, seconds, app, date))
        return;
    prune();
    save();
    emit dataChanged();
}

// Returns false when the lower-cased text has no alphanumeric run. Otherwise it adds to the day of
// date, as seen in zone_, and to every table.
bool StatsStore::count(const QString& text, std::optional<double> seconds, const std::optional<QString>& app,
                       const QDateTime& date) {
    const std::vector<QString> list = tokens(text);
    if (list.empty())
        return false;
    const auto n = static_cast<std::int64_t>(list.size());

    Day& counters = data_.days[dayKey(date)];
    raise(counters.words, n);
    raise(counters.dictations, 1);
    // Very short recordings would distort the speaking rate.
    if (seconds && std::isfinite(*seconds) && *seconds > 0.5) {
        raise(counters.timedWords, n);
        counters.seconds += *seconds;
    }

    // The day's word total above counts every token, stopwords included, while this table takes
    // only counted words. In "Ich gehe heute", the day gets 3 words, and "gehe" and "heute" each
    // get 1 in the table.
    for (const QString& token : list) {
        if (isCountedWord(token))
            raise(data_.words[token], 1);
    }
    for (const QString& word : capitalizedMidSentence(text)) {
        if (!isCountedWord(word))
            continue;
        // Made on first need, so "capitalized" is missing from the file until such a word occurs.
        if (!data_.capitalized)
            data_.capitalized.emplace();
        raise((*data_.capitalized)[word], 1);
    }
    // phrases returns a set, so a phrase repeated within one text counts once.
    for (const QString& phrase : phrases(text))
        raise(data_.phrases[phrase], 1);
    // Apps are weighted by the number of words dictated into them, not by the number of
    // dictations.
    if (app && !app->isEmpty())
        raise(data_.apps[Text::nfc(*app)], n);
    // Keeps the earliest date seen, stored in UTC; QDateTime compares instants, so the zone of
    // date does not matter here.
    if (!data_.since || date < *data_.since)
        data_.since = date.toUTC();
    return true;
}

// Only the word and phrase tables are cut back; apps and capitalised words are never pruned.
void StatsStore::prune() {
    if (data_.words.size() > wordsLimit)
        keepMostFrequent(data_.words, wordsKept);
    if (data_.phrases.size() > phrasesLimit)
        keepMostFrequent(data_.phrases, phrasesKept);
}

// The flag is set before the replay and saved with it, so the history is replayed into a file only
// once.
void StatsStore::seedFromHistory(const History& history) {
    if (data_.seededFromHistory)
        return;
    data_.seededFromHistory = true;
    const std::vector<HistoryEntry>& entries = history.entries();
    // Oldest first, as they were dictated.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Entries marked with an error are not counted.
        if (it->error)
            continue;
        std::optional<double> seconds;
        if (const auto path = history.audioURL(*it))
            seconds = durationOf(*path);
        // Pruning after each entry keeps the tables bounded during a long replay, just as in
        // record().
        if (count(it->text, seconds, std::nullopt, it->date))
            prune();
    }
    // Saves even when there were no entries, so the flag reaches the disk.
    save();
}

// The flag stays true so that the next start does not replay the history into the cleared
// statistics.
void StatsStore::reset() {
    data_ = Storage{};
    data_.seededFromHistory = true;
    save();
    emit dataChanged();
}

// The history.json path and a callback are passed along; the callback accepts bytes only when
// decode reads them.
void StatsStore::save() const {
    Paths::ensurePrivateFolder(directory_);
    // Never ahead of the history: while its last write failed, the counts of
    // the dictation it lacks stay off the disk too (the controller saves the
    // history first, so a kill between the two writes leaves the statistics
    // behind, never ahead).
    StoreFiles::save({url(),
                      encode(data_),
                      0600,
                      {},
                      [](const QByteArray& onDisk) { return decode(onDisk).has_value(); },
                      directory_ + QStringLiteral("/history.json")});
}

// The day of date in zone_, written year-month-day with zero padding. A date with no valid local
// day is filed under "0000-00-00".
QString StatsStore::dayKey(const QDateTime& date) const {
    const QDate day = date.toTimeZone(zone_).date();
    if (!day.isValid())
        return QStringLiteral("0000-00-00");
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

// A day with no record reads as all zeros.
StatsStore::Day StatsStore::day(const QDateTime& date) const {
    const auto it = data_.days.find(dayKey(date));
    return it == data_.days.end() ? Day{} : it->second;
}

// QDate::dayOfWeek runs from 1 (Monday) to 7 (Sunday). A Wednesday gives addDays(-2), a Sunday
// addDays(-6). The result holds the UTC start of each local day from Monday to Sunday, skipping
// any day whose start is invalid, so it can hold fewer than seven.
std::vector<QDateTime> StatsStore::week(const QDateTime& containing) const {
    std::vector<QDateTime> days;
    const QDate date = containing.toTimeZone(zone_).date();
    if (!date.isValid())
        return days;
    const QDate monday = date.addDays(1 - date.dayOfWeek());
    // Each day from its own date, so a daylight-saving change cannot shift
    // a start into a neighbouring day.
    for (int i = 0; i < 7; ++i) {
        const QDateTime start = monday.addDays(i).startOfDay(zone_);
        if (start.isValid())
            days.push_back(start.toUTC());
    }
    return days;
}

StatsStore::Day StatsStore::total(const std::vector<QDateTime>& dates) const {
    Day sum;
    for (const QDateTime& date : dates)
        sum += day(date);
    return sum;
}

// The week that holds the same moment seven local days earlier. If that moment is invalid, the
// current week is used.
StatsStore::Day StatsStore::lastWeek(const QDateTime& now) const {
    QDateTime before = now.toTimeZone(zone_).addDays(-7);
    if (!before.isValid())
        before = now;
    return total(week(before));
}

StatsStore::Day StatsStore::allTime() const {
    Day sum;
    for (const auto& [key, day] : data_.days)
        sum += day;
    return sum;
}

// Counts consecutive local days with at least one dictation, ending today. If today has none yet,
// the count starts from yesterday, so a run up to yesterday still counts: with dictations
// yesterday and the day before but none today, the result is 2.
int StatsStore::streak(const QDateTime& now) const {
    const auto previousDay = [](const QDateTime& date) {
        const QDateTime before = date.addDays(-1);
        return before.isValid() ? std::optional(before) : std::nullopt;
    };
    QDateTime date = now.toTimeZone(zone_);
    if (day(date).dictations == 0)
        date = previousDay(date).value_or(date);
    int count = 0;
    for (;;) {
        const auto it = data_.days.find(dayKey(date));
        if (it == data_.days.end() || it->second.dictations < 1)
            break;
        ++count;
        const auto before = previousDay(date);
        if (!before)
            break;
        date = *before;
    }
    return count;
}

// Entries that are not counted words are filtered again here, since a table read from the file can
// hold any key. Sorting is by count, descending, with ties in code-point order. Capitalisation is
// applied only after the list is cut to limit.
StatsStore::Ranking StatsStore::topWords(std::size_t limit) const {
    Ranking list;
    for (const auto& [word, count] : data_.words) {
        if (isCountedWord(word))
            list.emplace_back(word, count);
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return Text::codePointLess(a.first, b.first);
    });
    if (list.size() > limit)
        list.resize(limit);
    for (auto& [word, count] : list)
        word = display(word);
    return list;
}

// Only phrases seen more than once and not starting or ending with a stopword are considered. Ties
// in count put longer phrases first, then follow code-point order.
StatsStore::Ranking StatsStore::topPhrases(std::size_t limit) const {
    struct Candidate {
        QString phrase;
        QStringList words;
        std::int64_t count;
    };
    std::vector<Candidate> candidates;
    for (const auto& [phrase, count] : data_.phrases) {
        if (count <= 1)
            continue;
        QStringList parts = phrase.split(u' ');
        if (isStopword(parts.front()) || isStopword(parts.back()))
            continue;
        candidates.push_back({phrase, std::move(parts), count});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.words.size() != b.words.size())
            return a.words.size() > b.words.size();
        return Text::codePointLess(a.phrase, b.phrase);
    });

    Ranking result;
    // Overlaps are judged on the lower-case keys: a capitalised display
    // would hide that "berlin mitte" lies inside "hotel berlin mitte".
    std::vector<QString> chosen;
    // Greedy: a phrase that contains, or lies inside, one already chosen is skipped. With "hotel
    // berlin mitte" and "berlin mitte" both at 5, the longer one sorts first, and the shorter one
    // is dropped.
    for (const Candidate& candidate : candidates) {
        if (result.size() >= limit)
            break;
        const bool overlaps = std::any_of(chosen.begin(), chosen.end(), [&](const QString& taken) {
            return taken.contains(candidate.phrase) || candidate.phrase.contains(taken);
        });
        if (overlaps)
            continue;
        QStringList shown;
        for (const QString& word : candidate.words)
            shown.append(display(word));
        result.emplace_back(shown.join(u' '), candidate.count);
        chosen.push_back(candidate.phrase);
    }
    return result;
}

// stable_sort keeps tied apps in the table's own iteration order.
StatsStore::Ranking StatsStore::topApps(std::size_t limit) const {
    Ranking list(data_.apps.begin(), data_.apps.end());
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (list.size() > limit)
        list.resize(limit);
    return list;
}

// A word seen capitalised mid-sentence at least once is shown with its first element of
// Text::characters in upper case; "berlin" becomes "Berlin".
QString StatsStore::display(const QString& word) const {
    if (!data_.capitalized)
        return word;
    const auto it = data_.capitalized->find(word);
    if (it == data_.capitalized->end() || it->second <= 0)
        return word;
    const std::vector<QStringView> characters = Text::characters(word);
    if (characters.empty())
        return word;
    const QStringView first = characters.front();
    return Text::uppercased(first).append(QStringView(word).sliced(first.size()));
}

// Built once; each entry is composed, and the repeated "dich" collapses in the set.
const QSet<QString>& StatsStore::stopwords() {
    static const QSet<QString> set = [] {
        QSet<QString> words;
        for (const char16_t* word : stopwordList)
            words.insert(Text::nfc(QString::fromUtf16(word)));
        return words;
    }();
    return set;
}

bool StatsStore::isStopword(const QString& word) {
    return stopwords().contains(Text::nfc(word));
}

// A counted word needs at least 3 characters, must not be a stopword and must contain a letter:
// "ab" is too short, "123" has no letter.
bool StatsStore::isCountedWord(const QString& word) {
    return Text::characterCount(word) >= 3 && !isStopword(word) && Text::containsLetter(word);
}

std::vector<QString> StatsStore::tokens(const QString& text) {
    return words(Text::lowercased(text));
}

// The original casing is needed, so the raw text is split at sentence ends. A word counts when its
// first character is upper case and a later one is lower case, so "NASA" and a single "A" do not.
// Keys are lower-cased and composed to match tokens(), and repeats within a text are all returned.
std::vector<QString> StatsStore::capitalizedMidSentence(const QString& text) {
    std::vector<QString> result;
    for (QStringView sentence : splitAt(text, u".!?:\n")) {
        const std::vector<QString> list = Text::alphanumericRuns(sentence);
        // The first word of a sentence is capitalised anyway.
        for (std::size_t i = 1; i < list.size(); ++i) {
            const std::vector<QStringView> characters = Text::characters(list[i]);
            if (characters.empty() || !Text::isUppercase(characters.front()))
                continue;
            if (std::any_of(characters.begin() + 1, characters.end(), Text::isLowercase))
                result.push_back(Text::nfc(Text::lowercased(list[i])));
        }
    }
    return result;
}

// The lower-cased text is split at punctuation, commas included, and all runs of 2 to 4 words are
// taken within each segment. "das neue haus am see" gives only "haus am see", because every other
// run starts or ends with a stopword.
std::set<QString> StatsStore::phrases(const QString& text) {
    std::set<QString> result;
    const QString lower = Text::lowercased(text);
    for (QStringView segment : splitAt(lower, u".!?,;:\n")) {
        const std::vector<QString> list = words(segment);
        const std::size_t n = list.size();
        for (std::size_t length = 2; length <= std::min<std::size_t>(4, n); ++length) {
            for (std::size_t start = 0; start + length <= n; ++start) {
                const QString& first = list[start];
                const QString& last = list[start + length - 1];
                if (first == last || isStopword(first) || isStopword(last))
                    continue;
                QString phrase = first;
                for (std::size_t i = start + 1; i < start + length; ++i)
                    phrase += QLatin1Char(' ') + list[i];
                result.insert(std::move(phrase));
            }
        }
    }
    return result;
}

// sf_open reads the header to fill info, and the duration is frames over samplerate: 48000 frames
// at 16000 Hz give 3.0 s. The result is nullopt when the file cannot be opened or names no
// positive sample rate.
std::optional<double> StatsStore::durationOf(const QString& audioPath) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(audioPath).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    sf_close(file);
    if (info.samplerate <= 0)
        return std::nullopt;
    return static_cast<double>(info.frames) / static_cast<double>(info.samplerate);
}

QByteArray StatsStore::encode(const Storage& storage) {
    const auto tableSize = [](const Counts& counts) { return counts.size() * 24; };
    // The reserve guesses 80 bytes per day and 24 per table entry on top of a fixed 4096.
    Writer out(4096 + storage.days.size() * 80 + tableSize(storage.words) + tableSize(storage.phrases) +
               tableSize(storage.apps));
    out.raw("{");
    out.key("days");
    out.raw("{");
    bool first = true;
    for (const auto& [key, day] : storage.days) {
        if (!std::exchange(first, false))
            out.raw(",");
        out.key(key);
        out.raw("{");
        out.key("words");
        out.number(day.words);
        out.raw(",");
        out.key("dictations");
        out.number(day.dictations);
        out.raw(",");
        out.key("timedWords");
        out.number(day.timedWords);
        out.raw(",");
        out.key("seconds");
        out.number(day.seconds);
        out.raw("}");
    }
    out.raw("},");
    out.key("words");
    out.counts(storage.words);
    out.raw(",");
    out.key("phrases");
    out.counts(storage.phrases);
    out.raw(",");
    out.key("apps");
    out.counts(storage.apps);
    // capitalized and since appear only when set; decode treats both as optional.
    if (storage.capitalized) {
        out.raw(",");
        out.key("capitalized");
        out.counts(*storage.capitalized);
    }
    if (storage.since) {
        out.raw(",");
        out.key("since");
        out.number(StoreFiles::referenceSeconds(*storage.since));
    }
    out.raw(",");
    out.key("seededFromHistory");
    out.raw(storage.seededFromHistory ? "true" : "false");
    out.raw("}");
    return out.take();
}

std::optional<StatsStore::Storage> StatsStore::decode(const QByteArray& data) {
    // With exceptions off, a parse error gives a discarded value, which is not an object, so
    // broken text returns nullopt here.
    const json root = json::parse(data.begin(), data.end(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    // Gives nullptr for a missing key; keys the decoder does not ask for are ignored.
    const auto field = [&](const char* key) -> const json* {
        const auto it = root.find(key);
        return it == root.end() ? nullptr : &*it;
    };
    Storage storage;
    const json* days = field("days");
    if (!days || !days->is_object())
        return std::nullopt;
    // Day keys are taken as written, without checking their form.
    for (const auto& [key, value] : days->items()) {
        if (!readDay(value, storage.days[QString::fromStdString(key)]))
            return std::nullopt;
    }
    const json* words = field("words");
    const json* phrases = field("phrases");
    const json* apps = field("apps");
    // words, phrases and apps are required, even when empty.
    if (!words || !readCounts(*words, storage.words) || !phrases || !readCounts(*phrases, storage.phrases) ||
        !apps || !readCounts(*apps, storage.apps))
        return std::nullopt;
    // A null value is treated the same as a missing one.
    if (const json* capitalized = field("capitalized"); capitalized && !capitalized->is_null()) {
        storage.capitalized.emplace();
        if (!readCounts(*capitalized, *storage.capitalized))
            return std::nullopt;
    }
    if (const json* since = field("since"); since && !since->is_null()) {
        if (!since->is_number())
            return std::nullopt;
        storage.since = StoreFiles::dateFromReferenceSeconds(since->get<double>());
        if (!storage.since)
            return std::nullopt;
    }
    // Required, so a file without the flag is not accepted.
    const json* seeded = field("seededFromHistory");
    if (!seeded || !seeded->is_boolean())
        return std::nullopt;
    storage.seededFromHistory = seeded->get<bool>();
    return storage;
}

} // namespace sagwerk
