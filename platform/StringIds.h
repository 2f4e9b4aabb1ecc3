#pragma once
// Named ids of the string table of platform/ (resources/strings/platform.inc).
namespace tw {

enum PlatformStringId : int {
#define TW_STR(name, number, text) name = number,
#include "resources/strings/platform.inc"
#undef TW_STR
};

} // namespace tw
