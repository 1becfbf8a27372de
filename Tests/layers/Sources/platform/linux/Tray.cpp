#include "platform/linux/Tray.h"
#include "stores/Appearance.h"
#include "engine/Brand.h"
