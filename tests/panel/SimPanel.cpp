/*
 * Runs a rig's page against the instrument simulator instead of scripted answers. The constructor
 * starts the simulator, opens the link to it and sets up the online panel, and started records
 * whether all of this succeeded.
 */
#include "SimPanel.h"

#include "link/VeskComm.h"

#include <QTcpSocket>

SimPanel::SimPanel(const QJsonObject &config, enginetest::SimLine line)
{
    QString error;
    started = unit.start(config, line, 0, &error) && enginetest::OpenSimLine(rig.link, unit);
    if (!started) {
        qWarning("%s", qPrintable(error));
        return;
    }
    rig.link.TimeScale = 0.005;
    rig.host.notebookPage = 0;
    rig.panel->InitOnlinePanel();
    rig.messages.clear();
}

SimPanel::~SimPanel()
{
    if (rig.link.LinkMode == lmSerial)
        VeskComm_Close(rig.link, 0);
}

bool SimPanel::restart(const QJsonObject &config)
{
    unit.stop();
    if (!unit.start(config, unit.line()))
        return false;
    rig.link.ClientSocket->abort();
    return enginetest::OpenSimLine(rig.link, unit);
}
