// libFuzzer target of the settings file's reader (a file edited by hand). Whatever
// the input, reading ends; what was read, written and read again reads whole, holds
// the same keys, and writing it again gives the same text. Every flawed line is
// listed once, in order, the first one as the reader names it.
#include "FuzzSupport.h"

#include "platform/IniFormat.h"

using namespace tw;
using twfuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    twfuzz::Prepare();
    TIniFlaw flaw;
    const QSettings::SettingsMap map = ParseIniSettings(twfuzz::Bytes(data, size), &flaw);
    require(flaw.line >= 0 && (flaw.line == 0) == flaw.what.isEmpty());
    // Every flawed line, the first of them the one named above, in order.
    const QList<TIniFlaw> all = IniFlaws(twfuzz::Bytes(data, size));
    require(all.isEmpty() == !flaw && (all.isEmpty() || all.first().line == flaw.line));
    for (qsizetype i = 1; i < all.size(); ++i)
        require(all[i].line > all[i - 1].line);
    const QByteArray written = IniSettingsText(map);
    TIniFlaw again;
    const QSettings::SettingsMap back = ParseIniSettings(written, &again);
    require(!again);
    require(back.keys() == map.keys());
    twfuzz::requireSame(IniSettingsText(back), written);
    return 0;
}
