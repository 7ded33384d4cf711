#include "formats/gdal/vector/dxf/DxfGroupReader.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vantrel::Formats::Vector::Dxf::Detail {

namespace {

constexpr qint64 ReadChunkBytes = qint64(1) << 20;
constexpr qint64 SmallestReadChunk = qint64(1) << 12;

[[noreturn]] void cannotOpen(const QString& path)
{
    throw std::runtime_error(QStringLiteral("Cannot open DXF file: %1").arg(path).toStdString());
}

// Same result as QString::toInt(base 10) on the trimmed line, without the
// conversion work for the common all-ASCII case.
bool parseCode(QStringView line, int& code)
{
    const QStringView text = line.trimmed();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            bool ok = false;
            code = text.toInt(&ok, 10);
            return ok;
        }
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    constexpr qint64 Limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        if (value > Limit)
            return false;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    code = int(value);
    return true;
}

} // namespace

void DxfGroupReader::reserve(qint64 bytes)
{
    if (bytes > 0 && bytes < std::numeric_limits<qsizetype>::max())
        m_bytes.reserve(qsizetype(bytes));
}

void DxfGroupReader::addBytes(QByteArrayView bytes)
{
    // Text mode drops every carriage return, not only those before a line
    // feed, and before a leading byte-order mark is looked for.
    while (!bytes.isEmpty()) {
        const auto* found = static_cast<const char*>(std::memchr(bytes.data(), '\r', size_t(bytes.size())));
        if (found == nullptr) {
            m_bytes.append(bytes);
            return;
        }
        const qsizetype kept = found - bytes.data();
        m_bytes.append(bytes.first(kept));
        bytes = bytes.sliced(kept + 1);
    }
}

DxfGroups DxfGroupReader::finish()
{
    DxfGroups result;
    // Decoded at once, as a stream would: only the mark at the very start is
    // dropped, and a sequence cut off at the end becomes a replacement character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    result.text = decoder.decode(m_bytes);
    m_bytes = QByteArray();

    const QStringView text(result.text);
    // Two lines per group: sized from the text itself, the list never regrows.
    result.groups.reserve(text.count(u'\n') / 2 + 1);
    qsizetype position = 0;
    bool haveCodeLine = false;
    bool codeParsed = false;
    int code = 0;
    while (position < text.size()) {
        const qsizetype newline = text.indexOf(u'\n', position);
        const qsizetype end = newline < 0 ? text.size() : newline;
        const QStringView line = text.sliced(position, end - position);
        position = end + 1;
        if (!haveCodeLine) {
            haveCodeLine = true;
            codeParsed = parseCode(line, code);
            continue;
        }
        haveCodeLine = false;
        if (codeParsed)
            result.groups.append(DxfGroup{code, line.trimmed()});
    }
    return result;
}

DxfGroups DxfGroupReader::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        cannotOpen(path);
    DxfGroupReader reader;
    // The size only guides the buffers; the reading goes on to the real end.
    const qint64 size = file.size();
    reader.reserve(size);
    QByteArray chunk(qsizetype(std::clamp(size, SmallestReadChunk, ReadChunkBytes)), Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            cannotOpen(path);
        if (read == 0)
            break;
        reader.addBytes(QByteArrayView(chunk.constData(), read));
    }
    return reader.finish();
}

DxfGroups DxfGroupReader::readBytes(QByteArrayView bytes)
{
    DxfGroupReader reader;
    reader.addBytes(bytes);
    return reader.finish();
}

bool usableDouble(QStringView text, double& value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

bool groupDouble(DxfGroupSpan groups, int code, double& value)
{
    for (const DxfGroup& group : groups) {
        if (group.code == code)
            return usableDouble(group.value, value);
    }
    return false;
}

int groupInt(DxfGroupSpan groups, int code, int fallback)
{
    for (const DxfGroup& group : groups) {
        if (group.code != code)
            continue;
        bool ok = false;
        const int value = group.value.trimmed().toInt(&ok, 10);
        if (ok)
            return value;
    }
    return fallback;
}

} // namespace Vantrel::Formats::Vector::Dxf::Detail
