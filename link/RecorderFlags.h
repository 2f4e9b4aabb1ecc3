#pragma once
// The unit's recorder state, decoded from its status record. The communication
// page shows it; the manual reading and the session engine copy it into their
// reading records.
#include "link/UnitLink.h"

#include <QtGlobal>

namespace tw {

constexpr int kArchiveSlots = 14;

struct TRecorderFlags {
    bool RecorderOn = false;
    quint8 ArchiveRecorder[kArchiveSlots] = {};
};

// Clears the 14 flags, then sets them and RecorderOn from the status record of the
// model code (0 and 3 PWH, 4 TRS, 8 FLK, 16 VQM); other codes keep RecorderOn.
void DecodeRecorderFlags(const TUnitStatus &status, int unitModel, TRecorderFlags &flags);

} // namespace tw
