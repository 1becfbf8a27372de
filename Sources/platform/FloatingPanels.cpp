/*
 * Holds the process-wide FloatingPanels pointer, null until setFloatingPanels stores one; nothing
 * here deletes it.
 */
#include "platform/FloatingPanels.h"

namespace sagwerk {

namespace {
FloatingPanels* current = nullptr;
} // namespace

FloatingPanels* floatingPanels() {
    return current;
}

void setFloatingPanels(FloatingPanels* panels) {
    current = panels;
}

} // namespace sagwerk
