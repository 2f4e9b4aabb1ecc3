#pragma once
// Named ids of the string table of sitemap/ (resources/strings/sitemap.inc).
#include "platform/StringTable.h"

namespace tw {

enum SitemapStringId : int {
#define TW_STR(name, number, text) name = number,
#include "resources/strings/sitemap.inc"
#undef TW_STR
};

} // namespace tw
