#pragma once

class QTranslator;

namespace sagwerk::QtTranslations {

// Installs Qt's own German texts (the standard dialog buttons, the context
// menus of text fields, key names such as "Strg+Q") whatever the system
// language: the whole interface is German. Returns the translator, owned by
// the application, or none when the translations are not installed (the
// reason is logged and Qt's English texts stay).
QTranslator* install();

} // namespace sagwerk::QtTranslations
