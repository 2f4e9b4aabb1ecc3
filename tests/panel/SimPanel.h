#pragma once
// A communication page on a line to the instrument simulator, opened as the
// program opens it (TCP/IP on the LAN or the serial line on a pty), with the link's
// waits shortened and the online panel read; the boxes so far forgotten.
#include "../engine/SimHarness.h"
#include "PanelRig.h"

#include <QJsonObject>

struct SimPanel {
    explicit SimPanel(const QJsonObject &config, enginetest::SimLine line = enginetest::SimLine::Tcp);
    ~SimPanel();
    SimPanel(const SimPanel &) = delete;
    SimPanel &operator=(const SimPanel &) = delete;

    // The unit started again with another description (its faults) and the line
    // opened again, the online panel kept from the first unit.
    bool restart(const QJsonObject &config);
    TCommPage &page() const { return rig.page(); }
    QList<QJsonObject> log(int code) const { return unit.requests(code); }

    enginetest::SimUnit unit;
    PanelRig rig{PanelRig::LinkRequests{}};
    bool started = false;
};
