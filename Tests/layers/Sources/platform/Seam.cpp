#include "platform/Seam.h"
#include "platform/linux/Implementation.h"
