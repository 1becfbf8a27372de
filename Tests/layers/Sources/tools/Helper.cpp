#include "stores/Paths.h"
