#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <span>

namespace Vantrel::Formats::Vector::Dxf::Detail {

// One code/value pair of a DXF file in text form; the value is trimmed and
// points into the text of the DxfGroups that holds the pair (copy it with
// toString() to keep it).
struct DxfGroup {
    int code = 0;
    QStringView value;
};

using DxfGroupSpan = std::span<const DxfGroup>;

// The groups of a whole file with the decoded text they point into. Moving
// keeps the views valid; copying is not allowed.
struct DxfGroups {
    DxfGroups() = default;
    DxfGroups(DxfGroups&&) noexcept = default;
    DxfGroups& operator=(DxfGroups&&) noexcept = default;
    DxfGroups(const DxfGroups&) = delete;
    DxfGroups& operator=(const DxfGroups&) = delete;

    DxfGroupSpan span() const { return DxfGroupSpan(groups.constData(), std::size_t(groups.size())); }

    QString text;
    QList<DxfGroup> groups;
};

// Splits DXF text into groups, as a text-mode stream reading UTF-8 would see
// its lines: carriage returns are dropped, a leading byte-order mark is
// skipped, a pair whose code line is not an integer is dropped, and a last
// code line without a value line is ignored. Fed in chunks of any size.
// The input is decoded once into one text that holds every value, so a
// large file costs no allocation per group.
class DxfGroupReader {
public:
    void reserve(qint64 bytes);
    void addBytes(QByteArrayView bytes);
    // Ends the input and hands over the groups read.
    DxfGroups finish();

    // The whole file; throws std::runtime_error "Cannot open DXF file: %1".
    static DxfGroups readFile(const QString& path);
    static DxfGroups readBytes(QByteArrayView bytes);

private:
    QByteArray m_bytes;
};

// The first group with `code`, parsed as a finite double; false when there
// is none or its value is not a finite number (later groups are not tried).
bool groupDouble(DxfGroupSpan groups, int code, double& value);
// The first group with `code` whose value is a base-10 int, else `fallback`.
int groupInt(DxfGroupSpan groups, int code, int fallback);
// A finite double from a group value.
bool usableDouble(QStringView text, double& value);

} // namespace Vantrel::Formats::Vector::Dxf::Detail
