#include "engine/FocusInspector.h"

#include "platform/FocusProbe.h"
#include "platform/Platform.h"

namespace sagwerk::FocusInspector {

const std::set<FocusRole>& textRoles() {
    static const std::set<FocusRole> roles{FocusRole::textField, FocusRole::textArea, FocusRole::comboBox,
                                           FocusRole::searchField};
    return roles;
}

const std::set<FocusRole>& nonTextRoles() {
    static const std::set<FocusRole> roles{
        FocusRole::button,      FocusRole::staticText,  FocusRole::image,    FocusRole::row,
        FocusRole::cell,        FocusRole::outline,     FocusRole::table,    FocusRole::list,
        FocusRole::radioButton, FocusRole::checkBox,    FocusRole::menuItem, FocusRole::menuBarItem,
        FocusRole::slider,      FocusRole::popUpButton, FocusRole::tabGroup, FocusRole::toolbar,
        FocusRole::scrollArea,  FocusRole::splitGroup,  FocusRole::column,   FocusRole::browser,
    };
    return roles;
}

Result check() {
    const FocusProbe* probe = platform().focus;
    if (!probe || !probe->isTrusted())
        return Result::unknown;
    const auto element = probe->focusedElement();
    if (!element)
        return Result::unknown;
    if (textRoles().contains(element->role))
        return Result::text;
    // An editable element takes text whatever its role says.
    if (element->valueSettable)
        return Result::text;
    if (nonTextRoles().contains(element->role))
        return Result::notText;
    // Pasted into our own window, the text would go nowhere and the user
    // would not see it: the clipboard and the bubble keep it.
    if (element->ownWindow)
        return Result::notText;
    return Result::unknown;
}

} // namespace sagwerk::FocusInspector
