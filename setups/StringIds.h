#pragma once
// Named ids of the string table of setups/ (resources/strings/setups.inc).
#include "platform/StringTable.h"

namespace tw {

enum SetupsStringId : int {
#define TW_STR(name, number, text) name = number,
#include "resources/strings/setups.inc"
#undef TW_STR
};

} // namespace tw
