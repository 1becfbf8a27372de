#pragma once

#include <QSet>
#include <QString>

namespace sagwerk::FocusInspector {

enum class Result { text, notText, unknown };

const QSet<QString>& textRoles();
const QSet<QString>& nonTextRoles();

// Whether the element with the keyboard focus takes text.
Result check();

} // namespace sagwerk::FocusInspector
