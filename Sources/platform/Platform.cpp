#include "platform/Platform.h"

namespace sagwerk {

namespace {
Platform current;
}

Platform& platform() {
    return current;
}

void setPlatform(const Platform& p) {
    current = p;
}

} // namespace sagwerk
