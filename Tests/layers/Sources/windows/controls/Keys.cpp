#include "windows/controls/Keys.h"

#include "platform/KeyListener.h"
#include "platform/linux/X11KeyCodes.h"
