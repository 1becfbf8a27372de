#pragma once

#include "stores/Config.h"

#include <QString>

#include <map>
#include <optional>
#include <string_view>

// What happens to recognised text before it is inserted: clean-up, the
// recogniser's hallucinations, smoothing by the local LLM runner, the user's
// corrections and snippets. All patterns are ICU patterns and all lengths are
// user-perceived characters (grapheme clusters). Safe from any thread unless
// noted.
namespace sagwerk::TextPipeline {

// Line feeds become spaces, hesitation words (äh, ähm, öhm, hmm …) go with one
// comma or full stop after them, white-space runs become one space, trimmed.
QString removeFillers(const QString& text);

// Drops the control characters below U+0020 other than tab, line feed and
// carriage return: escape sequences, bells or NUL in a server's answer must
// not reach the focused program or the history.
QString removeControlCharacters(const QString& text);

// Removes subtitle credits, sound tags and the recogniser's own non-speech
// markers ("[BLANK_AUDIO]", "[ Silence ]", "(Stille)"); empty when what
// remains is only a phrase recognisers produce on silence ("Danke fürs
// Zuschauen").
QString removeHallucinations(const QString& text);

// Replaces every key of the map that stands on its own (no letter or digit
// glued to it) case-insensitively by its value, longest keys first; values
// are inserted literally. With eatPunctuation (snippets) the run of . , ; : ! ?
// right after a key goes with it.
QString replace(const QString& text, const std::map<QString, QString>& map, bool eatPunctuation);

// Smoothing by the LLM runner. Blocking, for a background thread: waits at
// most llm.timeoutSeconds. Returns the text itself whenever smoothing is off,
// not worth it (under three words) or fails. Never throws, never logs.
QString polish(const QString& text, const Config& config);

// The smoothed text in the runner's chat answer (a 200's body): its
// "message"."content" without the <text> tags, when it is plausible for
// `text` (0.3 to 2 times its length); none otherwise.
std::optional<QString> acceptedAnswer(const QString& text, std::string_view body);

// Main thread. Lets the runner load the model while the user speaks: at most
// one request per 30 s, sent in the background; returns at once.
void warmUp(const Config& config);

// Quit: ends the runner's requests under way (smoothing answers with the
// text itself), waits for the warm-ups to return and sends none afterwards.
// Any thread but a warm-up's.
void abortRequests();

// The instructions both requests send.
QString systemPrompt(const Config& config);

// Forgets the last warm-up, so the next one is sent (tests).
void resetWarmUp();

} // namespace sagwerk::TextPipeline
