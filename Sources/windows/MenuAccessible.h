#pragma once

class QMenu;

namespace sagwerk::Accessible {

// Puts the pop-up menu of a tool button on the accessibility bus as the
// button's child, with its entries as menu items: Qt leaves pop-ups out of
// the application's tree and its button action opens nothing for a menu
// that opens on a press. Once, after the application object exists.
void installMenus();

// Marks the checkable entries of `menu` as one of many (radio buttons on the
// bus) without an action group, which would change how the style draws them.
void setOneOfMany(QMenu* menu);

} // namespace sagwerk::Accessible
