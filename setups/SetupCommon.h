#pragma once
// What the four setup records share: the header texts that open them, the date and
// time sub-records of the recorder intervals with their year rules, and the two
// checksum rules.
#include "setups/PackedRecord.h"

#include <QtGlobal>

#include <array>
#include <string_view>

namespace tw {

// ---- Header texts ------------------------------------------------------------------

// The four header texts, in the order PWH, TRS, FLK, VQM; each ends in CR, LF and
// 0x1A and is followed by a NUL in the record.
inline constexpr std::array<std::string_view, 4> SetupFileHeaders = {
    std::string_view("Vesk - Setup file (PWH)  \r\n\x1a"),
    std::string_view("Vesk - Transient Analyzer Configuration file\r\n\x1a"),
    std::string_view("Vesk - Flickermeter Configuration file\r\n\x1a"),
    std::string_view("Vesk - Voltage Quality Meter Configuration file\r\n\x1a"),
};

// Index in SetupFileHeaders of a module type: PWH 0, TRS 1, VQM 3, FLK 2; -1 for
// any other type.
int SetupHeaderIndex(int moduleType);
// The header text of a module type; empty for an unknown type.
std::string_view SetupFileHeader(int moduleType);

// True when the bytes from the start up to the first NUL are exactly the header
// text of the module type (CR, LF and 0x1A included). Bytes without a NUL inside
// `size` are not recognised.
bool HasSetupHeader(const Byte *data, std::size_t size, int moduleType);

// Writes the header text of the module type into the first `fieldWidth` bytes of a
// record, the rest of the field NUL.
void StoreSetupHeader(Byte *record, std::size_t fieldWidth, int moduleType);

// ---- Checksums ---------------------------------------------------------------------

// 28 plus every byte as an unsigned value, in a 16-bit sum; the low 8 bits.
quint8 SetupChecksum(const Byte *data, std::size_t size);
// 28 plus every byte as a signed value (-128..127). Callers store the low 16 bits.
qint32 RecordChecksum(const Byte *data, std::size_t size);

// Who made the record a file is written from: the editors stamp checksums with
// RecordChecksum; a setup received from a unit is stamped with SetupChecksum (TRS)
// or keeps the unit's own checksum (VQM).
enum class SetupOrigin { Editor, Unit };

// ---- Dates and times of the recorder intervals -------------------------------------

// The day byte that marks an interval side without limit ("always active").
inline constexpr quint8 kNoLimitDay = 255;

struct TSetupDate {
    using Year = FieldAt<quint16, 0>;
    using Day = FieldAt<quint8, 2>;
    using Month = FieldAt<quint8, 3>;
    static constexpr std::size_t PackedSize = 4;

    quint16 year = 0;
    quint8 day = 0;
    quint8 month = 0;

    bool noLimit() const { return day == kNoLimitDay; }

    static TSetupDate load(const Byte *p)
    {
        return {LoadField<Year>(p), LoadField<Day>(p), LoadField<Month>(p)};
    }
    void store(Byte *p) const
    {
        StoreField<Year>(p, year);
        StoreField<Day>(p, day);
        StoreField<Month>(p, month);
    }
    friend bool operator==(const TSetupDate &, const TSetupDate &) = default;
};
static_assert(IsContiguousLayout<TSetupDate::Year, TSetupDate::Day, TSetupDate::Month>(TSetupDate::PackedSize));

struct TSetupTime {
    using Minute = FieldAt<quint8, 0>;
    using Hour = FieldAt<quint8, 1>;
    using Hundredths = FieldAt<quint8, 2>;
    using Second = FieldAt<quint8, 3>;
    static constexpr std::size_t PackedSize = 4;

    quint8 minute = 0;
    quint8 hour = 0;
    quint8 hundredths = 0;
    quint8 second = 0;

    static TSetupTime load(const Byte *p)
    {
        return {LoadField<Minute>(p), LoadField<Hour>(p), LoadField<Hundredths>(p), LoadField<Second>(p)};
    }
    void store(Byte *p) const
    {
        StoreField<Minute>(p, minute);
        StoreField<Hour>(p, hour);
        StoreField<Hundredths>(p, hundredths);
        StoreField<Second>(p, second);
    }
    friend bool operator==(const TSetupTime &, const TSetupTime &) = default;
};
static_assert(IsContiguousLayout<TSetupTime::Minute, TSetupTime::Hour, TSetupTime::Hundredths, TSetupTime::Second>(
    TSetupTime::PackedSize));

// The date of an interval side without limit, as a new record holds it.
inline constexpr TSetupDate kNoLimitDate{0, kNoLimitDay, 0};

// Year rules. Records in memory always hold calendar years (four digits); files of
// the TRS and VQM types and every unit image hold two-digit years.
//
// A two-digit year becomes 2000 + year below 95 and 1900 + year from 95 to 99. A
// stored value of 100 or more is no two-digit year and is kept as it is (an unset
// date of four 0xFF bytes stays so).
quint16 FourDigitYear(quint16 stored);
// A calendar year is stored modulo 100. Values above 9999 (the 0xFFFF of an unset
// date) are kept as they are.
quint16 TwoDigitYear(quint16 year);

// Applies a year rule to the year of each of the record's date fields.
template <typename... DateFields, typename Record>
void ConvertYears(Record &record, quint16 (*rule)(quint16))
{
    const auto convert = [&](auto field) {
        using F = decltype(field);
        TSetupDate date = record.template get<F>();
        date.year = rule(date.year);
        record.template set<F>(date);
    };
    (convert(DateFields{}), ...);
}

} // namespace tw
