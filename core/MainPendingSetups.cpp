// Stand-in for the setup editors, until they land: the menu items say that the
// editor is not available yet. Delete this file when the setup editors define this
// method.
#include "core/Main.h"

#include <QAction>

void TMainForm::ShowSetupEditor(int moduleType, const QString &fileName)
{
    QAction *module = moduleType == tw::mtTRS ? ItemSetupTRS : moduleType == tw::mtVQM ? ItemSetupVQM : ItemSetupPWH;
    QAction *item = fileName.isEmpty() ? (moduleType == tw::mtTRS   ? ItemNewTRSSetup
                                          : moduleType == tw::mtVQM ? ItemNewVQMSetup
                                                                    : ItemNewPWHSetup)
                                       : (moduleType == tw::mtTRS   ? ItemOpenTRSSetup
                                          : moduleType == tw::mtVQM ? ItemOpenVQMSetup
                                                                    : ItemOpenPWHSetup);
    CommandNotAvailable(module->text() + QStringLiteral(": ") + item->text());
}
