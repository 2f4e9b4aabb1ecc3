#pragma once
// Named ids of the string table of sessions/ (resources/strings/sessions.inc).
#include "platform/StringTable.h"

namespace tw {

enum SessionsStringId : int {
#define TW_STR(name, number, text) name = number,
#include "resources/strings/sessions.inc"
#undef TW_STR
};

} // namespace tw
