#include "stores/Toast.h"

#include "platform/Scheduler.h"
