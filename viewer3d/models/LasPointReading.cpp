#include "viewer3d/models/LasPointReading.h"

#include "viewer3d/models/CopcHierarchy.h"
#include "viewer3d/models/LasFileCutShort.h"
#include "viewer3d/models/LasVlrReading.h"
#include "viewer3d/models/LazChunks.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace Vantrel3D {
namespace {

constexpr std::uint32_t maxVlrs = 4096;
constexpr std::uint64_t metadataBudget = 4ull * 1024 * 1024;
constexpr std::uint64_t windowBytes = 524288;
constexpr std::size_t maxCopcNodes = 256;
constexpr std::uint64_t maxCopcPoints = 2000000;
constexpr std::uint64_t maxCopcBytes = 64ull * 1024 * 1024;

std::function<void()>& decodedHook()
{
    static std::function<void()> hook;
    return hook;
}

template <typename T>
T le(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load(std::memory_order_relaxed))
        throw std::runtime_error("Point cloud load cancelled.");
}

// A compressed-data failure names the file (and chunk) it comes from;
// cancellation keeps its own message.
[[noreturn]] void rethrowNamed(const std::runtime_error& failure, const QString& prefix)
{
    const std::string cause = failure.what();
    if (cause == "Point cloud load cancelled.")
        throw;
    throw std::runtime_error(prefix.toStdString() + cause);
}

std::uint16_t minimumLength(int format)
{
    static const std::uint16_t lengths[] = {20, 28, 26, 34, 57, 63, 30, 36, 38};
    return lengths[format];
}

std::int64_t modifiedMs(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

// Evenly spread indices: floor(i * N / n) without overflow.
std::vector<std::uint64_t> evenIndices(std::uint64_t total, std::uint64_t n)
{
    std::vector<std::uint64_t> indices;
    indices.reserve(n);
    const std::uint64_t step = total / n, rest = total % n;
    for (std::uint64_t i = 0; i < n; ++i)
        indices.push_back(step * i + (rest * i) / n);
    return indices;
}

std::vector<std::uint64_t> copcIndices(LasPointCloud& cloud, const std::vector<LazChunk>& chunks,
                                       const CopcNodeSelector& selectNodes, std::uint32_t maxPoints)
{
    std::vector<std::uint64_t> offsets;
    if (selectNodes) {
        offsets = selectNodes(cloud);
    } else {
        std::vector<CopcNode> ordered = cloud.copcNodes;
        std::stable_sort(ordered.begin(), ordered.end(), [](const CopcNode& a, const CopcNode& b) {
            return a.level != b.level ? a.level < b.level : a.offset < b.offset;
        });
        std::uint64_t points = 0, bytes = 0;
        for (const CopcNode& node : ordered) {
            const std::uint64_t p = points + static_cast<std::uint64_t>(node.pointCount);
            const std::uint64_t b = bytes + static_cast<std::uint64_t>(node.byteSize);
            if (offsets.size() + 1 > maxCopcNodes || p > maxCopcPoints || b > maxCopcBytes)
                break;
            offsets.push_back(node.offset);
            points = p;
            bytes = b;
        }
    }
    if (offsets.size() > maxCopcNodes)
        throw std::runtime_error("COPC selection exceeds 256 nodes.");
    std::sort(offsets.begin(), offsets.end());
    if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end())
        throw std::runtime_error("Duplicate COPC node selection.");
    std::vector<const LazChunk*> selected;
    std::uint64_t points = 0, bytes = 0;
    for (std::uint64_t offset : offsets) {
        const auto found = std::lower_bound(chunks.begin(), chunks.end(), offset,
                                            [](const LazChunk& c, std::uint64_t o) { return c.offset < o; });
        if (found == chunks.end() || found->offset != offset)
            throw std::runtime_error("Unknown COPC chunk selection.");
        selected.push_back(&*found);
        points += found->pointCount;
        bytes += found->byteSize;
    }
    if (points > maxCopcPoints || bytes > maxCopcBytes)
        throw std::runtime_error("COPC selection exceeds 2 million source points or 64 MiB compressed data.");
    cloud.selectedSourcePoints = points;
    cloud.selectedChunks = static_cast<std::uint32_t>(selected.size());

    std::vector<std::uint64_t> indices;
    const std::uint64_t total = std::max<std::uint64_t>(points, 1);
    for (const LazChunk* chunk : selected) {
        const std::uint64_t c = chunk->pointCount;
        const std::uint64_t quota = c * maxPoints / total;
        const std::uint64_t take = std::min<std::uint64_t>(std::max<std::uint64_t>(quota, 1), maxPoints - indices.size());
        const std::uint64_t k = std::min(c, take);
        for (std::uint64_t j = 0; j < k; ++j)
            indices.push_back(chunk->firstPoint + (c / k) * j + ((c % k) * j) / k);
    }
    return indices;
}

} // namespace

void setLasPointsDecodedHook(std::function<void()> hook)
{
    decodedHook() = std::move(hook);
}

LasPointCloud readLasPoints(const QString& path, const std::atomic<bool>& cancel, std::uint32_t maxPoints,
                            const CopcNodeSelector& selectNodes)
{
    checkCancel(cancel);
    if (maxPoints < 1 || maxPoints > 250000)
        throw std::runtime_error("Point preview limit must be 1..250000.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open point cloud.");
    const QByteArray head = file.read(375);
    if (head.size() < 227 || !head.startsWith("LASF"))
        throw std::runtime_error("Invalid LAS header.");
    const char* h = head.constData();

    LasPointCloud cloud;
    const QFileInfo info(path);
    cloud.fileSize = static_cast<std::uint64_t>(file.size());
    cloud.modifiedMs = modifiedMs(info);
    cloud.path = info.absoluteFilePath();
    const std::uint64_t fileSize = cloud.fileSize;

    const int major = static_cast<unsigned char>(h[24]);
    const int minor = static_cast<unsigned char>(h[25]);
    if (major != 1 || (minor != 0 && minor != 2 && minor != 3 && minor != 4))
        throw std::runtime_error("Supported LAS versions: 1.0 (uncompressed formats 0/1), 1.2, 1.3, 1.4.");
    cloud.versionMinor = static_cast<std::uint32_t>(minor);

    const std::uint16_t headerSize = le<std::uint16_t>(h + 94);
    const std::uint64_t pointData = le<std::uint32_t>(h + 96);
    const std::uint16_t minimumHeader = minor == 4 ? 375 : minor == 3 ? 235 : 227;
    if (headerSize < minimumHeader || headerSize > pointData || pointData > fileSize
        || head.size() < std::min<qsizetype>(headerSize, 375))
        throw std::runtime_error("Invalid LAS data offset/header size.");

    const unsigned char formatByte = static_cast<unsigned char>(h[104]);
    if ((formatByte & 0xC0) == 0xC0)
        throw std::runtime_error("Invalid LAS compression flags.");
    cloud.compressed = (formatByte & 0xC0) != 0;
    const int format = formatByte & 0x3F;
    cloud.pointFormat = static_cast<std::uint32_t>(format);
    if (minor == 0 && (cloud.compressed || format > 1))
        throw std::runtime_error("LAS 1.0 supports uncompressed point formats 0/1 only.");
    if (format == 4 || format == 5 || format >= 9)
        throw std::runtime_error("Unsupported LAS point format (waveform is not supported).");
    if (format >= 6 && minor != 4)
        throw std::runtime_error("LAS formats 6..8 require LAS 1.4.");

    const std::uint16_t recordLength = le<std::uint16_t>(h + 105);
    if (recordLength < minimumLength(format) || recordLength > 1024)
        throw std::runtime_error("Invalid or excessive LAS point record length.");

    std::uint64_t count = le<std::uint32_t>(h + 107);
    if (minor == 4 && head.size() >= 255 && le<std::uint64_t>(h + 247) != 0)
        count = le<std::uint64_t>(h + 247);
    if (count == 0 || (!cloud.compressed && count > (fileSize - pointData) / recordLength))
        throw std::runtime_error("Empty or truncated LAS point records.");
    cloud.pointCount = count;

    double scale[3], offset[3], minimum[3], maximum[3];
    for (int a = 0; a < 3; ++a) {
        scale[a] = le<double>(h + 131 + 8 * a);
        offset[a] = le<double>(h + 155 + 8 * a);
        maximum[a] = le<double>(h + 179 + 16 * a);
        minimum[a] = le<double>(h + 187 + 16 * a);
        if (!std::isfinite(scale[a]) || !(scale[a] > 0.0) || !std::isfinite(offset[a])
            || !std::isfinite(minimum[a]) || !std::isfinite(maximum[a]) || maximum[a] < minimum[a])
            throw std::runtime_error("Invalid LAS scale, offset or bounds.");
    }
    cloud.minX = minimum[0];
    cloud.minY = minimum[1];
    cloud.minZ = minimum[2];
    cloud.maxX = maximum[0];
    cloud.maxY = maximum[1];
    cloud.maxZ = maximum[2];

    const std::uint32_t vlrCount = le<std::uint32_t>(h + 100);
    if (vlrCount > maxVlrs)
        throw std::runtime_error("LAS VLR count exceeds limit.");

    LasVlrContext context;
    context.headerSize = headerSize;
    context.compressed = cloud.compressed;
    std::uint64_t metadata = 0;
    std::uint64_t position = headerSize;
    for (std::uint32_t v = 0; v < vlrCount; ++v) {
        checkCancel(cancel);
        if (position > pointData || pointData - position < 54 || !file.seek(static_cast<qint64>(position)))
            throw std::runtime_error("Invalid LAS VLR bounds.");
        const QByteArray vh = file.read(54);
        if (vh.size() != 54)
            throw std::runtime_error("Truncated LAS VLR.");
        if (minor == 0 && le<std::uint16_t>(vh.constData()) != 0xAABB)
            throw std::runtime_error("Invalid LAS 1.0 VLR signature.");
        const std::uint64_t length = le<std::uint16_t>(vh.constData() + 20);
        if (length > pointData - position - 54 || length > metadataBudget - metadata)
            throw std::runtime_error("LAS metadata exceeds bounds/4 MiB limit.");
        metadata += length;
        const QByteArray payload = file.read(static_cast<qint64>(length));
        if (static_cast<std::uint64_t>(payload.size()) != length)
            throw std::runtime_error("Truncated LAS metadata.");
        readLasVlr(vh, payload, position + 54, context, cloud);
        position += 54 + length;
    }

    if (minor == 0) {
        if (pointData >= 2 && pointData - 2 >= position && file.seek(static_cast<qint64>(pointData - 2))) {
            const QByteArray signature = file.read(2);
            if (signature.size() != 2 || le<std::uint16_t>(signature.constData()) != 0xCCDD)
                throw std::runtime_error("Invalid LAS 1.0 point start signature.");
        } else {
            throw std::runtime_error("Missing LAS 1.0 point start signature.");
        }
    }

    std::uint64_t evlrStart = 0;
    std::uint32_t evlrCount = 0;
    if (minor == 4) {
        evlrStart = le<std::uint64_t>(h + 235);
        evlrCount = le<std::uint32_t>(h + 243);
        if (evlrCount > maxVlrs)
            throw std::runtime_error("LAS EVLR count exceeds limit.");
        if (evlrCount > 0) {
            const std::uint64_t pointBytes = cloud.compressed ? 8 : std::uint64_t{recordLength} * count;
            if (evlrStart < pointData || evlrStart - pointData < pointBytes)
                throw std::runtime_error("EVLR overlaps point records.");
        }
        position = evlrStart;
        for (std::uint32_t v = 0; v < evlrCount; ++v) {
            checkCancel(cancel);
            // EVLRs come last: a file that ends before them has been cut.
            if (position > fileSize || fileSize - position < 60)
                throw lasFileCutShort(fileSize, position + 60);
            if (!file.seek(static_cast<qint64>(position)))
                throw std::runtime_error("Invalid LAS EVLR bounds.");
            const QByteArray eh = file.read(60);
            if (eh.size() != 60)
                throw std::runtime_error("Truncated LAS EVLR.");
            const std::uint64_t length = le<std::uint64_t>(eh.constData() + 20);
            if (length > metadataBudget - metadata)
                throw std::runtime_error("LAS metadata exceeds bounds/4 MiB limit.");
            if (length > fileSize - position - 60)
                throw lasFileCutShort(fileSize, position + 60 + length);
            metadata += length;
            const QByteArray payload = file.read(static_cast<qint64>(length));
            if (static_cast<std::uint64_t>(payload.size()) != length)
                throw std::runtime_error("Truncated LAS EVLR.");
            readLasVlr(eh, payload, position + 60, context, cloud);
            position += 60 + length;
        }
    }

    if (cloud.crs.isEmpty())
        cloud.crs = context.geoTiffKeys ? QStringLiteral("GeoTIFF CRS metadata present; not resolved in preview")
                                        : QStringLiteral("CRS not supplied");

    std::optional<LazChunks> chunks;
    if (cloud.compressed) {
        try {
            chunks.emplace(file, pointData, count, format, recordLength, context.laszipRecord, cancel);
        } catch (const std::runtime_error& failure) {
            rethrowNamed(failure, QStringLiteral("Cannot read LAZ chunks of %1: ").arg(cloud.path));
        }
        if (minor == 4 && evlrCount > 0 && evlrStart < chunks->chunkTableEnd)
            throw std::runtime_error("EVLR overlaps compressed points/chunk table.");
    }
    if (cloud.copc) {
        cloud.copcNodes = readCopcHierarchy(file, context.copcInfo, context.hierarchyRanges, chunks->chunks, cancel);
        const char* c = context.copcInfo.constData();
        cloud.copcCenterX = le<double>(c);
        cloud.copcCenterY = le<double>(c + 8);
        cloud.copcCenterZ = le<double>(c + 16);
        cloud.copcHalfSize = le<double>(c + 24);
        cloud.copcSpacing = le<double>(c + 32);
    }
    cloud.hasRgb = format == 2 || format == 3 || format == 7 || format == 8;

    std::vector<std::uint64_t> indices;
    if (cloud.copc) {
        indices = copcIndices(cloud, chunks->chunks, selectNodes, maxPoints);
    } else {
        if (selectNodes)
            throw std::runtime_error("Camera LOD requires COPC.");
        indices = evenIndices(count, std::min<std::uint64_t>(count, maxPoints));
    }

    const int rgbAt = format == 2 ? 20 : format == 3 ? 28 : (format == 7 || format == 8) ? 30 : -1;
    const int classAt = format >= 6 ? 16 : 15;
    const unsigned classMask = (minor == 0 || format >= 6) ? 0xFF : 0x1F;
    QByteArray window;
    std::uint64_t windowFirst = 0, windowCount = 0;
    cloud.points.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 256 == 0)
            checkCancel(cancel);
        const std::uint64_t index = indices[i];
        const char* record = nullptr;
        QByteArray decoded;
        if (chunks) {
            try {
                decoded = chunks->point(index);
            } catch (const std::runtime_error& failure) {
                rethrowNamed(failure, QStringLiteral("Damaged LAZ chunk %1 in %2: ")
                                          .arg(chunks->chunkOf(index))
                                          .arg(cloud.path));
            }
            record = decoded.constData();
        } else {
            if (index < windowFirst || index - windowFirst >= windowCount) {
                windowCount = std::min<std::uint64_t>(std::max<std::uint64_t>(windowBytes / recordLength, 1),
                                                      count - index);
                if (!file.seek(static_cast<qint64>(pointData + std::uint64_t{recordLength} * index)))
                    throw std::runtime_error("Cannot seek LAS point data.");
                const std::uint64_t bytes = std::uint64_t{recordLength} * windowCount;
                window = file.read(static_cast<qint64>(bytes));
                if (static_cast<std::uint64_t>(window.size()) != bytes)
                    throw std::runtime_error("Truncated LAS point data.");
                windowFirst = index;
            }
            record = window.constData() + (index - windowFirst) * recordLength;
        }
        LasPoint point;
        const double xyz[3] = {le<std::int32_t>(record) * scale[0] + offset[0],
                               le<std::int32_t>(record + 4) * scale[1] + offset[1],
                               le<std::int32_t>(record + 8) * scale[2] + offset[2]};
        for (double v : xyz) {
            if (!std::isfinite(v) || std::fabs(v) > 1e15)
                throw std::runtime_error("LAS coordinate exceeds finite preview range.");
        }
        point.x = xyz[0];
        point.y = xyz[1];
        point.z = xyz[2];
        point.intensity = le<std::uint16_t>(record + 12);
        point.classification = static_cast<std::uint8_t>(static_cast<unsigned char>(record[classAt]) & classMask);
        if (rgbAt >= 0) {
            point.red = le<std::uint16_t>(record + rgbAt);
            point.green = le<std::uint16_t>(record + rgbAt + 2);
            point.blue = le<std::uint16_t>(record + rgbAt + 4);
        }
        point.sourceIndex = index;
        cloud.points.push_back(point);
    }

    if (decodedHook())
        decodedHook()();
    const QFileInfo after(path);
    if (static_cast<std::uint64_t>(after.size()) != cloud.fileSize || modifiedMs(after) != cloud.modifiedMs)
        throw std::runtime_error("Point cloud changed while reading.");
    checkCancel(cancel);
    return cloud;
}

} // namespace Vantrel3D
