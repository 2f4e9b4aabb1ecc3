#pragma once
// The instrument link layer: the port table, the socket mode, the two framings of
// the wire protocol (serial frames and socket messages), the request/answer exchange
// with its tries, the link error texts and the trace of each call.
//
// Every operation blocks on the calling thread. Operations on a port return a
// success flag and leave their outcome in the slot's LastError (or, in a socket
// mode, in TcpParam.LastError).
#include "link/UnitLink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// --- Ports ---------------------------------------------------------------------------

// Every slot closed, traces off. The constructor of TUnitLink does the same.
void VeskComm_InitPortTable(TUnitLink &link);
// Closes every open slot.
void VeskComm_FreePortTable(TUnitLink &link);
// The device of port 0..15 ("COM" n + 1): the setting "Ports/COMn" when set, else the
// n-th serial port of the system (in the order of their device names); empty when none.
QString VeskComm_DeviceName(int port);
// Adds "\\.\COMn" for each n = 1..16 whose device exists (opens, or is in use).
void VeskComm_EnumPorts(QStringList &list);

bool VeskComm_Open(TUnitLink &link, int port, quint32 inQueueSize, quint32 outQueueSize);
// Takes over an open port (the line of a modem call); the link owns it from now on.
bool VeskComm_AttachHandle(TUnitLink &link, int port, QSerialPort *handle);
bool VeskComm_Settings(TUnitLink &link, int port, quint32 baudRate, quint32 parity, quint32 rtsMode, quint8 xonXoff);
bool VeskComm_OpenAndConfigure(TUnitLink &link, int port, int baudIndex, quint32 parity, quint32 rtsMode, quint8 xonXoff);
bool VeskComm_Flush(TUnitLink &link, int port, bool transmit, bool receive);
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

// The text of a link error code, or "`" and the system's text of a system error code.
QString VeskComm_ErrorText(int code);

// --- The wire formats (pure; used by the layer, the tests, the fuzzer, the bench) ----

// A serial frame of the payload: STX, address, length (u16 LE), payload, check byte
// (XOR of STX through the last payload byte), ETX; unless transparent, every byte
// below 0x20 goes out as 0x1B, byte + 0x20.
QByteArray EncodeSerialFrame(const quint8 *payload, int length, quint8 address, bool transparent);
// A socket message: u16 LE length (payload + 2), then the payload.
QByteArray EncodeSocketMessage(const quint8 *payload, int length);

// Gathers one serial frame from the chunks read from a port.
class TFrameReader {
public:
    enum Status { NeedMore = 0, Complete = 1 };
    // maxPayload: the answer maximum; the reader never holds more than maxPayload + 6.
    TFrameReader(int maxPayload, bool transparent);
    // Takes the next chunk. Returns NeedMore, Complete (a checked frame; bytes after
    // its ETX are dropped), leRxTooLarge or leFrameError. After Complete or an error
    // the reader takes nothing more.
    int Feed(const quint8 *chunk, int count);
    const quint8 *Payload() const { return reinterpret_cast<const quint8 *>(frame_.constData()) + 4; }
    int PayloadLength() const { return expected_ - 6; }
    int Result() const { return result_; }

private:
    int max_;
    bool transparent_;
    bool escaped_ = false;
    QByteArray frame_;
    int expected_ = 0;
    int result_ = NeedMore;
};

// Gathers one socket message.
class TSocketMessageReader {
public:
    enum Status { NeedMore = 0, Complete = 1 };
    // maxPayload: the answer maximum. A message with a larger payload is read to its
    // end and refused (leRxTooLarge); a length prefix below 2 is refused (leSocketLength).
    explicit TSocketMessageReader(int maxPayload);
    // Takes the next chunk; bytes after the message in the same chunk are dropped.
    int Feed(const quint8 *chunk, int count);
    // How many more bytes the message needs (the prefix first).
    int Wanted() const;
    const quint8 *Payload() const { return reinterpret_cast<const quint8 *>(payload_.constData()); }
    int PayloadLength() const { return int(payload_.size()); }
    int Result() const { return result_; }
    bool Draining() const { return draining_; }

private:
    int max_;
    quint8 prefix_[2] = {0, 0};
    int held_ = 0;       // bytes of the message taken so far, prefix included
    int total_ = 0;      // the length prefix once known
    bool draining_ = false;
    QByteArray payload_;
    int result_ = NeedMore;
};
