/*
 * Keeps an INI text as an ordered list of sections, each an ordered list of key/value pairs; every
 * reader and setter goes through find, which matches section names without regard to case. New
 * sections and keys are appended, so ToBytes writes them in the order they were first set,
 * converting with toAnsi, and FromBytes reads them back with fromAnsi.
 */
#include "model/IniText.h"

#include "platform/AnsiText.h"
#include "platform/RegularFile.h"

#include <QFile>

namespace tw {

namespace {
QString oneLine(QString text)
{
    // A CR or LF left in a name or value would end its line in ToBytes, and FromBytes would then
    // read the rest as a separate line.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
} // namespace

TIniText::Section *TIniText::find(const QString &section)
{
    for (Section &s : sections_)
        if (s.Name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const TIniText::Section *TIniText::find(const QString &section) const
{
    // The const overload reuses the mutable search and hands back only a const pointer, so nothing
    // is changed through it.
    return const_cast<TIniText *>(this)->find(section);
}

void TIniText::SetValue(const QString &section, const QString &key, const QString &value)
{
    Section *s = find(section);
    if (!s) {
        // Appending can reallocate the list, so the new section's pointer is taken afterwards from
        // last().
        sections_.append(Section{oneLine(section), {}});
        s = &sections_.last();
    }
    // Only the first case-insensitive match is changed, the same key Value reads.
    for (auto &kv : s->Keys)
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0) {
            kv.second = oneLine(value);
            return;
        }
    s->Keys.append({oneLine(key), oneLine(value)});
}

QString TIniText::Value(const QString &section, const QString &key, const QString &fallback) const
{
    if (const Section *s = find(section))
        for (const auto &kv : s->Keys)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
                return kv.second;
    return fallback;
}

bool TIniText::HasSection(const QString &section) const { return find(section) != nullptr; }

bool TIniText::HasKey(const QString &section, const QString &key) const
{
    if (const Section *s = find(section))
        for (const auto &kv : s->Keys)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QByteArray TIniText::ToBytes() const
{
    QByteArray out;
    for (const Section &s : sections_) {
        out += '[' + toAnsi(s.Name) + "]\r\n";
        for (const auto &kv : s.Keys)
            out += toAnsi(kv.first) + '=' + toAnsi(kv.second) + "\r\n";
    }
    return out;
}

TIniText TIniText::FromBytes(const QByteArray &bytes)
{
    TIniText ini;
    Section *current = nullptr;
    // Splitting on LF and chopping a trailing CR lets CR LF files and LF files read the same.
    for (QByteArray raw : bytes.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = fromAnsi(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A repeated header, even in another case, adds its keys to the earlier section;
            // repeated keys are all kept, and Value returns the first.
            current = ini.find(name);
            if (!current) {
                ini.sections_.append(Section{name, {}});
                current = &ini.sections_.last();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines before any header and lines without '=' are skipped, as is "=x", whose key would
        // be empty; "k=" gives key k with an empty value.
        if (!current || eq <= 0)
            continue;
        current->Keys.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return ini;
}

bool TIniText::ReadFile(const QString &path, TIniText &out, QString *error)
{
    QFile f(path);
    if (!OpenRegularFile(f, kSideFileMaxSize, error)) {
        // The output is cleared on failure, so a caller never keeps an earlier text by mistake.
        out = TIniText();
        return false;
    }
    out = FromBytes(f.readAll());
    return true;
}

} // namespace tw
