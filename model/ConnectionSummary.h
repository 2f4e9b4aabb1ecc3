#pragma once
// One-line summary of how a node (or the quick connection, or a recovery entry) is
// reached, and the texts of the indexes stored in its serial and TCP/IP settings.
#include "model/SiteRecords.h"

#include <QString>

namespace tw {

// Texts of the stored indexes; an index outside its table gives an empty text.
QString BaudRateText(int index);   // 0..8: "1200" .. "57600"
QString ParityText(int index);     // 0..2: "none", "odd", "even"
QString FlowControlText(int index); // 0..2: "none", "Xon Xoff", "Hardware"
QString FlagText(int flag);        // 0 "No", otherwise "Yes"
QString TcpModeText(int mode);     // 0 "", 1 "Ethernet", 2 "Serial"
// "COM" followed by the port index plus 1 (index 0 is COM1).
QString ComPortText(int portIndex);

// Number of entries of the baud-rate, parity and flow-control tables.
constexpr int kBaudRateCount = 9;
constexpr int kParityCount = 3;
constexpr int kFlowControlCount = 3;

// The ConnectionSummary of a serial and a TCP/IP settings block: the TCP/IP mode
// and address for a TCP/IP link, the modem and its number for a modem line, else
// the port and its settings.
QString FormatConnectionSummary(const TComDescr &com, const TRasDescr &ras);

// The text with every blank (character 32) removed.
QString RemoveBlanks(const QString &text);

} // namespace tw
