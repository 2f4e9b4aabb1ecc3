/*
 * Builds the TRS setup record and prepares it for storage: Defaults fills a fresh record,
 * stampChecksums writes both sums, and the year helpers move the two interval dates between
 * calendar years and two-digit years.
 */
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
    s.set<StartDate>(kNoLimitDate);
    s.set<StopDate>(kNoLimitDate);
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
    ConvertYears<StartDate, StopDate>(*this, FourDigitYear);
}

TTRSSetup TTRSSetup::withTwoDigitYears() const
{
    // Converts a copy, so the record in memory keeps its calendar years while the returned image
    // carries two-digit ones.
    TTRSSetup image = *this;
    ConvertYears<StartDate, StopDate>(image, TwoDigitYear);
    return image;
}

} // namespace tw
