// libFuzzer target of the RTF reader (the scheduler log's day files). Whatever
// the input, reading ends; what was read, written and read again is the same
// document, and writing it again gives the same bytes.
#include "FuzzSupport.h"

#include "platform/Rtf.h"

using namespace tw;
using twfuzz::require;

namespace {

// An empty view and a view of one empty line are written alike.
TRtfDocument normalised(TRtfDocument doc)
{
    if (doc.size() == 1 && doc.first().runs.isEmpty())
        doc.clear();
    return doc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    twfuzz::Prepare();
    const TRtfDocument doc = normalised(ReadRtf(twfuzz::Bytes(data, size)));
    for (const TRtfParagraph &p : doc)
        for (const TRtfRun &r : p.runs) {
            require(!r.text.isEmpty());
            for (const QChar c : r.text)
                require(c.unicode() >= 0x20 || c == QLatin1Char('\t'));
        }
    const QByteArray written = WriteRtf(doc);
    require(written.startsWith("{\\rtf1\\ansi"));
    const TRtfDocument again = ReadRtf(written);
    require(again == doc);
    twfuzz::requireSame(WriteRtf(again), written);
    return 0;
}
