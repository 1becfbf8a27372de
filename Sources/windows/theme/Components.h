#pragma once

// Everything a window or page is built from: colours and fonts, symbols, the
// two button styles, the field style, icon buttons, cards, page headers,
// empty states, labels and the logo mark.

#include "windows/theme/AccentButtonStyle.h"
#include "windows/theme/Card.h"
#include "windows/theme/Divider.h"
#include "windows/theme/EmptyState.h"
#include "windows/theme/FieldStyle.h"
#include "windows/theme/GhostButtonStyle.h"
#include "windows/theme/IconButton.h"
#include "windows/theme/LogoMark.h"
#include "windows/theme/PageHeader.h"
#include "windows/theme/SlimScrollBar.h"
#include "windows/theme/Symbol.h"
#include "windows/theme/SymbolLabel.h"
#include "windows/theme/SymbolView.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"
#include "windows/theme/WarningBox.h"
