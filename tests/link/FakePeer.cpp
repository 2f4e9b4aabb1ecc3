/*
 * Plays the unit's side of a link for tests, on a thread of its own. tcp() binds a loopback
 * listener on a port the kernel picks and runs runTcp; pty() opens a pseudo-terminal master and
 * runs runPty. Both loops wait in 50 ms polls and check stop_ between them, which is how the
 * destructor ends them before joining. runTcp decodes each socket message and runPty decodes each
 * serial frame, then both hand the request to answer(), which records it under mutex_ and writes
 * the chunks the script returns. The accessors copy the recorded lists under the same mutex, so a
 * test can read them while the peer thread appends.
 */
#include "FakePeer.h"

#include "link/Frames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

using namespace tw;

namespace {

// Loops until every byte is written. EINTR and EAGAIN are retried after 1 ms; any other error
// returns at once and leaves the rest unwritten.
void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            return;
        }
        done += n;
    }
}

// Waits up to 50 ms for fd to be readable; >0 readable, 0 nothing, <0 hung up.
int waitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // A timeout and a poll error both give r <= 0, and both are reported as nothing to read.
    const int r = ::poll(&p, 1, 50);
    if (r <= 0)
        return 0;
    if (p.revents & POLLIN)
        return 1;
    // Reached on POLLHUP or POLLERR without POLLIN. The callers only skip on 0, so they then read
    // and get 0 or an error.
    return -1;
}

} // namespace

QByteArray escapeFrame(const QByteArray &raw)
{
    QByteArray out;
    for (const char c : raw) {
        // Each control byte becomes ESC followed by the byte plus 0x20. For example, STX 0x02
        // becomes 1B 22 and ESC 0x1B becomes 1B 3B. RequestFrameReader::feed undoes this.
        if (quint8(c) < 0x20) {
            out.append(char(0x1B));
            out.append(char(quint8(c) + 0x20));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray serialFrame(const QByteArray &payload, bool transparent, quint8 address)
{
    // A unit's frame: its check byte covers the address through the payload.
    QByteArray raw;
    // The layout is STX, address, length low, length high, payload, check, ETX. For payload "AB"
    // at address 0 this gives 02 00 02 00 41 42 01 03, since 00^02^00^41^42 = 01.
    raw.append(char(0x02));
    raw.append(char(address));
    raw.append(char(payload.size() & 0xFF));
    raw.append(char(payload.size() >> 8));
    raw.append(payload);
    quint8 check = 0;
    // Starting at 1 leaves STX out of the check, unlike the request frames that RequestFrameReader
    // checks.
    for (qsizetype i = 1; i < raw.size(); ++i)
        check ^= quint8(raw.at(i));
    raw.append(char(check));
    raw.append(char(0x03));
    // STX, ETX and any control byte in the header or payload are escaped too, unless the frame is
    // transparent.
    return transparent ? raw : escapeFrame(raw);
}

RequestFrameReader::RequestFrameReader(bool transparent) : transparent_(transparent) {}

bool RequestFrameReader::feed(quint8 b)
{
    if (!transparent_) {
        if (escaped_) {
            // The byte after ESC is shifted back down, so 1B 22 yields 0x02, which may then open a
            // frame.
            b = quint8(b - 0x20);
            escaped_ = false;
        } else if (b == 0x1B) {
            escaped_ = true;
            return false;
        }
    }
    // Bytes before a STX are dropped, so noise between frames does not shift the next frame.
    if (frame_.isEmpty() && b != 0x02)
        return false;
    frame_.append(char(b));
    // The length is not known until the four header bytes are in.
    if (frame_.size() < 4)
        return false;
    // Six bytes surround the payload: STX, address, two length bytes, check and ETX. A length of 2
    // gives total 8.
    const int total = (quint8(frame_[2]) | quint8(frame_[3]) << 8) + 6;
    if (frame_.size() < total)
        return false;
    // The program's check byte covers STX through the payload.
    quint8 check = 0;
    // XOR of indices 0 to total-3, that is, STX through the last payload byte.
    for (int i = 0; i < total - 2; ++i)
        check ^= quint8(frame_[i]);
    valid_ = check == quint8(frame_[total - 2]) && quint8(frame_[total - 1]) == 0x03;
    payload_ = frame_.mid(4, total - 6);
    address_ = quint8(frame_[1]);
    // The buffer is cleared even for a bad frame. The method returns true either way, and the
    // caller must test valid().
    frame_.clear();
    return true;
}

QByteArray socketMessage(const QByteArray &payload)
{
    return EncodeSocketMessage(reinterpret_cast<const quint8 *>(payload.constData()), int(payload.size()));
}

QByteArray answerTo(const QByteArray &request, const QByteArray &rest)
{
    // The code is incremented through quint8 and wraps, so 0xFF gives 0x00. An empty request gives
    // code 1.
    QByteArray a(1, char(quint8(request.isEmpty() ? 0 : request.at(0)) + 1));
    return a + rest;
}

FakePeer *FakePeer::tcp(PeerScript script, PeerChunks onConnect)
{
    auto *peer = new FakePeer;
    peer->script_ = std::move(script);
    peer->listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(peer->listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose. getsockname below reads the chosen port back into port_ for
    // port().
    addr.sin_port = 0;
    ::bind(peer->listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(peer->listenFd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(peer->listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
    peer->port_ = ntohs(addr.sin_port);
    // The caller owns the returned peer. Deleting it stops and joins this thread.
    peer->thread_ = std::thread([peer, onConnect] { peer->runTcp(onConnect); });
    return peer;
}

FakePeer *FakePeer::pty(PeerScript script, bool transparent)
{
    auto *peer = new FakePeer;
    peer->script_ = std::move(script);
    peer->transparent_ = transparent;
    peer->masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(peer->masterFd_);
    ::unlockpt(peer->masterFd_);
    // The slave path is what the link under test opens.
    peer->slave_ = QString::fromLocal8Bit(::ptsname(peer->masterFd_));
    peer->thread_ = std::thread([peer] { peer->runPty(); });
    return peer;
}

FakePeer::~FakePeer()
{
    // stop_ is set first so the loops leave within one 50 ms poll. The join comes before closing
    // so the thread never uses a closed descriptor. A script delay in progress still runs to its
    // end.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (masterFd_ >= 0)
        ::close(masterFd_);
}

QList<QByteArray> FakePeer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int FakePeer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(requests_.size());
}

QList<int> FakePeer::addresses() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return addresses_;
}

QByteArray FakePeer::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void FakePeer::answer(int fd, const QByteArray &request)
{
    int index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is counted before the script runs, so requestCount() already includes it.
        // The script and its delays run outside the lock, so readers are not held up.
        index = int(requests_.size());
        requests_ << request;
    }
    for (const PeerChunk &chunk : script_(request, index)) {
        if (chunk.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMs));
        // A close chunk shuts down both directions and skips every later chunk.
        if (chunk.close) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        writeAll(fd, chunk.bytes);
    }
}

void FakePeer::runTcp(PeerChunks onConnect)
{
    int fd = -1;
    // Only the first connection is accepted. If stop_ is set before any client connects, the
    // thread ends without one.
    while (!stop_ && fd < 0) {
        if (waitReadable(listenFd_) > 0)
            fd = ::accept(listenFd_, nullptr, nullptr);
    }
    if (fd < 0)
        return;
    // onConnect chunks are sent before any request is read, for example as a greeting.
    for (const PeerChunk &chunk : onConnect) {
        if (chunk.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMs));
        writeAll(fd, chunk.bytes);
    }
    auto reader = std::make_unique<TSocketMessageReader>(0xFFFF);
    char buf[4096];
    while (!stop_) {
        const int w = waitReadable(fd);
        if (w == 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // An orderly close or a read error by the client ends the loop.
        if (n <= 0)
            break;
        int i = 0;
        while (i < n) {
            // Feed one byte at a time so that pipelined messages are all seen.
            reader->Feed(reinterpret_cast<const quint8 *>(buf + i), 1);
            ++i;
            if (reader->Result() == TSocketMessageReader::Complete) {
                answer(fd, QByteArray(reinterpret_cast<const char *>(reader->Payload()), reader->PayloadLength()));
                reader = std::make_unique<TSocketMessageReader>(0xFFFF);
            } else if (reader->Result() != TSocketMessageReader::NeedMore) {
                reader = std::make_unique<TSocketMessageReader>(0xFFFF);
            }
        }
    }
    ::close(fd);
}

void FakePeer::runPty()
{
    RequestFrameReader reader(transparent_);
    char buf[4096];
    while (!stop_) {
        const int w = waitReadable(masterFd_);
        if (w == 0)
            continue;
        const ssize_t n = ::read(masterFd_, buf, sizeof buf);
        if (n <= 0) {
            // No slave open at the moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The raw bytes are kept before decoding, including escapes, for received().
            received_.append(buf, n);
        }
        for (int i = 0; i < n; ++i) {
            // Only frames that pass the check and ETX test are recorded and answered. Other frames
            // are dropped silently.
            if (reader.feed(quint8(buf[i])) && reader.valid()) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    addresses_ << reader.address();
                }
                answer(masterFd_, reader.payload());
            }
        }
    }
}
