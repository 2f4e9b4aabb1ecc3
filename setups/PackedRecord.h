#pragma once
// Named fields over the byte image of a packed little-endian record.
//
// The setup records are file and unit formats: every field lives at a fixed byte
// offset, multi-byte values are little-endian and nothing is padded. A record is
// therefore kept as its exact byte image, and each field is described by a type
// that names its value type and its offset:
//
//     using PtRatio = FieldAt<float, 31>;
//     record.set<TPWHSetup::PtRatio>(1.0f);
//     const float r = record.get<TPWHSetup::PtRatio>();
//
// Arrays of equal elements use ArrayAt<T, offset, count> with an index. Small
// sub-records (a date, an alarm row) are plain value structs that read and write
// themselves field by field through the same descriptors (see PackedStruct below).
// Layouts are checked at compile time with IsContiguousLayout: listed in order,
// the fields must follow each other without gap or overlap and end at the size.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tw {

using Byte = std::uint8_t;

// ---- How one value type is stored ------------------------------------------------

template <typename T, typename = void>
struct PackedTraits; // defined below for integers, floats, byte blocks and sub-records

template <typename T>
struct PackedTraits<T, std::enable_if_t<std::is_integral_v<T>>> {
    static constexpr std::size_t size = sizeof(T);
    static T load(const Byte *p) { return qFromLittleEndian<T>(p); }
    static void store(Byte *p, T v) { qToLittleEndian<T>(v, p); }
};

template <>
struct PackedTraits<float> {
    static constexpr std::size_t size = 4;
    static float load(const Byte *p) { return std::bit_cast<float>(qFromLittleEndian<std::uint32_t>(p)); }
    static void store(Byte *p, float v) { qToLittleEndian<std::uint32_t>(std::bit_cast<std::uint32_t>(v), p); }
};

// A block of raw bytes (texts, reserved areas, bodies carried unchanged).
template <std::size_t N>
struct PackedTraits<std::array<Byte, N>> {
    static constexpr std::size_t size = N;
    static std::array<Byte, N> load(const Byte *p)
    {
        std::array<Byte, N> a;
        std::memcpy(a.data(), p, N);
        return a;
    }
    static void store(Byte *p, const std::array<Byte, N> &v) { std::memcpy(p, v.data(), N); }
};

// A sub-record: a struct with `static constexpr std::size_t PackedSize`,
// `static T load(const Byte *)` and `void store(Byte *) const`.
template <typename T>
struct PackedTraits<T, std::void_t<decltype(T::PackedSize)>> {
    static constexpr std::size_t size = T::PackedSize;
    static T load(const Byte *p) { return T::load(p); }
    static void store(Byte *p, const T &v) { v.store(p); }
};

template <typename T>
inline constexpr std::size_t PackedSizeOf = PackedTraits<T>::size;

// ---- Field descriptors -------------------------------------------------------------

template <typename T, std::size_t Offset>
struct FieldAt {
    using Type = T;
    static constexpr std::size_t offset = Offset;
    static constexpr std::size_t size = PackedSizeOf<T>;
    static constexpr std::size_t count = 1;
    static constexpr bool isArray = false;

    static T read(const Byte *base) { return PackedTraits<T>::load(base + Offset); }
    static void write(Byte *base, const T &v) { PackedTraits<T>::store(base + Offset, v); }
};

template <typename T, std::size_t Offset, std::size_t Count>
struct ArrayAt {
    using Type = T;
    static constexpr std::size_t offset = Offset;
    static constexpr std::size_t stride = PackedSizeOf<T>;
    static constexpr std::size_t count = Count;
    static constexpr std::size_t size = stride * Count;
    static constexpr bool isArray = true;

    static constexpr std::size_t offsetOf(std::size_t i) { return Offset + i * stride; }
    // An index outside the array reads a zero value and writes nothing.
    static T read(const Byte *base, std::size_t i)
    {
        Q_ASSERT(i < Count);
        return i < Count ? PackedTraits<T>::load(base + offsetOf(i)) : T{};
    }
    static void write(Byte *base, std::size_t i, const T &v)
    {
        Q_ASSERT(i < Count);
        if (i < Count)
            PackedTraits<T>::store(base + offsetOf(i), v);
    }
};

// Raw bytes at an offset: header texts, character fields, reserved areas.
template <std::size_t Offset, std::size_t Width>
using BytesAt = FieldAt<std::array<Byte, Width>, Offset>;

// True when the fields, in the order given, cover [0, total) without gap or overlap.
template <typename... Fields>
constexpr bool IsContiguousLayout(std::size_t total)
{
    std::size_t at = 0;
    bool ok = true;
    ((ok = ok && Fields::offset == at, at += Fields::size), ...);
    return ok && at == total;
}

// ---- Text in fixed character fields ------------------------------------------------

// The Windows-1252 text of a field: the bytes up to the first NUL or the field's end.
QString TextFromField(const Byte *field, std::size_t width);
// Writes text into a field: at most `width - 1` bytes, then NULs (a terminated text).
void TextToField(const QString &text, Byte *field, std::size_t width);
// Writes text into a field that a full-width text fills without a NUL: at most
// `width` bytes, then NULs.
void TextToFullField(const QString &text, Byte *field, std::size_t width);

// ---- The record image --------------------------------------------------------------

template <std::size_t N>
class PackedRecord {
public:
    static constexpr std::size_t Size = N;

    PackedRecord() { data_.fill(0); }

    template <typename F>
    typename F::Type get() const
    {
        static_assert(!F::isArray, "an array field needs an index");
        static_assert(F::offset + F::size <= N, "field outside the record");
        return F::read(data_.data());
    }
    template <typename F>
    void set(const std::type_identity_t<typename F::Type> &value)
    {
        static_assert(!F::isArray, "an array field needs an index");
        static_assert(F::offset + F::size <= N, "field outside the record");
        F::write(data_.data(), value);
    }
    template <typename F>
    typename F::Type get(std::size_t index) const
    {
        static_assert(F::isArray, "not an array field");
        static_assert(F::offset + F::size <= N, "field outside the record");
        return F::read(data_.data(), index);
    }
    template <typename F>
    void set(std::size_t index, const std::type_identity_t<typename F::Type> &value)
    {
        static_assert(F::isArray, "not an array field");
        static_assert(F::offset + F::size <= N, "field outside the record");
        F::write(data_.data(), index, value);
    }

    // Text of a character field (BytesAt) in and out of Windows-1252.
    template <typename F>
    QString text() const
    {
        static_assert(F::offset + F::size <= N, "field outside the record");
        return TextFromField(data_.data() + F::offset, F::size);
    }
    template <typename F>
    void setText(const QString &value)
    {
        static_assert(F::offset + F::size <= N, "field outside the record");
        TextToField(value, data_.data() + F::offset, F::size);
    }

    const Byte *data() const { return data_.data(); }
    Byte *data() { return data_.data(); }
    Byte byteAt(std::size_t offset) const { return offset < N ? data_[offset] : 0; }

    QByteArray toByteArray() const
    {
        return QByteArray(reinterpret_cast<const char *>(data_.data()), static_cast<qsizetype>(N));
    }
    // The record becomes the image: a shorter image leaves the rest zero, bytes
    // beyond the record are ignored.
    void assign(QByteArrayView image)
    {
        data_.fill(0);
        const auto n = std::min<std::size_t>(N, static_cast<std::size_t>(image.size()));
        if (n > 0)
            std::memcpy(data_.data(), image.data(), n);
    }
    void clear() { data_.fill(0); }

    friend bool operator==(const PackedRecord &a, const PackedRecord &b) { return a.data_ == b.data_; }

private:
    std::array<Byte, N> data_;
};

// Reads and writes a field of a sub-record inside a larger image.
template <typename F>
typename F::Type LoadField(const Byte *base)
{
    return F::read(base);
}
template <typename F>
void StoreField(Byte *base, const typename F::Type &value)
{
    F::write(base, value);
}

} // namespace tw
