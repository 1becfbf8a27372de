#pragma once

#include "stores/UserDefaults.h"

#include <QString>
#include <array>
#include <optional>

namespace sagwerk {

// The main window's pages, in sidebar order. Raw values are the case names.
enum class Page { home, stats, dictionary, snippets, settings };

namespace Pages {

inline constexpr std::array<Page, 5> allCases{Page::home, Page::stats, Page::dictionary, Page::snippets,
                                              Page::settings};

// Read once, when the main window is first built; the program never writes it.
inline constexpr const char* startPageKey = "startPage";

QString rawValue(Page page);
// Exactly the five raw values, case included; none for anything else.
std::optional<Page> fromRaw(const QString& raw);

QString title(Page page);
// The symbol shown in the sidebar; empty for stats, which draws its own glyph.
QString symbol(Page page);

// "startPage" as a page; home when missing, not a string or no page name.
Page startPage();

} // namespace Pages
} // namespace sagwerk
