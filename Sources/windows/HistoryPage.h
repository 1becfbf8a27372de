#pragma once

#include "stores/History.h"

#include <QDate>
#include <QString>
#include <vector>

namespace sagwerk {

// What the history page shows, worked out without widgets.
namespace HistoryPage {

// The history's limit, named in the subtitle.
inline constexpr int limit = 20;
// Each toolbar button keeps this much room at the end of the row's text.
inline constexpr int reservedPerButton = 30;

struct DayGroup {
    QDate day; // local calendar day
    std::vector<HistoryEntry> entries;
};

// Entries grouped by their local calendar day, newest day first; within a day
// the store's order (newest first) stays.
std::vector<DayGroup> groups(const std::vector<HistoryEntry>& entries);

// "Heute", "Gestern" or the long German date ("3. März 2026").
QString dayTitle(const QDate& day, const QDate& today);
// Two-digit hour and minutes, no AM/PM.
QString timeText(const QDateTime& date);
// The day as its header says it, then the time ("Heute, 07:04"): what a
// reader tells of a row, which on screen only shows the time.
QString spokenTime(const QDateTime& date, const QDate& today);

QString subtitle();
// The empty state's message, naming the activation key.
QString emptyMessage(const QString& keyName);

// `raw` is set, not empty and not the text.
bool rawDiffers(const HistoryEntry& entry);

// What a row's buttons depend on.
struct RowFacts {
    bool failed = false;
    bool hasRecording = false;
    bool rawDiffers = false;
};
RowFacts facts(const HistoryEntry& entry, bool hasRecording);

enum class Tool { play, recognizeAgain, raw, copy, remove };

struct ToolButton {
    Tool tool;
    QString symbol;
    QString tooltip;
};

// The hover toolbar's buttons, left to right.
std::vector<ToolButton> toolbar(const RowFacts& facts, bool showRaw);
int buttonCount(const RowFacts& facts);
// The room kept free for the toolbar, also while it is hidden.
inline int reservedWidth(const RowFacts& facts) {
    return reservedPerButton * buttonCount(facts);
}

// The failed row's button; shown only when the recording is there.
QString retryTitle(bool busy);

} // namespace HistoryPage
} // namespace sagwerk
