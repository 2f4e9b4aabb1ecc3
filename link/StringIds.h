#pragma once
// Named ids of the string table of link/ (resources/strings/link.inc).
#include "platform/StringTable.h"

namespace tw {

enum LinkStringId : int {
#define TW_STR(name, number, text) name = number,
#include "resources/strings/link.inc"
#undef TW_STR
};

} // namespace tw
