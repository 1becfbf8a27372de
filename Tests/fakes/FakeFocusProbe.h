/*
 * A focus probe whose trust flag and focused element are public fields the test sets and reads
 * back unchanged.
 */
#pragma once

#include "platform/FocusProbe.h"

namespace sagwerk::test {

class FakeFocusProbe final : public FocusProbe {
public:
    bool isTrusted() const override { return trusted; }
    std::optional<FocusedElement> focusedElement() const override { return element; }

    bool trusted = true;
    std::optional<FocusedElement> element;
};

} // namespace sagwerk::test
