#pragma once
// Named ids of the string table of panel/ (resources/strings/panel.inc).
#include "platform/StringTable.h"

namespace tw {

enum PanelStringId : int {
#define TW_STR(name, number, text) name = number,
#include "resources/strings/panel.inc"
#undef TW_STR
};

} // namespace tw
