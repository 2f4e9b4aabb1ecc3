#pragma once
// The four presets of the VQM editor's context menu, applied to a record: they set
// the recorder and notification flag words and leave limits, periods, texts, dates
// and the energy recorder alone ("Default values" gives the new record).
#include "setups/VqmSetup.h"

namespace tw {

enum class VqmPreset { Standard, DisableAll, Full, Default };

void ApplyVqmPreset(TVQMSetup &record, VqmPreset preset);

} // namespace tw
