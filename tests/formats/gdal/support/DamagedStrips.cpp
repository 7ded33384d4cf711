#include "tests/formats/gdal/support/DamagedStrips.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace Vantrel::Formats::Tests {

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

struct Codec {
    const char* name;
    const char* compression;
    bool bigTiff;
};

// A strip read whole (up to 2000 rows, GDAL's one block) and one GDAL reads
// row by row, forward only.
constexpr int kSide = 1400;
constexpr int kTallWidth = 600;
constexpr int kTallHeight = 2200;

std::uint32_t nextNoise(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

// A three-band byte GeoTIFF of seeded noise over 0..10 degrees, one strip
// (per band when `bandInterleaved`).
bool writeStrip(const QString& path, const Codec& codec, int width, int height, bool bandInterleaved)
{
    GDALAllRegister();
    Dataset memory(GetGDALDriverManager()->GetDriverByName("MEM")->Create("", width, height, 3, GDT_Byte, nullptr));
    if (!memory)
        return false;
    double transform[6] = {0.0, 10.0 / width, 0.0, 10.0, 0.0, -10.0 / height};
    memory->SetGeoTransform(transform);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    memory->SetSpatialRef(&wgs84);
    std::uint32_t state = 7;
    QByteArray row(width, '\0');
    for (int band = 1; band <= 3; ++band) {
        for (int y = 0; y < height; ++y) {
            for (char& value : row)
                value = char(nextNoise(state));
            if (memory->GetRasterBand(band)->RasterIO(GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 0, 0,
                                                      nullptr)
                != CE_None)
                return false;
        }
    }
    const QByteArray compress = QByteArray("COMPRESS=") + codec.compression;
    const QByteArray rows = "BLOCKYSIZE=" + QByteArray::number(height);
    const char* options[] = {compress.constData(), rows.constData(),
                             bandInterleaved ? "INTERLEAVE=BAND" : "INTERLEAVE=PIXEL",
                             codec.bigTiff ? "BIGTIFF=YES" : "BIGTIFF=NO", "JPEG_QUALITY=90", nullptr};
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    Dataset file(gtiff->CreateCopy(path.toLocal8Bit().constData(), memory.get(), false, const_cast<char**>(options),
                                   nullptr, nullptr));
    return file != nullptr;
}

// Where band `band`'s strip lies, from GDAL's GeoTIFF driver.
bool stripBytes(const QString& path, int band, qint64& offset, qint64& size)
{
    Dataset dataset(GDALDataset::Open(path.toLocal8Bit().constData(), GDAL_OF_RASTER));
    GDALRasterBand* raster = dataset ? dataset->GetRasterBand(band) : nullptr;
    if (raster == nullptr)
        return false;
    offset = QByteArray(raster->GetMetadataItem("BLOCK_OFFSET_0_0", "TIFF")).toLongLong();
    size = QByteArray(raster->GetMetadataItem("BLOCK_SIZE_0_0", "TIFF")).toLongLong();
    return offset > 0 && size > (1 << 20);
}

bool writeAt(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

// Bytes no compressed stream starts with.
QByteArray garbage()
{
    QByteArray bytes(4096, '\0');
    std::uint32_t state = 11;
    for (char& value : bytes)
        value = char(nextNoise(state));
    bytes[0] = char(0xC3);
    return bytes;
}

bool zerosFromMiddle(const QString& path, qint64 offset, qint64 size)
{
    const qint64 from = offset + size / 2;
    return writeAt(path, from, QByteArray(qsizetype(QFile(path).size() - from), '\0'));
}

// The strip's offset, stored in the first directory's entry, made to point
// at the first directory itself.
bool offsetIntoHeader(const QString& path, qint64 offset, bool bigTiff)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(offset);
    file.close();
    QByteArray stored(4, '\0');
    for (int i = 0; i < 4; ++i)
        stored[i] = char((offset >> (8 * i)) & 0xFF);
    const qsizetype at = head.indexOf(stored);
    if (at < 0 || head.indexOf(stored, at + 1) >= 0)
        return false;
    return writeAt(path, at, QByteArray::fromHex(bigTiff ? "10000000" : "08000000"));
}

} // namespace

std::vector<DamagedStrip> writeDamagedStrips(const QString& folder)
{
    const Codec codecs[] = {{"DEFLATE", "DEFLATE", false},
                            {"LZW", "LZW", false},
                            {"JPEG", "JPEG", false},
                            {"BigTIFF", "DEFLATE", true}};
    std::vector<DamagedStrip> table;
    for (const Codec& codec : codecs) {
        const QString stem = QDir(folder).filePath(QString::fromUtf8(codec.name));
        const QString strip = stem + QStringLiteral("-strip.tif");
        const QString tall = stem + QStringLiteral("-tall.tif");
        const QString bands = stem + QStringLiteral("-bands.tif");
        if (!writeStrip(strip, codec, kSide, kSide, false) || !writeStrip(tall, codec, kTallWidth, kTallHeight, false)
            || !writeStrip(bands, codec, kSide, kSide, true)) {
            ADD_FAILURE() << "GDAL could not write the " << codec.name << " strips";
            return {};
        }
        const auto copy = [&](const QString& source, const char* damage) {
            const QString target = stem + QLatin1Char('-') + QString::fromUtf8(damage) + QStringLiteral(".tif");
            QFile::remove(target);
            EXPECT_TRUE(QFile::copy(source, target)) << target.toStdString();
            return target;
        };
        const QString name = QString::fromUtf8(codec.name) + QStringLiteral(": ");
        qint64 offset = 0;
        qint64 size = 0;
        qint64 third = 0;
        qint64 thirdSize = 0;
        qint64 tallOffset = 0;
        qint64 tallSize = 0;
        if (!stripBytes(strip, 1, offset, size) || !stripBytes(bands, 3, third, thirdSize)
            || !stripBytes(tall, 1, tallOffset, tallSize)) {
            ADD_FAILURE() << "a " << codec.name << " strip of 1 MB or less";
            return {};
        }
        // The library's words for a strip of band `band` from byte `from`.
        const auto said = [](int band, qint64 from, qint64 to, const QString& what) {
            return QStringLiteral("GDAL RasterIO failed. Block 0, 0 of band %1 (bytes %2 to %3) %4")
                .arg(band)
                .arg(QString::number(from), QString::number(to), what);
        };
        const QString doesNotStart = QStringLiteral("does not start as %1 data.").arg(QLatin1String(codec.compression));
        table.push_back({name + QStringLiteral("whole"), strip, true, QString(), true, true});
        table.push_back({name + QStringLiteral("whole, read by rows"), tall, true, QString(), true, true});

        const QString start = copy(strip, "garbage");
        EXPECT_TRUE(writeAt(start, offset, garbage()));
        table.push_back({name + QStringLiteral("garbage at the strip's start"), start, false,
                         said(1, offset, offset + size, doesNotStart), true, false});

        const QString stopped = copy(tall, "zeros");
        EXPECT_TRUE(zerosFromMiddle(stopped, tallOffset, tallSize));
        table.push_back({name + QStringLiteral("zeros where a download stopped"), stopped, true,
                         said(1, tallOffset, tallOffset + tallSize,
                              QStringLiteral("ends in zero bytes: the file was not written whole.")),
                         true, true});

        const QString header = copy(strip, "header");
        EXPECT_TRUE(offsetIntoHeader(header, offset, codec.bigTiff)) << header.toStdString();
        const qint64 headerOffset = codec.bigTiff ? 16 : 8;
        table.push_back({name + QStringLiteral("strip offset into the header"), header, false,
                         said(1, headerOffset, headerOffset + size, doesNotStart), true, false});

        const QString band3 = copy(bands, "band3");
        EXPECT_TRUE(writeAt(band3, third, garbage()));
        table.push_back({name + QStringLiteral("third band's strip damaged"), band3, false,
                         said(3, third, third + thirdSize, doesNotStart), true, false});
    }
    // Damage the bytes cannot tell: the strip reads as far as the garbage,
    // and GDAL says why when it is drawn.
    const QString strip = QDir(folder).filePath(QStringLiteral("DEFLATE-strip.tif"));
    const QString partWay = QDir(folder).filePath(QStringLiteral("DEFLATE-part-way.tif"));
    qint64 offset = 0;
    qint64 size = 0;
    QFile::remove(partWay);
    if (QFile::copy(strip, partWay) && stripBytes(partWay, 1, offset, size))
        EXPECT_TRUE(writeAt(partWay, offset + size / 2, garbage()));
    table.push_back({QStringLiteral("DEFLATE: garbage part way through a strip read whole"), partWay, true,
                     QStringLiteral("GDAL RasterIO failed. "), false, false});
    return table;
}

} // namespace Vantrel::Formats::Tests
