// Stand-in for the setup editors, until they land. Delete this file when the
// setup editors define this method.
#include "core/Main.h"

namespace tw {

void TMainForm::ShowSetupEditor(int, const QString &) {}

} // namespace tw
