#pragma once
// Named ids of the string table of core/ (resources/strings/core.inc).
#include "platform/StringTable.h"

namespace tw {

enum CoreStringId : int {
#define TW_STR(name, number, text) name = number,
#include "resources/strings/core.inc"
#undef TW_STR
};

} // namespace tw
