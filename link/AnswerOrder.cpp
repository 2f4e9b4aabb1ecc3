#include "link/AnswerOrder.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tw {

namespace {

// The quiet of a socket line, and the least of a serial one (ms).
constexpr int kQuietLineMs = 200;
// A serial frame around an answer: STX, address, length (2), check, ETX.
constexpr int kFrameBytes = 6;

} // namespace

TAnswerQuiet AnswerQuiet(quint32 baudRate, int longestAnswer)
{
    TAnswerQuiet quiet;
    quiet.LineMs = kQuietLineMs;
    if (baudRate > 0) {
        const qint64 bits = (qint64(std::max(longestAnswer, 0)) + kFrameBytes) * 10;
        quiet.WireMs = int(std::min<qint64>((bits * 1000 + baudRate - 1) / baudRate, std::numeric_limits<int>::max()));
    }
    return quiet;
}

void TAnswerOrder::Start(qint64 bytes, qint32 blocks)
{
    last_.clear();
    held_.clear();
    dropBeforeRequest_ = false;
    doubted_ = false;
    trustedBytes_ = std::max<qint64>(bytes, 0);
    trustedBlocks_ = std::max(blocks, 0);
}

void TAnswerOrder::Seen(int length) { longest_ = std::max(longest_, length); }

TAnswerOrder::TVerdict TAnswerOrder::Judge(QByteArrayView data)
{
    // Set aside once; the same data again after the line was quiet are the block's.
    if (last_.isEmpty() || data != QByteArrayView(last_) || data == QByteArrayView(held_))
        return Take;
    held_ = data.toByteArray();
    dropBeforeRequest_ = true;
    doubted_ = true;
    return SetAside;
}

void TAnswerOrder::OutOfTurn()
{
    dropBeforeRequest_ = true;
    doubted_ = true;
}

void TAnswerOrder::Filed(QByteArrayView data, qint64 bytes, qint32 blocks)
{
    last_ = data.toByteArray();
    held_.clear();
    if (!doubted_) {
        trustedBytes_ = bytes;
        trustedBlocks_ = blocks;
    }
}

void TAnswerOrder::Unfiled(qint64 bytes, qint32 blocks)
{
    last_.clear();
    held_.clear();
    if (trustedBytes_ > bytes) {
        trustedBytes_ = std::max<qint64>(bytes, 0);
        trustedBlocks_ = std::max(blocks, 0);
    }
}

bool TAnswerOrder::PassWaiting(QByteArrayView data)
{
    if (last_.isEmpty() || data != QByteArrayView(last_))
        return false;
    doubted_ = true;
    return true;
}

bool TAnswerOrder::TakeDropBeforeRequest() { return std::exchange(dropBeforeRequest_, false); }

} // namespace tw
