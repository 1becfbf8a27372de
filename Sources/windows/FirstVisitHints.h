#pragma once

#include "stores/UserDefaults.h"
#include "windows/Page.h"

#include <QObject>
#include <QString>
#include <optional>

namespace sagwerk {

// The dismissed first-visit hints, kept in "hintsSeen" as the pages' raw
// values joined by ",". Every hint observes this store, so a change made
// anywhere (a dismissal, the settings page's reset) redraws them all at once.
// Main thread only.
class FirstVisitHints final : public QObject {
    Q_OBJECT

public:
    inline static const Setting<QString> seenSetting{"hintsSeen", QString()};

    static FirstVisitHints& shared();

    // The page's hint text; none for a page without one.
    static std::optional<QString> text(Page page);
    // Empty pieces are ignored; a piece must equal the raw value exactly.
    static bool isSeen(const QString& seen, Page page);
    // `seen` with the page appended, without a leading comma.
    static QString dismissing(const QString& seen, Page page);

    QString seen() const;
    bool isShown(Page page) const;
    void dismiss(Page page);
    // Brings every hint back (the settings page's reset).
    void reset();

signals:
    void changed();

private:
    void store(const QString& value);
};

} // namespace sagwerk
