#pragma once

#include "formats/gdal/vector/dxf/DxfBulkAllocator.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel::Formats::Vector::Dxf::Detail {

class DxfGroupSpan;

using DxfBytes = std::vector<char, DxfBulkAllocator<char>>;

// No byte of `bytes` is outside 7-bit ASCII, so Latin-1 decoding gives the
// same text as UTF-8 would.
bool isAscii(QByteArrayView bytes);

// One code/value pair of a DXF file in text form, held compactly: the value
// stays in the file's bytes and is decoded only when an entity reads it.
// `offset` holds the low bits of where the value line starts, past its
// leading ASCII blanks (see DxfGroups::valueStart).
struct DxfGroup {
    std::int32_t code = 0;
    std::uint32_t offset = 0;
};

// The groups of a whole file and the one copy of its bytes (carriage returns
// dropped, a leading byte-order mark skipped) that the values point into.
// Values read as a UTF-8 text stream would give them: decoded, then trimmed
// of white space. Moving keeps them valid; copying is not allowed.
class DxfGroups {
public:
    DxfGroups() = default;
    DxfGroups(DxfGroups&&) noexcept = default;
    DxfGroups& operator=(DxfGroups&&) noexcept = default;
    DxfGroups(const DxfGroups&) = delete;
    DxfGroups& operator=(const DxfGroups&) = delete;

    qsizetype size() const { return qsizetype(m_groups.size()); }
    int code(qsizetype i) const { return m_groups[std::size_t(i)].code; }
    // The value line without its ASCII blanks, as the file's bytes.
    QByteArrayView valueBytes(qsizetype i) const;
    // The value line decoded and trimmed.
    QString value(qsizetype i) const;
    // The value as a finite double (as QString::toDouble would read it).
    bool valueDouble(qsizetype i, double& value) const;
    // The value as a base-10 int (as QString::toInt would read it).
    bool valueInt(qsizetype i, int& value) const;
    // The value equals `name` ignoring case.
    bool valueIs(qsizetype i, QLatin1String name) const;
    // The value upper-cased; the names of drawn entities share one copy.
    QString valueUpper(qsizetype i) const;

    DxfGroupSpan span() const;

private:
    friend class DxfGroupReader;

    qsizetype valueStart(qsizetype i) const;
    qsizetype lineEnd(qsizetype from) const;

    DxfBytes m_text;
    std::vector<DxfGroup, DxfBulkAllocator<DxfGroup>> m_groups;
    // Files past the offset field's range: the index of the first group in
    // each further block of 2^m_offsetBits bytes.
    std::vector<qsizetype> m_blockStarts;
    int m_offsetBits = 32;
};

// A run of groups of one DxfGroups (an entity's groups); indices count from
// the run's start. The DxfGroups must outlive it.
class DxfGroupSpan {
public:
    DxfGroupSpan() = default;
    DxfGroupSpan(const DxfGroups& groups, qsizetype begin, qsizetype count)
        : m_groups(&groups)
        , m_begin(begin)
        , m_count(count)
    {
    }

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    int code(qsizetype k) const { return m_groups->code(m_begin + k); }
    QByteArrayView valueBytes(qsizetype k) const { return m_groups->valueBytes(m_begin + k); }
    QString value(qsizetype k) const { return m_groups->value(m_begin + k); }
    bool valueDouble(qsizetype k, double& value) const { return m_groups->valueDouble(m_begin + k, value); }
    bool valueInt(qsizetype k, int& value) const { return m_groups->valueInt(m_begin + k, value); }
    bool valueIs(qsizetype k, QLatin1String name) const { return m_groups->valueIs(m_begin + k, name); }
    QString valueUpper(qsizetype k) const { return m_groups->valueUpper(m_begin + k); }
    DxfGroupSpan sliced(qsizetype from, qsizetype count) const
    {
        return DxfGroupSpan(*m_groups, m_begin + from, count);
    }
    // The index of the first group with `code`, or -1.
    qsizetype indexOf(int code) const;

private:
    const DxfGroups* m_groups = nullptr;
    qsizetype m_begin = 0;
    qsizetype m_count = 0;
};

// Splits DXF text into groups, as a text-mode stream reading UTF-8 would see
// its lines: carriage returns are dropped, a leading byte-order mark is
// skipped, a pair whose code line is not an integer is dropped, and a last
// code line without a value line is ignored. Fed in chunks of any size.
// The file's bytes are held once; each group costs eight bytes beside them.
class DxfGroupReader {
public:
    // `offsetBits` below 32 only serves tests of files larger than 4 GiB.
    explicit DxfGroupReader(int offsetBits = 32);

    void reserve(qint64 bytes);
    void addBytes(QByteArrayView bytes);
    // Ends the input and hands over the groups read.
    DxfGroups finish();

    // The whole file; throws std::runtime_error "Cannot open DXF file: %1".
    static DxfGroups readFile(const QString& path, int offsetBits = 32);
    static DxfGroups readBytes(QByteArrayView bytes, int offsetBits = 32);

private:
    DxfBytes m_bytes;
    int m_offsetBits;
};

// The first group with `code`, parsed as a finite double; false when there
// is none or its value is not a finite number (later groups are not tried).
bool groupDouble(const DxfGroupSpan& groups, int code, double& value);
// The first group with `code` whose value is a base-10 int, else `fallback`.
int groupInt(const DxfGroupSpan& groups, int code, int fallback);

} // namespace Vantrel::Formats::Vector::Dxf::Detail
