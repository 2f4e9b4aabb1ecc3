#pragma once
// TFLKSetup: the flickermeter setup (FLK), 91 bytes: the header text and the unit's
// own setup, carried unchanged between unit and file. There is no FLK editor.
#include "setups/SetupCommon.h"

namespace tw {

class TFLKSetup : public PackedRecord<91> {
public:
    using Header = BytesAt<0, 42>;
    using Body = BytesAt<42, 49>;

    static constexpr int ModuleType = 3;

    // A record with the header text and an empty body.
    static TFLKSetup Defaults()
    {
        TFLKSetup s;
        s.setHeader();
        return s;
    }
    void setHeader() { StoreSetupHeader(data(), Header::size, ModuleType); }
};

static_assert(TFLKSetup::Size == 91);
static_assert(IsContiguousLayout<TFLKSetup::Header, TFLKSetup::Body>(TFLKSetup::Size));

} // namespace tw
