#include "LasTestWriter.h"

#include <laszip/laszip_api.h>
#include <src/arithmeticencoder.hpp>
#include <src/bytestreamout_array.hpp>
#include <src/integercompressor.hpp>

#include <QDebug>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

namespace VantrelTest {
namespace {

std::uint16_t minimumLength(int format)
{
    static const std::uint16_t lengths[] = {20, 28, 26, 34, 0, 0, 30, 36, 38};
    return format >= 0 && format <= 8 ? lengths[format] : 0;
}

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// One point's values from (seed, index): a slowly wandering walk, so the
// coders see data like a scan rather than noise.
void fillPoint(laszip_point* p, const LasFixture& f, std::uint64_t i)
{
    const std::uint64_t r = mix((std::uint64_t(f.seed) << 40) ^ i);
    p->X = static_cast<laszip_I32>(i * 7 + (r & 0xFF));
    p->Y = static_cast<laszip_I32>((i / 100) * 13 + ((r >> 8) & 0xFF));
    p->Z = static_cast<laszip_I32>(1000 + ((r >> 16) & 0x3FF));
    p->intensity = static_cast<laszip_U16>(r >> 26);
    p->scan_direction_flag = (r >> 42) & 1;
    p->edge_of_flight_line = (r >> 43) & 1;
    p->scan_angle_rank = static_cast<laszip_I8>(static_cast<int>((r >> 44) % 61) - 30);
    p->user_data = static_cast<laszip_U8>(r >> 50);
    p->point_source_ID = static_cast<laszip_U16>(7 + (i / 1000));
    p->gps_time = 1000.0 + double(i) * 0.001;
    const std::uint32_t colourMask = f.colourBits >= 16 ? 0xFFFFu : (1u << f.colourBits) - 1u;
    p->rgb[0] = static_cast<laszip_U16>(r & colourMask);
    p->rgb[1] = static_cast<laszip_U16>((r >> 16) & colourMask);
    p->rgb[2] = static_cast<laszip_U16>((r >> 32) & colourMask);
    p->rgb[3] = static_cast<laszip_U16>((r >> 48) & colourMask);
    const unsigned returns = 1 + (r >> 58) % 3;
    if (f.format >= 6) {
        p->extended_point_type = 1;
        p->extended_return_number = 1 + (r >> 60) % returns;
        p->extended_number_of_returns = returns;
        p->extended_classification = static_cast<laszip_U8>((r >> 36) % 40);
        p->extended_classification_flags = (r >> 33) & 0x7;
        p->extended_scanner_channel = (r >> 40) & 3;
        p->extended_scan_angle = static_cast<laszip_I16>(static_cast<int>((r >> 44) % 3001) - 1500);
        p->return_number = p->extended_return_number > 7 ? 7 : p->extended_return_number;
        p->number_of_returns = p->extended_number_of_returns > 7 ? 7 : p->extended_number_of_returns;
        p->classification = p->extended_classification < 32 ? p->extended_classification : 0;
        p->synthetic_flag = p->extended_classification_flags & 1;
        p->keypoint_flag = (p->extended_classification_flags >> 1) & 1;
        p->withheld_flag = (p->extended_classification_flags >> 2) & 1;
    } else {
        p->return_number = 1 + (r >> 60) % returns;
        p->number_of_returns = returns;
        p->classification = static_cast<laszip_U8>((r >> 36) % 32);
        p->synthetic_flag = (r >> 33) & 1;
        p->keypoint_flag = (r >> 34) & 1;
        p->withheld_flag = (r >> 35) & 1;
    }
    for (laszip_I32 b = 0; b < p->num_extra_bytes; ++b)
        p->extra_bytes[b] = static_cast<laszip_U8>(mix(r + b) & 0xFF);
}

bool writeRange(const QString& path, const LasFixture& f, std::uint64_t first, std::uint64_t count,
                std::uint32_t chunkSize, bool compress)
{
    laszip_POINTER w = nullptr;
    if (laszip_create(&w))
        return false;
    laszip_header* h = nullptr;
    laszip_get_header_pointer(w, &h);
    const bool las14 = f.format >= 6;
    h->version_major = 1;
    h->version_minor = las14 ? 4 : 2;
    h->header_size = las14 ? 375 : 227;
    h->offset_to_point_data = h->header_size;
    h->point_data_format = static_cast<laszip_U8>(f.format);
    h->point_data_record_length = static_cast<laszip_U16>(minimumLength(f.format) + f.extraBytes);
    h->x_scale_factor = h->y_scale_factor = h->z_scale_factor = 0.01;
    h->x_offset = 500000.0;
    h->y_offset = 5000000.0;
    h->z_offset = 0.0;
    h->min_x = h->min_y = h->min_z = 0.0;
    h->max_x = h->max_y = h->max_z = 1.0;
    if (las14) {
        h->number_of_point_records = 0;
        h->extended_number_of_point_records = count;
    } else {
        h->number_of_point_records = static_cast<laszip_U32>(count);
    }
    bool ok = laszip_set_chunk_size(w, chunkSize) == 0
              && laszip_open_writer(w, path.toLocal8Bit().constData(), compress ? 1 : 0) == 0;
    laszip_point* p = nullptr;
    ok = ok && laszip_get_point_pointer(w, &p) == 0;
    for (std::uint64_t i = 0; ok && i < count; ++i) {
        fillPoint(p, f, first + i);
        ok = laszip_write_point(w) == 0;
    }
    ok = ok && laszip_close_writer(w) == 0;
    if (!ok) {
        laszip_CHAR* error = nullptr;
        laszip_get_error(w, &error);
        if (error)
            qWarning("LASzip writer: %s", error);
    }
    laszip_destroy(w);
    return ok;
}

template <typename T>
T le(const QByteArray& b, qsizetype at)
{
    T v;
    std::memcpy(&v, b.constData() + at, sizeof(T));
    return v;
}

} // namespace

bool writeLasFile(const QString& path, const LasFixture& f, bool compress)
{
    return writeRange(path, f, 0, f.count, f.chunkSize, compress);
}

LasFileFacts readLasFileFacts(const QString& path)
{
    LasFileFacts facts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return facts;
    const QByteArray all = file.readAll();
    if (all.size() < 227)
        return facts;
    const std::uint16_t headerSize = le<std::uint16_t>(all, 94);
    facts.pointDataOffset = le<std::uint32_t>(all, 96);
    const std::uint32_t vlrCount = le<std::uint32_t>(all, 100);
    facts.format = static_cast<std::uint8_t>(all[104]) & 0x3F;
    facts.recordLength = le<std::uint16_t>(all, 105);
    facts.pointCount = le<std::uint32_t>(all, 107);
    if (all[25] >= 4 && all.size() >= 375)
        facts.pointCount = le<std::uint64_t>(all, 247);
    qsizetype at = headerSize;
    for (std::uint32_t i = 0; i < vlrCount && at + 54 <= all.size(); ++i) {
        const QByteArray user = all.mid(at + 2, 16);
        const std::uint16_t record = le<std::uint16_t>(all, at + 18);
        const std::uint16_t length = le<std::uint16_t>(all, at + 20);
        if (user.startsWith("laszip encoded") && record == 22204) {
            facts.laszipRecord = all.mid(at + 54, length);
            facts.laszipRecordOffset = static_cast<std::uint64_t>(at + 54);
        }
        at += 54 + length;
    }
    return facts;
}

std::vector<QByteArray> readRawRecords(const QString& path)
{
    const LasFileFacts facts = readLasFileFacts(path);
    QFile file(path);
    std::vector<QByteArray> records;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(facts.pointDataOffset)))
        return records;
    for (std::uint64_t i = 0; i < facts.pointCount; ++i)
        records.push_back(file.read(facts.recordLength));
    return records;
}

QByteArray encodeChunkTable(const std::vector<std::uint32_t>& counts, const std::vector<std::uint32_t>& sizes,
                            bool variable)
{
    ByteStreamOutArrayLE out;
    std::uint32_t header[2] = {0, static_cast<std::uint32_t>(sizes.size())};
    out.putBytes(reinterpret_cast<const U8*>(header), 8);
    ArithmeticEncoder enc;
    enc.init(&out);
    IntegerCompressor ic(&enc, 32, 2);
    ic.initCompressor();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (variable)
            ic.compress(i ? I32(counts[i - 1]) : 0, I32(counts[i]), 0);
        ic.compress(i ? I32(sizes[i - 1]) : 0, I32(sizes[i]), 1);
    }
    enc.done();
    return QByteArray(reinterpret_cast<const char*>(out.getData()), qsizetype(out.getSize()));
}

namespace {

// Compresses the fixture's points as chunks of the given counts: the header
// and VLRs of the first chunk's file (point count and chunk-size marker
// patched), and the chunk bytes back to back with their sizes.
bool compressChunks(const LasFixture& f, const std::vector<std::uint32_t>& counts, QByteArray& head,
                    std::uint64_t& laszipRecordOffset, QByteArray& body, std::vector<std::uint32_t>& sizes)
{
    QTemporaryDir dir;
    std::uint64_t first = 0;
    for (std::uint32_t count : counts) {
        const QString part = dir.filePath(QStringLiteral("part%1.laz").arg(sizes.size()));
        if (!writeRange(part, f, first, count, count, true))
            return false;
        const LasFileFacts facts = readLasFileFacts(part);
        QFile file(part);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray all = file.readAll();
        const std::int64_t table = le<std::int64_t>(all, qsizetype(facts.pointDataOffset));
        const qsizetype start = qsizetype(facts.pointDataOffset + 8);
        if (head.isEmpty()) {
            head = all.left(qsizetype(facts.pointDataOffset));
            laszipRecordOffset = facts.laszipRecordOffset;
            const std::uint32_t variable = 0xFFFFFFFFu;
            std::memcpy(head.data() + facts.laszipRecordOffset + 12, &variable, 4);
        }
        body += all.mid(start, qsizetype(table) - start);
        sizes.push_back(static_cast<std::uint32_t>(table - start));
        first += count;
    }
    // Whole-file point count.
    if (f.format >= 6) {
        std::memcpy(head.data() + 247, &first, 8);
    } else {
        const std::uint32_t total = static_cast<std::uint32_t>(first);
        std::memcpy(head.data() + 107, &total, 4);
    }
    return !head.isEmpty();
}

QByteArray pointerTo(std::int64_t offset)
{
    QByteArray pointer(8, '\0');
    std::memcpy(pointer.data(), &offset, 8);
    return pointer;
}

} // namespace

bool writeVariableChunkLaz(const QString& path, const LasFixture& f, const std::vector<std::uint32_t>& counts)
{
    QByteArray head, body;
    std::uint64_t laszipAt = 0;
    std::vector<std::uint32_t> sizes;
    if (!compressChunks(f, counts, head, laszipAt, body, sizes))
        return false;
    const std::int64_t tableOffset = head.size() + 8 + body.size();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(head + pointerTo(tableOffset) + body + encodeChunkTable(counts, sizes, true));
    return true;
}

std::vector<std::uint64_t> writeCopcFile(const QString& path, const LasFixture& f, const std::vector<CopcTestNode>& nodes)
{
    std::vector<std::uint32_t> counts, claimed;
    std::uint64_t claimedTotal = 0;
    for (const CopcTestNode& n : nodes) {
        counts.push_back(n.count);
        claimed.push_back(std::max(n.count, n.claimed));
        claimedTotal += claimed.back();
    }
    QByteArray lazHead, body;
    std::uint64_t laszipAt = 0;
    std::vector<std::uint32_t> sizes;
    if (f.format < 6 || !compressChunks(f, counts, lazHead, laszipAt, body, sizes))
        return {};
    // Header, COPC info VLR, then the LASzip VLR of the compressed file.
    QByteArray head = lazHead.left(375);
    QByteArray copcVlr(54 + 160, '\0');
    std::memcpy(copcVlr.data() + 2, "copc", 4);
    const std::uint16_t infoRecord = 1, infoLength = 160;
    std::memcpy(copcVlr.data() + 18, &infoRecord, 2);
    std::memcpy(copcVlr.data() + 20, &infoLength, 2);
    head += copcVlr;
    head += lazHead.mid(375);
    const std::uint32_t pointData = static_cast<std::uint32_t>(head.size());
    const std::uint32_t vlrs = 2;
    std::memcpy(head.data() + 96, &pointData, 4);
    std::memcpy(head.data() + 100, &vlrs, 4);

    std::vector<std::uint64_t> offsets;
    std::uint64_t at = pointData + 8;
    for (std::uint32_t size : sizes) {
        offsets.push_back(at);
        at += size;
    }
    const QByteArray table = encodeChunkTable(claimed, sizes, true);
    std::memcpy(head.data() + 247, &claimedTotal, 8);
    const std::uint16_t recordLength = le<std::uint16_t>(head, 105);
    for (std::size_t i = 0, at = 0; i < sizes.size(); at += sizes[i], ++i)
        std::memcpy(body.data() + at + recordLength, &claimed[i], 4);
    const std::uint64_t evlrStart = at + static_cast<std::uint64_t>(table.size());
    QByteArray page;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        char e[32];
        const CopcTestNode& n = nodes[i];
        const std::int32_t byteSize = static_cast<std::int32_t>(sizes[i]);
        const std::int32_t pointCount = static_cast<std::int32_t>(claimed[i]);
        std::memcpy(e, &n.level, 4);
        std::memcpy(e + 4, &n.x, 4);
        std::memcpy(e + 8, &n.y, 4);
        std::memcpy(e + 12, &n.z, 4);
        std::memcpy(e + 16, &offsets[i], 8);
        std::memcpy(e + 24, &byteSize, 4);
        std::memcpy(e + 28, &pointCount, 4);
        page.append(e, 32);
    }
    QByteArray evlr(60, '\0');
    std::memcpy(evlr.data() + 2, "copc", 4);
    const std::uint16_t pageRecord = 1000;
    const std::uint64_t pageLength = static_cast<std::uint64_t>(page.size());
    std::memcpy(evlr.data() + 18, &pageRecord, 2);
    std::memcpy(evlr.data() + 20, &pageLength, 8);

    QByteArray info(160, '\0');
    const double values[] = {5000.0, 50000.0, 10.0, 8192.0, 64.0};
    std::memcpy(info.data(), values, sizeof(values));
    const std::uint64_t root[] = {evlrStart + 60, pageLength};
    std::memcpy(info.data() + 40, root, sizeof(root));
    const double gps[] = {0.0, 1.0e6};
    std::memcpy(info.data() + 56, gps, sizeof(gps));
    head.replace(375 + 54, 160, info);
    const std::uint32_t evlrCount = 1;
    std::memcpy(head.data() + 235, &evlrStart, 8);
    std::memcpy(head.data() + 243, &evlrCount, 4);

    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    out.write(head + pointerTo(static_cast<std::int64_t>(at)) + body + table + evlr + page);
    return offsets;
}

} // namespace VantrelTest
