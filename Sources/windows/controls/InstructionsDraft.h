#pragma once

#include "stores/Scheduler.h"

#include <QString>

#include <functional>
#include <optional>

namespace sagwerk {

class ConfigStore;

// The logic of the LLM context card: the text being edited, kept to 1000
// user-perceived characters, saved into the configuration half a second after
// the last change and at once when the card goes away. Main thread only.
class InstructionsDraft final {
public:
    static constexpr int limit = 1000;
    static constexpr double saveDelay = 0.5;

    InstructionsDraft(ConfigStore& store, Scheduler& scheduler);

    // The card came into view: the text is the published configuration's.
    // Returns the text for the editor.
    QString appear();

    // The editor's text changed. Returns the text the editor must show
    // instead when it had to be cut; that cut is a change of its own and
    // comes back here, so only a text within the limit is ever saved.
    std::optional<QString> change(const QString& value);

    // The card went away: a pending save runs now. Its timed run still
    // follows and finds nothing to do.
    void disappear();

    const QString& text() const { return text_; }

    // What an edit inserted beyond the limit. `before` is within the limit,
    // `after` the editor's text over it, `caret` the editor's cursor in it
    // (just after what was typed or pasted). Dropping [from, to) of `after`
    // keeps as much of the insertion as fits, cut at a character boundary,
    // and the rest of the text as it was; the caret belongs at `from`.
    struct Excess {
        int from = 0;
        int to = 0;
    };
    static Excess excessOfInsertion(const QString& before, const QString& after, int caret);

    // User-perceived characters (grapheme clusters).
    static int characterCount(const QString& text);
    // The first `count` user-perceived characters.
    static QString firstCharacters(const QString& text, int count);

private:
    void scheduleSave(const QString& value);

    ConfigStore& store_;
    Scheduler& scheduler_;
    QString text_;
    TimerHandle pendingSave_;
    std::function<void()> pendingWork_;
};

} // namespace sagwerk
