#include "formats/gdal/raster/GdalRasterReadCheck.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalRasterSupport.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Vantrel::Formats::Common::Gdal::RasterReadCheck {

namespace {

namespace Support = RasterSupport;

// Output side of the preview a small level is read at whole.
constexpr int kProbeSide = 256;
// A level up to this size is read whole at the preview size (as a first
// view of it would); a larger one by its corner and centre blocks.
constexpr std::int64_t kWholeProbePixels = std::int64_t(4096) * 4096;
constexpr int kProbeBlockSide = 512;
// Block offsets looked up per band: a fraction of a millisecond. Past it
// the last block row and rows spread over the rest are looked up.
constexpr std::int64_t kBlockLookups = 256;
// A damaged block is read for GDAL's reason only up to this size.
constexpr std::int64_t kReasonBlockPixels = std::int64_t(1) << 22;
// Stored bytes of a first block past which it is checked, not read.
constexpr std::uint64_t kLargeFirstBlockBytes = std::uint64_t(1) << 20;
// Bytes of such a block looked at: its stream's signature at the start, and
// the end, where a stopped download leaves zeros.
constexpr std::size_t kStreamHeadBytes = 16;
constexpr std::size_t kStreamTailBytes = 4096;
// Zeros at the end of a compressed stream past which it was cut short: every
// compression here ends in a checksum, an end code or a marker.
constexpr int kZeroTailBytes = 512;

// The file length of a GeoTIFF dataset; 0 for any other.
std::uint64_t tiffLength(GDALDataset& dataset)
{
    GDALDriver* driver = dataset.GetDriver();
    if (driver == nullptr || !EQUAL(driver->GetDescription(), "GTiff"))
        return 0;
    VSIStatBufL stat;
    if (VSIStatL(dataset.GetDescription(), &stat) != 0 || stat.st_size <= 0)
        return 0;
    return std::uint64_t(stat.st_size);
}

QString pastEnd(int blockX, int blockY, int band, std::uint64_t end, std::uint64_t length)
{
    return QStringLiteral("GDAL RasterIO failed. Block %1, %2 of band %3 ends at byte %4, past the end of the file "
                          "(%5 bytes).")
        .arg(blockX)
        .arg(blockY)
        .arg(band)
        .arg(QString::number(end), QString::number(length));
}

QByteArray fileBytes(const char* path, std::uint64_t offset, std::size_t count)
{
    VSILFILE* file = VSIFOpenL(path, "rb");
    if (file == nullptr)
        return {};
    QByteArray bytes(qsizetype(count), '\0');
    const bool read = VSIFSeekL(file, offset, SEEK_SET) == 0 && VSIFReadL(bytes.data(), 1, count, file) == count;
    VSIFCloseL(file);
    return read ? bytes : QByteArray();
}

// Whether `head` starts as a stream of GDAL's `compression` does; true for a
// compression without a signature to tell.
bool startsAsStream(const char* compression, const QByteArray& head)
{
    const auto byte = [&head](int i) { return i < head.size() ? unsigned(std::uint8_t(head.at(i))) : 0u; };
    if (EQUAL(compression, "DEFLATE")) // the zlib header
        return (byte(0) & 0x0F) == 8 && (byte(0) >> 4) <= 7 && ((byte(0) << 8) | byte(1)) % 31 == 0;
    if (EQUAL(compression, "LZW")) // a clear code first, in either bit order
        return (byte(0) == 0x80 && (byte(1) & 0x80) == 0) || (byte(0) == 0 && (byte(1) & 1) != 0);
    // Not an old-style JPEG ("OJPEG"), whose strips hold bare scan data.
    if (EQUAL(compression, "JPEG") || EQUAL(compression, "YCbCr JPEG"))
        return byte(0) == 0xFF && byte(1) == 0xD8;
    if (EQUAL(compression, "ZSTD"))
        return head.startsWith(QByteArrayLiteral("\x28\xB5\x2F\xFD"));
    if (EQUAL(compression, "LZMA"))
        return head.startsWith(QByteArrayLiteral("\xFD" "7zXZ\x00"));
    if (EQUAL(compression, "WEBP"))
        return head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
    return true;
}

int trailingZeros(const QByteArray& bytes)
{
    int count = 0;
    while (count < bytes.size() && bytes.at(bytes.size() - 1 - count) == '\0')
        ++count;
    return count;
}

QString readFailure(const GdalErrorWatch& watch)
{
    return Support::withGdalReason(QStringLiteral("GDAL RasterIO failed."), watch);
}

bool readWindow(GDALRasterBand& band, int x, int y, int width, int height)
{
    std::vector<float> values(std::size_t(width) * std::size_t(height));
    return band.RasterIO(GF_Read, x, y, width, height, values.data(), width, height, GDT_Float32, 0, 0, nullptr)
           == CE_None;
}

// Offset and size GDAL's GeoTIFF driver gives for a block; false for a block
// the file does not hold (sparse, or past the strips of a file read by rows).
bool blockBytes(GDALRasterBand& band, int blockX, int blockY, std::uint64_t& end, std::uint64_t* stored = nullptr)
{
    const QByteArray suffix = QByteArray::number(blockX) + '_' + QByteArray::number(blockY);
    const char* offset = band.GetMetadataItem(("BLOCK_OFFSET_" + suffix).constData(), "TIFF");
    const char* size = offset != nullptr ? band.GetMetadataItem(("BLOCK_SIZE_" + suffix).constData(), "TIFF")
                                         : nullptr;
    if (offset == nullptr || size == nullptr)
        return false;
    const std::uint64_t bytes = std::strtoull(size, nullptr, 10);
    end = std::strtoull(offset, nullptr, 10) + bytes;
    if (stored != nullptr)
        *stored = bytes;
    return true;
}

struct DamagedBlock {
    int x = -1;
    int y = -1;
    std::uint64_t end = 0;
};

// The first block (in the rows looked up) that ends past `length`.
DamagedBlock firstBlockPastEnd(GDALRasterBand& band, std::uint64_t length)
{
    int blockWidth = 0;
    int blockHeight = 0;
    band.GetBlockSize(&blockWidth, &blockHeight);
    blockWidth = std::max(blockWidth, 1);
    blockHeight = std::max(blockHeight, 1);
    const int columns = (band.GetXSize() + blockWidth - 1) / blockWidth;
    const int rows = (band.GetYSize() + blockHeight - 1) / blockHeight;
    DamagedBlock damaged;
    const auto look = [&](int blockY) {
        for (int blockX = 0; blockX < columns; ++blockX) {
            std::uint64_t end = 0;
            if (blockBytes(band, blockX, blockY, end) && end > length) {
                damaged = DamagedBlock{blockX, blockY, end};
                return true;
            }
        }
        return false;
    };
    // A file of one long strip read row by row: its strips are the first
    // block ids, and one strip alone is the common case.
    std::uint64_t unused = 0;
    if (columns == 1 && blockHeight == 1 && rows > 1 && !blockBytes(band, 0, 1, unused)) {
        look(0);
        return damaged;
    }
    const std::int64_t blocks = std::int64_t(columns) * rows;
    const int step = blocks <= kBlockLookups ? 1 : int(std::max<std::int64_t>(1, blocks / kBlockLookups));
    for (int blockY = 0; blockY < rows; blockY += step) {
        if (look(blockY))
            return damaged;
    }
    if ((rows - 1) % step != 0)
        look(rows - 1);
    return damaged;
}

} // namespace

bool readsFirstBlock(GDALRasterBand& band)
{
    const int width = band.GetXSize();
    const int height = band.GetYSize();
    if (width < 1 || height < 1)
        return false;
    int blockWidth = 0;
    int blockHeight = 0;
    band.GetBlockSize(&blockWidth, &blockHeight);
    return readWindow(band, 0, 0, std::clamp(blockWidth, 1, std::min(width, kProbeBlockSide)),
                      std::clamp(blockHeight, 1, std::min(height, kProbeBlockSide)));
}

bool checksLargeFirstBlock(GDALDataset& dataset, GDALRasterBand& band, QString& failure, QString& damage)
{
    const std::uint64_t length = tiffLength(dataset);
    std::uint64_t end = 0;
    std::uint64_t stored = 0;
    if (length == 0 || band.GetDataset() != &dataset || !blockBytes(band, 0, 0, end, &stored)
        || stored <= kLargeFirstBlockBytes)
        return false;
    if (end > length) {
        failure = pastEnd(0, 0, band.GetBand(), end, length);
        return true;
    }
    // Uncompressed bytes are the pixels themselves: nothing to tell by.
    const char* compression = dataset.GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
    if (compression == nullptr)
        return true;
    const std::uint64_t start = end - stored;
    const QString block = QStringLiteral("GDAL RasterIO failed. Block 0, 0 of band %1 (bytes %2 to %3)")
                              .arg(band.GetBand())
                              .arg(QString::number(start), QString::number(end));
    const QByteArray head = fileBytes(dataset.GetDescription(), start, kStreamHeadBytes);
    if (!head.isEmpty() && !startsAsStream(compression, head)) {
        failure = QStringLiteral("%1 does not start as %2 data.").arg(block, QString::fromUtf8(compression));
        return true;
    }
    const std::size_t tail = std::size_t(std::min<std::uint64_t>(stored, kStreamTailBytes));
    if (trailingZeros(fileBytes(dataset.GetDescription(), end - tail, tail)) >= kZeroTailBytes)
        damage = QStringLiteral("%1 ends in zero bytes: the file was not written whole.").arg(block);
    return true;
}

bool isForwardOnly(GDALRasterBand& band)
{
    int blockWidth = 0;
    int blockHeight = 0;
    band.GetBlockSize(&blockWidth, &blockHeight);
    return blockWidth >= band.GetXSize() && blockHeight <= 1 && band.GetYSize() > 1;
}

QString tiffDamage(GDALDataset& dataset, int bandCount)
{
    const std::uint64_t length = tiffLength(dataset);
    if (length == 0)
        return {};
    // Pixel-interleaved bands share their blocks.
    const char* interleave = dataset.GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
    const int bands = interleave != nullptr && EQUAL(interleave, "PIXEL") ? 1 : bandCount;
    for (int k = 1; k <= bands; ++k) {
        GDALRasterBand* band = dataset.GetRasterBand(k);
        if (band == nullptr)
            continue;
        const DamagedBlock damaged = firstBlockPastEnd(*band, length);
        if (damaged.x < 0)
            continue;
        int blockWidth = 0;
        int blockHeight = 0;
        band->GetBlockSize(&blockWidth, &blockHeight);
        const int x = damaged.x * blockWidth;
        const int y = damaged.y * blockHeight;
        const int width = std::min(blockWidth, band->GetXSize() - x);
        const int height = std::min(blockHeight, band->GetYSize() - y);
        // A row of a forward-only strip would decode every row before it.
        if (!isForwardOnly(*band) && std::int64_t(width) * height <= kReasonBlockPixels) {
            const GdalErrorWatch watch;
            if (!readWindow(*band, x, y, width, height))
                return readFailure(watch);
        }
        return pastEnd(damaged.x, damaged.y, k, damaged.end, length);
    }
    return {};
}

QString probeDamage(GDALRasterBand& band)
{
    const int width = band.GetXSize();
    const int height = band.GetYSize();
    const GdalErrorWatch watch;
    if (std::int64_t(width) * height <= kWholeProbePixels) {
        const int outputWidth = std::min(width, kProbeSide);
        const int outputHeight = std::min(height, kProbeSide);
        std::vector<float> values(std::size_t(outputWidth) * std::size_t(outputHeight));
        // Averaging reads every source block, as a full view of it would.
        GDALRasterIOExtraArg args = Support::extraArguments(
            outputWidth < width || outputHeight < height ? GRIORA_Average : GRIORA_NearestNeighbour, 0.0, 0.0, 0.0,
            0.0);
        return band.RasterIO(GF_Read, 0, 0, width, height, values.data(), outputWidth, outputHeight, GDT_Float32, 0,
                             0, &args)
                       == CE_None
                   ? QString()
                   : readFailure(watch);
    }
    if (isForwardOnly(band))
        return {};
    int blockWidth = 0;
    int blockHeight = 0;
    band.GetBlockSize(&blockWidth, &blockHeight);
    const int w = std::clamp(blockWidth, 1, std::min(width, kProbeBlockSide));
    const int h = std::clamp(blockHeight, 1, std::min(height, kProbeBlockSide));
    // A cut file loses its end first: the last block is among these.
    const int corners[4][2] = {{width - w, 0}, {0, height - h}, {(width - w) / 2, (height - h) / 2}, {width - w, height - h}};
    for (const auto& corner : corners) {
        if (!readWindow(band, corner[0], corner[1], w, h))
            return readFailure(watch);
    }
    return {};
}

} // namespace Vantrel::Formats::Common::Gdal::RasterReadCheck
