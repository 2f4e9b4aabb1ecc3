#include "setups/TrsSetup.h"

namespace tw {

void TTRSSetup::setHeader()
{
    StoreSetupHeader(data(), Header::size, ModuleType);
}

TTRSSetup TTRSSetup::Defaults()
{
    TTRSSetup s;
    s.setHeader();
    s.set<OrMask>(AllTriggersMask);
    TSetupDate always;
    always.day = kNoLimitDay;
    s.set<StartDate>(always);
    s.set<StopDate>(always);
    s.set<PreTrigger>(2);
    s.set<PostTrigger>(5);
    return s;
}

void TTRSSetup::stampChecksums(SetupOrigin origin)
{
    const auto sum = [&](std::size_t span) -> quint16 {
        return origin == SetupOrigin::Unit ? SetupChecksum(data(), span)
                                           : static_cast<quint16>(RecordChecksum(data(), span));
    };
    set<Checksum1>(sum(Checksum1Span));
    set<Checksum2>(sum(Checksum2Span));
}

void TTRSSetup::expandYears()
{
    TSetupDate start = get<StartDate>();
    TSetupDate stop = get<StopDate>();
    start.year = FourDigitYear(start.year);
    stop.year = FourDigitYear(stop.year);
    set<StartDate>(start);
    set<StopDate>(stop);
}

TTRSSetup TTRSSetup::withTwoDigitYears() const
{
    TTRSSetup image = *this;
    TSetupDate start = image.get<StartDate>();
    TSetupDate stop = image.get<StopDate>();
    start.year = TwoDigitYear(start.year);
    stop.year = TwoDigitYear(stop.year);
    image.set<StartDate>(start);
    image.set<StopDate>(stop);
    return image;
}

} // namespace tw
