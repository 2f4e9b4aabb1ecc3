// libFuzzer target of the decoders of the unit's answers. The first input byte
// chooses the decoder; the rest is the answer as it comes from the line (the code
// byte first), after a few bytes of context for some decoders. A decoder must stay
// inside the answer and its own buffers, leave texts terminated, and a setup image
// from the unit, packed again, must unpack to a record that packs to the same image.
#include "FuzzSupport.h"

#include "link/Read.h"
#include "link/UnitLink.h"
#include "link/VeskSetup.h"
#include "model/Utils.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace tw;
using twfuzz::require;

namespace {

bool terminated(const char *field, size_t size)
{
    return std::memchr(field, 0, size) != nullptr;
}

// A text field holds no line break and is NUL-terminated.
bool cleanText(const char *field, size_t size)
{
    const size_t length = strnlen(field, size);
    return length < size && std::memchr(field, '\r', length) == nullptr && std::memchr(field, '\n', length) == nullptr;
}

// The image of a setup record, unpacked again and packed again, is the same image.
void setupImage(int moduleType, bool rtuModel, QByteArrayView image)
{
    SetupRecord record;
    if (!UnpackSetupImage(moduleType, image, rtuModel, record))
        return;
    const QByteArray packed = PackSetupImage(record);
    require(packed.size() == qsizetype(kSetupImageSize));
    SetupRecord again;
    require(UnpackSetupImage(moduleType, packed, rtuModel, again));
    require(PackSetupImage(again) == packed);

    if (moduleType == mtPWH) {
        TPWHSetup &pwh = std::get<TPWHSetup>(record);
        UnpackPwhExtraImage(pwh, image);
        const QByteArray extra = PackPwhExtraImage(pwh);
        require(extra.size() == qsizetype(kPwhExtraImageSize));
        TPWHSetup other = pwh;
        UnpackPwhExtraImage(other, extra);
        require(PackPwhExtraImage(other) == extra);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    twfuzz::Prepare();
    if (size < 2)
        return 0;
    static TUnitLink *link = new TUnitLink;
    const int decoder = data[0] % 10;
    const quint8 context = data[1];
    const quint8 *rx = data + 2;
    int n = int(size - 2);
    // Buffers of their exact size, so that a write past them is caught.
    auto measures = std::make_unique<float[]>(kUnitMeasureCount);
    switch (decoder) {
    case 0: {
        link->UnitOptions.Clear();
        link->UnitOptions.ModelA = context & 1;
        link->UnitOptions.ModelB = (context >> 1) & 1;
        // A status shorter than its model's layout is refused and changes nothing.
        const qint8 before = link->UnitModel;
        const bool taken = DecodeStatusAnswer(*link, rx, n);
        require(taken == (n >= 2 && n >= StatusAnswerMinLength(qint8(rx[1]))));
        require(link->UnitModel == (taken ? qint8(rx[1]) : before));
        break;
    }
    case 1: {
        auto texts = std::make_unique<TUnitTexts>();
        texts->Clear();
        DecodeIdentificationAnswer(*texts, rx, n);
        for (const char *f : {texts->SerialNumber, texts->CpuFirmware, texts->DspFirmware, texts->Text4,
                              texts->CalibrationDate, texts->Text6})
            require(cleanText(f, f == texts->SerialNumber ? sizeof texts->SerialNumber : sizeof texts->CpuFirmware));
        break;
    }
    case 2: {
        // context: the unit's model; then the firmware text the options amend:
        // its length and bytes.
        static const int models[] = {0, 3, 4, 8, 16};
        auto texts = std::make_unique<TUnitTexts>();
        texts->Clear();
        const int length = n > 0 ? std::min<int>(rx[0], n - 1) : 0;
        std::memcpy(texts->CpuFirmware, rx + 1, size_t(std::min<int>(length, sizeof texts->CpuFirmware - 1)));
        rx += 1 + length;
        n -= n > 0 ? 1 + length : 0;
        TUnitOptions options;
        options.Clear();
        const bool longAnswer = DecodeOptionsAnswer(options, *texts, models[context % 5], rx, n);
        require(longAnswer == (n > 7));
        require(terminated(texts->CpuFirmware, sizeof texts->CpuFirmware));
        require(options.ModelA <= 1 && options.ModelB <= 1);
        break;
    }
    case 3: {
        std::vector<quint8> image(kDisplayImageSize, 0xA5);
        bool complete = true;
        const bool known = DecodeDisplayAnswer(image.data(), rx, n, complete);
        require(!complete || (known && n >= 2 && rx[1] == dpWholeImage));
        break;
    }
    case 4:
        DecodeMeasuresPwh(measures.get(), rx, n);
        break;
    case 5:
        DecodeMeasuresTrs(measures.get(), rx, n, context & 1);
        break;
    case 6:
        DecodeMeasuresVqm(measures.get(), rx, n);
        break;
    case 7:
        DecodeMeasuresFlk(measures.get(), rx, n);
        break;
    default:
        // The setup read answer: the image after the code byte.
        setupImage(context & 3, context & 4, QByteArrayView(rx, n).sliced(n > 0 ? 1 : 0));
        break;
    }
    return 0;
}
