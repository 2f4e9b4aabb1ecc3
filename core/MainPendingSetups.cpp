// Stand-in for the setup editors, until they land: the menu items say that the
// editor is not available yet. Delete this file when the setup editors define this
// method.
#include "core/Main.h"

#include "model/Utils.h"

#include <QAction>

namespace tw {

void TMainForm::ShowSetupEditor(int moduleType, const QString &fileName)
{
    QAction *module = moduleType == mtTRS ? ItemSetupTRS : moduleType == mtVQM ? ItemSetupVQM : ItemSetupPWH;
    QAction *item = fileName.isEmpty() ? (moduleType == mtTRS   ? ItemNewTRSSetup
                                          : moduleType == mtVQM ? ItemNewVQMSetup
                                                                : ItemNewPWHSetup)
                                       : (moduleType == mtTRS   ? ItemOpenTRSSetup
                                          : moduleType == mtVQM ? ItemOpenVQMSetup
                                                                : ItemOpenPWHSetup);
    ShowCommandNotAvailable(module->text() + QStringLiteral(": ") + item->text());
}

} // namespace tw
