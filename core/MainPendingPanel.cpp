// Stand-in for the calibration controls of the
// communication page, so that every step of start-up, shut-down and disconnect
// runs until they land. Delete this file when the panel defines these methods.
#include "core/Main.h"

namespace tw {

void TMainForm::ShowCalibrationControls(bool) {}

} // namespace tw
