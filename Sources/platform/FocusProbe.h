#pragma once

#include <QString>
#include <optional>

namespace sagwerk {

// What the accessibility layer says about the element with the keyboard focus.
struct FocusedElement {
    QString role; // mapped onto the program's role names ("AXTextField", "AXButton", …)
    bool valueSettable = false;
};

class FocusProbe {
public:
    virtual ~FocusProbe() = default;

    virtual bool isTrusted() const = 0;
    // None when no focused element could be read in time.
    virtual std::optional<FocusedElement> focusedElement() const = 0;
};

} // namespace sagwerk
