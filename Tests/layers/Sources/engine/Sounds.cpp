#include "engine/Sounds.h"
#include "platform/Platform.h"
#include "stores/Config.h"
// #include "windows/MainWindow.h" is only a comment
#include "Sounds.moc"
#include <windows/Theme.h>
#include "nlohmann/json.hpp"
