#pragma once
// What the alert port remembers of its senders, in a table of fixed size.
//
// A sender is an IPv4 address, or the /64 network of an IPv6 address: a host of an
// IPv6 network can take a new address of its /64 for each connection, so counting
// its addresses one by one would let it count as any number of senders.
//
// The table holds at most its capacity of senders; a new sender beyond it takes
// the place of the one not seen for the longest time. Look-up, insertion and that
// eviction take constant time, so a flood of senders costs the same for its
// millionth as for its first, and the memory stays what the capacity allows.
#include <QHashFunctions>
#include <QHostAddress>
#include <QtGlobal>

#include <cstddef>
#include <list>
#include <unordered_map>

namespace tw {

struct TSenderKey {
    quint64 Bits = 0; // the IPv4 address, or the first 64 bits of the IPv6 one
    bool V6 = false;
    bool operator==(const TSenderKey &o) const { return Bits == o.Bits && V6 == o.V6; }
};

// The sender of an address (an IPv4-mapped IPv6 address counts as IPv4).
inline TSenderKey SenderKeyOf(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok)
        return {v4, false};
    const Q_IPV6ADDR a = address.toIPv6Address();
    quint64 prefix = 0;
    for (int i = 0; i < 8; ++i)
        prefix = (prefix << 8) | a[i];
    return {prefix, true};
}

template <typename T>
class TSenderTable {
public:
    explicit TSenderTable(int capacity = 1024) { SetCapacity(capacity); }

    // Forgets every sender.
    void SetCapacity(int capacity)
    {
        capacity_ = std::size_t(qMax(1, capacity));
        order_.clear();
        index_.clear();
        index_.reserve(capacity_);
    }
    int Capacity() const { return int(capacity_); }
    int Size() const { return int(index_.size()); }

    // The sender's entry, now the most recently seen; a sender not held gets a
    // fresh entry (`fresh` set), in place of the least recently seen when the table
    // is full.
    T &Touch(const TSenderKey &key, bool *fresh = nullptr)
    {
        const auto found = index_.find(key);
        if (found != index_.end()) {
            order_.splice(order_.begin(), order_, found->second);
            if (fresh)
                *fresh = false;
            return found->second->Value;
        }
        if (index_.size() >= capacity_) {
            // The oldest entry's node is used again for the new sender.
            index_.erase(order_.back().Key);
            order_.splice(order_.begin(), order_, std::prev(order_.end()));
            order_.front() = Entry{key, T{}};
        } else {
            order_.push_front(Entry{key, T{}});
        }
        index_.emplace(key, order_.begin());
        if (fresh)
            *fresh = true;
        return order_.front().Value;
    }

private:
    struct Entry {
        TSenderKey Key;
        T Value;
    };
    struct Hash {
        std::size_t operator()(const TSenderKey &k) const noexcept { return qHashMulti(0, k.Bits, k.V6); }
    };
    std::size_t capacity_ = 1;
    std::list<Entry> order_; // the most recently seen first
    std::unordered_map<TSenderKey, typename std::list<Entry>::iterator, Hash> index_;
};

} // namespace tw
