#pragma once
// The instrument link layer: the port table, the socket mode, the two framings of
// the wire protocol (serial frames and socket messages), the request/answer exchange
// with its tries, the link error texts and the trace of each call.
//
// Each wait for the line runs the event loop (platform/LineWait.h) until the data
// come, the time is up or the link is aborted (TUnitLink::Abort): the window stays
// alive meanwhile. A send, a read or an exchange begun inside such a wait is refused
// with leLineBusy; one aborted fails with leAborted. Operations on a port return a
// success flag and leave their outcome in the slot's LastError (or, in a socket
// mode, in TcpParam.LastError).
#include "link/Frames.h"
#include "link/UnitLink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tw {

// --- Ports ---------------------------------------------------------------------------

// Every slot closed, traces off. The constructor of TUnitLink does the same.
void VeskComm_InitPortTable(TUnitLink &link);
// Closes every open slot.
void VeskComm_FreePortTable(TUnitLink &link);
// The device of port 0..15 ("COM" n + 1): the setting "Ports/COMn" when set, else the
// n-th serial port of the system (in the order of their device names); empty when none.
QString VeskComm_DeviceName(int port);
// Adds "COMn (device)" for each n = 1..16 whose device exists (opens, or is in use).
void VeskComm_EnumPorts(QStringList &list);

// Opens the port's device under its lock (platform/SerialLock.h), which the open
// port holds until it is closed. A device another process holds, or this one
// through another port name, fails with leDeviceLocked and the holder in the
// slot's LockOwner; a lock that cannot be written, with leDeviceLockFailed.
bool VeskComm_Open(TUnitLink &link, int port, quint32 inQueueSize, quint32 outQueueSize);
// Takes over an open port (the line of a modem call); the link owns it from now on.
bool VeskComm_AttachHandle(TUnitLink &link, int port, QSerialPort *handle);
bool VeskComm_Settings(TUnitLink &link, int port, quint32 baudRate, quint32 parity, quint32 rtsMode, quint8 xonXoff);
bool VeskComm_OpenAndConfigure(TUnitLink &link, int port, int baudIndex, quint32 parity, quint32 rtsMode, quint8 xonXoff);
bool VeskComm_Flush(TUnitLink &link, int port, bool transmit, bool receive);
// Bytes came in on the line (serial port or socket) that nothing has read yet: an
// answer nobody waited for. Looks without waiting.
bool VeskComm_InputWaiting(TUnitLink &link, int port);
// Drops what comes in on the line until it has been quiet for quietMs (scaled)
// and wireMs (a time on the wire, not scaled), at most kLinkTimeout (scaled) and
// twice wireMs in all; the number of bytes dropped. The wait runs the event loop
// and ends at the link's abort.
qint64 VeskComm_DropInputUntilQuiet(TUnitLink &link, int port, int quietMs, int wireMs = 0);
// Closing a port also clears the unit's options.
bool VeskComm_Close(TUnitLink &link, int port);
bool VeskComm_CloseHandle(TUnitLink &link, int port);
bool VeskComm_CloseUnlessSocket(TUnitLink &link, int port);
int VeskComm_GetLastErrorCode(const TUnitLink &link, int port);

// --- Socket mode ---------------------------------------------------------------------

// Called when the instrument socket connects / disconnects (TUnitLink wires both).
// Ending socket mode clears the unit's options.
void VeskComm_StartSocketMode(TUnitLink &link);
void VeskComm_EndSocketMode(TUnitLink &link);

// --- Sending and receiving -----------------------------------------------------------

bool VeskComm_SendDataDirect(TUnitLink &link, int port, const quint8 *bytes, int count);
// One serial frame (link mode 0) or one socket message (modes 1, 2).
bool VeskComm_SendDataProtocol(TUnitLink &link, int port, const quint8 *payload, int length, int timeOut,
                               int address, bool transparent);
// One serial frame or socket message into buffer; length: the answer maximum on entry,
// the received payload length on success. Never writes more than the maximum.
bool VeskComm_ReadDataProtocol(TUnitLink &link, int port, quint8 *buffer, int &length, int timeOut,
                               bool transparent);

// The exchange with tries; true when an answer whose first byte is the request code
// + 1 came back (its length in request.RxLen). On failure request.Error holds the code.
bool VeskComm_Transaction(TUnitLink &link, int port, TLinkRequest &request);
// The acceptance step run right after VeskComm_Transaction with its result.
bool VeskComm_CheckAnswer(TUnitLink &link, bool exchanged, TLinkRequest &request, bool checkModem);

// Waits until the socket's connect ends, at most ms (unscaled), as the link waits:
// the event loop runs and the link's abort ends it. True when it is connected.
bool VeskComm_WaitForConnected(TUnitLink &link, QTcpSocket *socket, int ms);

// An exchange aborted (leAborted) or refused inside another one's wait (leLineBusy):
// the caller unwinds without closing the line or showing a box; whoever aborted
// looks after the line.
bool VeskComm_Interrupted(int code);

// The text of a link error code, or the system's text of a system error code.
QString VeskComm_ErrorText(int code);

} // namespace tw
