/*
 * Decodes the unit's status record into per-archive recorder flags and RecorderOn, picking the
 * byte layout by model code.
 */
#include "link/RecorderFlags.h"

#include <cstring>

namespace tw {

void DecodeRecorderFlags(const TUnitStatus &s, int unitModel, TRecorderFlags &f)
{
    // Slots a model does not set stay 0; unknown codes keep RecorderOn as it was.
    std::memset(f.ArchiveRecorder, 0, sizeof f.ArchiveRecorder);
    switch (unitModel) {
    case 0:
    case 3:
        f.RecorderOn = s.U8(1) != 0 || s.U8(2) != 0;
        f.ArchiveRecorder[0] = s.U8(1) & 1;
        f.ArchiveRecorder[1] = (s.U8(1) >> 1) & 1;
        f.ArchiveRecorder[2] = s.U8(2) & 1;
        f.ArchiveRecorder[3] = (s.U8(2) >> 1) & 1;
        break;
    case 4:
        f.RecorderOn = s.U8(1) != 0;
        f.ArchiveRecorder[0] = s.U8(1) != 0;
        // A byte of 2 sets slots 0 and 1; a byte of 1 sets slot 0 only.
        f.ArchiveRecorder[1] = s.U8(1) == 2;
        break;
    case 8:
        f.RecorderOn = s.U8(1) != 0;
        f.ArchiveRecorder[0] = s.U8(1) == 1;
        break;
    case 16: {
        bool any = false;
        // RecorderOn counts slots 0 to 6 only, not slots 7 to 9.
        for (int i = 0; i <= 6; ++i) {
            f.ArchiveRecorder[i] = s.U8(1 + i) != 0;
            any = any || f.ArchiveRecorder[i];
        }
        f.RecorderOn = any;
        f.ArchiveRecorder[7] = (s.U8(9) >> 2) & 1;
        f.ArchiveRecorder[8] = s.U8(8) != 0;
        // Read as signed, so bytes 128 to 255 leave this flag clear.
        f.ArchiveRecorder[9] = qint8(s.U8(119)) >= 1;
        break;
    }
    default:
        break;
    }
}

} // namespace tw
