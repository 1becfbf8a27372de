/*
 * Holds the one process-wide Platform copy; setting it also points Toast at its scheduler.
 */
#include "platform/Platform.h"

#include "stores/Toast.h"

namespace sagwerk {

namespace {
Platform current;
}

Platform& platform() {
    return current;
}

void setPlatform(const Platform& p) {
    current = p;
    Toast::useScheduler(p.scheduler);
}

} // namespace sagwerk
