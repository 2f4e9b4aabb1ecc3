// libFuzzer target of the setup files (".cfg"). The first input byte chooses the
// module type (bits 0-1), the reader (bit 2: the transfers, else the editors) and
// whose record is written (bit 3: received from a unit, else edited); the rest is
// the file. A file that is refused leaves the record alone. A file that is read is
// written back, and what was written must read again and write the same bytes.
#include "FuzzSupport.h"

#include "setups/SetupFile.h"

using namespace tw;
using twfuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = twfuzz::Prepare();
    if (size < 1)
        return 0;
    const int moduleType = data[0] & 3;
    const SetupReader reader = (data[0] & 4) ? SetupReader::Transfer : SetupReader::Editor;
    const SetupOrigin origin = (data[0] & 8) ? SetupOrigin::Unit : SetupOrigin::Editor;
    const QString file = folder + QStringLiteral("input.cfg");
    const QString copy = folder + QStringLiteral("written.cfg");
    require(twfuzz::WriteFile(file, twfuzz::Bytes(data + 1, size - 1)));

    SetupRecord untouched;
    require(MakeDefaultSetupRecord(moduleType, untouched));
    SetupRecord record = untouched;
    const SetupFileResult read = ReadSetupFile(file, moduleType, record, reader);
    if (!read) {
        require(!read.errorText.isEmpty() && record == untouched);
        return 0;
    }
    require(SetupRecordModuleType(record) == moduleType);

    require(WriteSetupFile(copy, record, origin).ok());
    const QByteArray written = twfuzz::ReadFile(copy);
    require(written == SetupFileImage(record, origin));

    SetupRecord again = untouched;
    require(ReadSetupFile(copy, moduleType, again, reader).ok());
    require(SetupFileImage(again, origin) == written);
    return 0;
}
