#pragma once
// The node details panel under the nodes list (PanelNode): the selected node's
// name, description, Archives Seed and Path, and its serial or TCP/IP settings.
#include "model/SiteRecords.h"
#include "platform/ElidedLabel.h"

class QLabel;
class QTabWidget;
class QWidget;

namespace tw {

// Builds the panel with its labels named as the main window expects.
QWidget *CreatePanelNode(QWidget *parent);

// Fills the value labels of a panel made by CreatePanelNode (found by name).
class TNodeDetails {
public:
    explicit TNodeDetails(QWidget *panelNode);

    // The node's values; a null node (no row, or a group row) empties every value
    // and leaves the pages as they are.
    void Show(const TNodeDescr *node);

    QLabel *LabelNameVal, *LabelDescrVal, *LabelSeedVal;
    TElidedLabel *LabelPathVal; // a long path shows cut, whole in its tooltip
    QTabWidget *PageControl1;
    QWidget *TabSheetSerial, *TabSheetTCPIP;
    QLabel *LabelComVal, *LabelBaudVal, *LabelParityVal, *LabelFlowVal;
    QLabel *LabelModemVal, *LabelModemNameVal, *LabelTelNumberVal;
    QLabel *LabelNodeIdVal, *LabelFastProtocolVal;
    QLabel *IPAddressVal, *LabelTCPIPModeVal;
    QLabel *LabelpbEntryVal, *LabelUserIDVal, *LabelPasswordVal, *LabelTelephoneVal;

private:
    void ClearSerial();
    void ClearTcpip();
    void ShowPage(QWidget *page, QWidget *hidden);
};

} // namespace tw
