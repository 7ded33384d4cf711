#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "AiTestErrors.h"
#include "tests/support/TestFileSizeLimit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_srs_api.h>
#include <cpl_conv.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::errorOf;
using Vantrel::Testing::runUnderFileSizeLimit;

namespace {

QString utm32Wkt()
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32632);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    const QString text = QString::fromUtf8(wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

template <typename T>
QByteArray bytesOf(const QList<T>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.constData()), values.size() * static_cast<qsizetype>(sizeof(T)));
}

AiRasterInferenceResult classMask(int w, int h, const QList<std::int32_t>& values)
{
    AiRasterInferenceResult r;
    r.width = w;
    r.height = h;
    r.bandCount = 1;
    r.dataType = AiTensorDataType::Int32;
    r.data = bytesOf(values);
    r.geoTransform = {500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
    r.projectionWkt = utm32Wkt();
    r.provenance.modelId = QStringLiteral("m");
    r.provenance.crs = r.projectionWkt;
    r.provenance.outputDataType = AiTensorDataType::Int32;
    return r;
}

AiRasterInferenceResult floatBands(int w, int h, int bands, std::uint32_t seed = 1)
{
    AiRasterInferenceResult r = classMask(w, h, {});
    r.bandCount = bands;
    r.dataType = AiTensorDataType::Float32;
    QList<float> values;
    std::uint32_t x = seed;
    for (int i = 0; i < w * h * bands; ++i) {
        x = x * 1664525u + 1013904223u;
        values.append(static_cast<float>(x >> 8) / 65536.0f - 100.0f);
    }
    r.data = bytesOf(values);
    r.provenance.outputDataType = AiTensorDataType::Float32;
    return r;
}

QList<std::int32_t> int32s(const QByteArray& data)
{
    QList<std::int32_t> v(data.size() / 4);
    std::memcpy(v.data(), data.constData(), static_cast<size_t>(data.size()));
    return v;
}

QJsonObject gdalinfo(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), path});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QByteArray readBack(const QString& path)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return {};
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds), n = GDALGetRasterCount(ds);
    GDALRasterBandH first = GDALGetRasterBand(ds, 1);
    const GDALDataType type = GDALGetRasterDataType(first);
    QByteArray out(static_cast<qsizetype>(w) * h * n * 4, '\0');
    for (int b = 0; b < n; ++b) {
        if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, w, h,
                         out.data() + static_cast<qsizetype>(b) * w * h * 4, w, h, type, 0, 0)
            != CE_None)
            out.clear();
    }
    GDALClose(ds);
    return out;
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(AiClassMaskRemap, CodesAndRefusals)
{
    AiRasterInferenceResult r = classMask(5, 1, {0, 1, 2, 3, -1});
    const AiInferenceExecutionProvenance before = r.provenance;
    AiRasterInferenceExecutor::remapClassMask(r, {10, 20, 30});
    EXPECT_EQ(int32s(r.data), (QList<std::int32_t>{10, 20, 30, 3, -1}));
    EXPECT_EQ(r.provenance.canonicalJson(), before.canonicalJson());

    const AiRasterInferenceResult original = classMask(2, 1, {0, 1});
    AiRasterInferenceResult floats = floatBands(2, 1, 1);
    AiRasterInferenceResult wrongSize = original;
    wrongSize.data.chop(4);
    struct Case
    {
        AiRasterInferenceResult result;
        QList<int> codes;
        std::string message;
    };
    const Case cases[] = {
        {floats, {1}, "Class-code remapping requires a single-band Int32 class mask."},
        {original, {}, "At least one class code is required for class-mask remapping."},
        {wrongSize, {1}, "AI class-mask buffer size does not match its dimensions."},
    };
    for (const Case& c : cases) {
        AiRasterInferenceResult copy = c.result;
        EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::remapClassMask(copy, c.codes); }), c.message);
        EXPECT_EQ(copy.data, c.result.data);
    }
}

TEST(AiClassMaskColorize, PaletteAndRefusals)
{
    AiRasterInferenceResult mask = classMask(3, 1, {0, 1, 2});
    mask.processedTiles = 7;
    const QList<AiClassColor> palette{{1, 255, 0, 0}, {2, 0, 0, 255}, {1, 10, 20, 30}, {3, 300, -5, 1}};
    const AiRasterInferenceResult preview = AiRasterInferenceExecutor::colorizeClassMask(mask, palette);
    EXPECT_EQ(preview.bandCount, 3);
    EXPECT_EQ(preview.dataType, AiTensorDataType::Float32);
    const auto* f = reinterpret_cast<const float*>(preview.data.constData());
    EXPECT_EQ((QList<float>(f, f + 9)), (QList<float>{128, 10, 0, 128, 20, 0, 128, 30, 255}));
    EXPECT_EQ(preview.width, 3);
    EXPECT_EQ(preview.height, 1);
    EXPECT_EQ(preview.geoTransform, mask.geoTransform);
    EXPECT_EQ(preview.projectionWkt, mask.projectionWkt);
    EXPECT_EQ(preview.processedTiles, 7);
    EXPECT_EQ(preview.provenance.canonicalJson(), mask.provenance.canonicalJson());

    AiRasterInferenceResult wrongSize = mask;
    wrongSize.data.append('x');
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::colorizeClassMask(floatBands(3, 1, 1), palette); }),
              "Class-mask colorization requires a single-band Int32 class mask.");
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::colorizeClassMask(mask, {}); }),
              "At least one class color is required for class-mask colorization.");
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::colorizeClassMask(wrongSize, palette); }),
              "AI class-mask buffer size does not match its dimensions.");
}

TEST(AiGeoTiffOutput, WhatTheFileCarries)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        AiRasterInferenceResult result;
        const char* type;
        QStringList colors;
    };
    const Case cases[] = {
        {"mask.tif", classMask(300, 200, [] {
             QList<std::int32_t> v;
             for (int i = 0; i < 300 * 200; ++i)
                 v.append(i % 7 - 3); // negative codes too
             return v;
         }()), "Int32", {}},
        {"rgb.tif", floatBands(40, 30, 3), "Float32", {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")}},
        {"rgba.tif", floatBands(40, 30, 4), "Float32",
         {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Alpha")}},
        {"two.tif", floatBands(40, 30, 2), "Float32", {}},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        AiRasterInferenceExecutor::writeGeoTiff(c.result, path);
        const QJsonObject info = gdalinfo(path);
        EXPECT_EQ(info.value(QStringLiteral("size")).toArray(), (QJsonArray{c.result.width, c.result.height})) << c.name;
        const QJsonArray bands = info.value(QStringLiteral("bands")).toArray();
        ASSERT_EQ(bands.size(), c.result.bandCount) << c.name;
        for (qsizetype b = 0; b < bands.size(); ++b) {
            const QJsonObject band = bands[b].toObject();
            EXPECT_EQ(band.value(QStringLiteral("type")).toString(), QString::fromLatin1(c.type));
            const QString color = band.value(QStringLiteral("colorInterpretation")).toString();
            if (c.colors.isEmpty())
                EXPECT_FALSE((QStringList{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
                                          QStringLiteral("Alpha")}
                                  .contains(color)))
                    << c.name << " " << color.toStdString();
            else
                EXPECT_EQ(color, c.colors[b]) << c.name;
            EXPECT_FALSE(band.contains(QStringLiteral("noDataValue")));
            EXPECT_FALSE(band.contains(QStringLiteral("overviews")));
            EXPECT_TRUE(band.value(QStringLiteral("metadata")).toObject().isEmpty()) << c.name;
            const QJsonArray block = band.value(QStringLiteral("block")).toArray();
            EXPECT_LT(block.at(0).toInt(), c.result.width > 256 ? 300 : 1000);
            EXPECT_EQ(block.at(0).toInt() % 16, 0) << c.name; // tiled, not strips
        }
        const QJsonArray transform = info.value(QStringLiteral("geoTransform")).toArray();
        EXPECT_EQ(transform, (QJsonArray{500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0}));
        const QString wkt = info.value(QStringLiteral("coordinateSystem")).toObject().value(QStringLiteral("wkt")).toString();
        EXPECT_TRUE(wkt.contains(QStringLiteral("ID[\"EPSG\",32632]"))) << wkt.toStdString();
        const QJsonObject metadata = info.value(QStringLiteral("metadata")).toObject();
        EXPECT_EQ(metadata.value(QStringLiteral("IMAGE_STRUCTURE")).toObject().value(QStringLiteral("COMPRESSION")).toString(),
                  QStringLiteral("DEFLATE"));
        const QJsonObject items = metadata.value(QStringLiteral("")).toObject();
        // AREA_OR_POINT is the GTiff driver's reading of its own raster-type key, not an item we set.
        QStringList keys = items.keys();
        keys.removeAll(QStringLiteral("AREA_OR_POINT"));
        EXPECT_EQ(keys, (QStringList{QStringLiteral("VANTREL_PROVENANCE"), QStringLiteral("VANTREL_PROVENANCE_SHA256")}));
        const QString text = items.value(QStringLiteral("VANTREL_PROVENANCE")).toString();
        EXPECT_EQ(text, c.result.provenance.canonicalJson());
        EXPECT_EQ(items.value(QStringLiteral("VANTREL_PROVENANCE_SHA256")).toString(),
                  QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()));
        EXPECT_EQ(readBack(path), c.result.data) << c.name;
    }
    EXPECT_EQ(filesIn(dir.path()).size(), 4);

    AiRasterInferenceResult fiveValues = floatBands(8, 8, 1);
    fiveValues.geoTransform.removeLast();
    const QString noTransform = dir.filePath(QStringLiteral("five.tif"));
    AiRasterInferenceExecutor::writeGeoTiff(fiveValues, noTransform);
    EXPECT_FALSE(gdalinfo(noTransform).contains(QStringLiteral("geoTransform")));
}

TEST(AiGeoTiffOutput, RefusalsCreateNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    const AiRasterInferenceResult good = floatBands(4, 4, 2);
    AiRasterInferenceResult cancelled = good;
    cancelled.cancelled = true;
    AiRasterInferenceResult zeroWidth = good;
    zeroWidth.width = 0;
    AiRasterInferenceResult zeroBands = good;
    zeroBands.bandCount = 0;
    AiRasterInferenceResult int64 = good;
    int64.dataType = AiTensorDataType::Int64;
    AiRasterInferenceResult wrongSize = good;
    wrongSize.data.chop(1);
    struct Case
    {
        AiRasterInferenceResult result;
        QString path;
        std::string message;
    };
    const Case cases[] = {
        {cancelled, path, "A cancelled AI inference result cannot be written."},
        {good, QStringLiteral("  "), "AI raster output path is required."},
        {zeroWidth, path, "AI raster output dimensions are invalid."},
        {zeroBands, path, "AI raster output dimensions are invalid."},
        {int64, path, "AI GeoTIFF output currently supports Float32 and Int32 data."},
        {wrongSize, path, "AI raster output buffer size does not match its dimensions."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::writeGeoTiff(c.result, c.path); }), c.message);
        EXPECT_TRUE(filesIn(dir.path()).isEmpty());
    }
}

TEST(AiGeoTiffOutput, FailedWritesKeepThePreviousFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.tif"));
    const AiRasterInferenceResult first = floatBands(64, 64, 1, 7);
    AiRasterInferenceExecutor::writeGeoTiff(first, path);

    AiRasterInferenceResult badProjection = floatBands(32, 32, 1, 9);
    badProjection.projectionWkt = QStringLiteral("not a wkt");
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::writeGeoTiff(badProjection, path); }),
              "GDAL could not write the AI output projection.");
    EXPECT_EQ(gdalinfo(path).value(QStringLiteral("size")).toArray(), (QJsonArray{64, 64}));
    EXPECT_EQ(readBack(path), first.data);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("p.tif")});

    // A write that hits the file-size limit half-way.
    const AiRasterInferenceResult large = floatBands(512, 512, 1, 11); // about 1 MiB of noise
    EXPECT_EQ(runUnderFileSizeLimit(64 * 1024, [&] { AiRasterInferenceExecutor::writeGeoTiff(large, path); }), 0);
    EXPECT_EQ(readBack(path), first.data);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("p.tif")});
}
