/*
 * Maps each page to three strings and back: the raw name kept in user defaults, the title shown to
 * the user, and the name of its sidebar symbol. startPage joins fromRaw to the stored "startPage"
 * value. Each switch covers every enumerator, so the empty returns after them are reached only for
 * a value outside the enum.
 */
#include "windows/Page.h"

namespace sagwerk::Pages {

QString rawValue(Page page) {
    switch (page) {
    case Page::home:
        return QStringLiteral("home");
    case Page::stats:
        return QStringLiteral("stats");
    case Page::dictionary:
        return QStringLiteral("dictionary");
    case Page::snippets:
        return QStringLiteral("snippets");
    case Page::settings:
        return QStringLiteral("settings");
    }
    return {};
}

// A linear search through allCases that compares with rawValue, so the match is exact and
// case-sensitive: "Home" gives none.
std::optional<Page> fromRaw(const QString& raw) {
    for (Page page : allCases)
        if (rawValue(page) == raw)
            return page;
    return std::nullopt;
}

QString title(Page page) {
    switch (page) {
    case Page::home:
        return QStringLiteral("Verlauf");
    case Page::stats:
        return QStringLiteral("Statistik");
    case Page::dictionary:
        return QStringLiteral("Wörterbuch");
    case Page::snippets:
        return QStringLiteral("Snippets");
    case Page::settings:
        return QStringLiteral("Einstellungen");
    }
    return {};
}

QString symbol(Page page) {
    switch (page) {
    case Page::home:
        return QStringLiteral("clock");
    case Page::stats:
        return {};
    case Page::dictionary:
        return QStringLiteral("character.book.closed");
    case Page::snippets:
        return QStringLiteral("text.append");
    case Page::settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

Page startPage() {
    const auto raw = UserDefaults::standard().get<QString>(startPageKey);
    // A stored name that matches no page, such as "history", also falls back to home through
    // fromRaw's empty result.
    return raw ? fromRaw(*raw).value_or(Page::home) : Page::home;
}

} // namespace sagwerk::Pages
