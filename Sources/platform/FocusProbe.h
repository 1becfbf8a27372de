#pragma once

#include <optional>

namespace sagwerk {

// The focused element's role in the program's terms: the roles the focus
// test knows to take text or not; any other role is `other`.
enum class FocusRole {
    other,
    // Take text.
    textField,
    textArea,
    comboBox,
    searchField,
    // Take none.
    button,
    staticText,
    image,
    row,
    cell,
    outline,
    table,
    list,
    radioButton,
    checkBox,
    menuItem,
    menuBarItem,
    slider,
    popUpButton,
    tabGroup,
    toolbar,
    scrollArea,
    splitGroup,
    column,
    browser,
};

// What the accessibility layer says about the element with the keyboard focus.
struct FocusedElement {
    FocusRole role = FocusRole::other;
    bool valueSettable = false;
    // In one of the program's own windows, which know their focus for
    // certain: anything there that takes no text is known to take none.
    bool ownWindow = false;
};

class FocusProbe {
public:
    virtual ~FocusProbe() = default;

    virtual bool isTrusted() const = 0;
    // None when no focused element could be read in time.
    virtual std::optional<FocusedElement> focusedElement() const = 0;
};

} // namespace sagwerk
