/*
 * Turns the indexes stored in a node's serial and TCP/IP settings into string-table texts and
 * joins them into the one-line connection summary; TableText is the bounds check shared by the
 * indexed texts, and FormatConnectionSummary picks one of three formats from the link type.
 */
#include "model/ConnectionSummary.h"

#include "model/StringIds.h"

namespace tw {
namespace {
QString TableText(int first, int count, int index)
{
    // Example: index 2 of the parity table loads IDS_SITE_PARITY_0 + 2, while -1 or index 3 gives
    // an empty text, so a bad stored index never reaches a neighbouring table's string.
    return index >= 0 && index < count ? LoadStr(first + index) : QString();
}
} // namespace

QString BaudRateText(int index) { return TableText(IDS_SITE_BAUD_0, kBaudRateCount, index); }
QString ParityText(int index) { return TableText(IDS_SITE_PARITY_0, kParityCount, index); }
QString FlowControlText(int index) { return TableText(IDS_SITE_FLOW_0, kFlowControlCount, index); }
QString FlagText(int flag) { return LoadStr(flag ? IDS_SITE_FLAG_1 : IDS_SITE_FLAG_0); }
// The count of 3 covers modes 0..2, where mode 0 is the empty text.
QString TcpModeText(int mode) { return TableText(IDS_SITE_TCPMODE_0, 3, mode); }
QString ComPortText(int portIndex) { return Format(IDS_SITE_PORT_TEXT, {portIndex + 1}); }

QString FormatConnectionSummary(const TComDescr &com, const TRasDescr &ras)
{
    // Any nonzero mode means a TCP/IP link and the serial fields are not shown; mode 1 shows the
    // Ethernet address, and every other nonzero mode shows the serial one.
    if (ras.tcpmode != 0)
        return Format(IDS_SITE_SUMMARY_TCPIP,
                      {TcpModeText(ras.tcpmode), ras.tcpmode == 1 ? ras.tcpipeth : ras.tcpipser});
    const int format = com.Modem ? IDS_SITE_SUMMARY_MODEM : IDS_SITE_SUMMARY_SERIAL;
    return Format(format, {FlagText(com.Modem), com.ModemName, com.TelNumber, ComPortText(com.ComPort),
                           BaudRateText(com.BaudRate), ParityText(com.Parity), FlowControlText(com.Flow),
                           com.NodeId, FlagText(com.FastProtocol)});
}

QString RemoveBlanks(const QString &text)
{
    QString out = text;
    out.remove(QLatin1Char(' '));
    return out;
}

} // namespace tw
