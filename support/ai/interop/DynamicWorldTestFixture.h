#pragma once

// Rasters, masks and the contract-model package of the Dynamic World task tests. The model
// (models/dynamic_world.onnx beside the test program) makes each pixel's class its brightest
// band, so a fixture chooses every class.
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiModelPackageBuilder.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel::AI::Testing {

inline QString dynamicWorldModelPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()
           + QStringLiteral("/models/dynamic_world.onnx");
}

// A package of the contract model under `folder` (made), with the given manifest id.
inline QString writeDynamicWorldPackage(const QString& folder, const QString& id = QStringLiteral("google-dynamicworld"),
                                        int tile = 64)
{
    QDir().mkpath(folder);
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("image");
    adapter.bands = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    AiOutputDecoderSpec decoder;
    decoder.id = QStringLiteral("classes");
    decoder.tensor = QStringLiteral("logits");
    decoder.activation = QStringLiteral("softmax");
    AiTileOptions tiling;
    tiling.width = tile;
    tiling.height = tile;
    tiling.overlapX = 0;
    tiling.overlapY = 0;
    AiModelProvenance provenance;
    provenance.revision = QStringLiteral("contract-1");
    provenance.license = QStringLiteral("CC-BY-4.0");
    const AiModelManifest manifest =
        AiModelPackageBuilder()
            .id(id)
            .version(QStringLiteral("1.0.0"))
            .task(AiTaskKind::SemanticSegmentation)
            .modelPath(dynamicWorldModelPath())
            .addInput({QStringLiteral("image"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 9, -1, -1}})
            .addOutput({QStringLiteral("logits"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 9, -1, -1}})
            .addInputAdapter(adapter)
            .addOutputDecoder(decoder)
            .tiling(tiling)
            .provenance(provenance)
            .build();
    AiModelPackage::create(folder, manifest, true);
    return folder;
}

inline QByteArray dynamicWorldTestWkt(int epsg)
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    QByteArray text(wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

struct DynamicWorldTestGrid
{
    std::array<double, 6> transform{500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
    int epsg = 32632;
};

// A GeoTIFF of `bands` bands of `type`; value(band, x, y) with band 0-based, or no pixel
// written at all (a sparse file) when value is empty.
inline bool writeDynamicWorldRaster(const QString& path, int width, int height, int bands, GDALDataType type,
                                    const std::function<double(int, int, int)>& value,
                                    const DynamicWorldTestGrid& grid = {})
{
    GDALAllRegister();
    char** options = CSLSetNameValue(nullptr, "SPARSE_OK", "YES");
    options = CSLSetNameValue(options, "TILED", "YES");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), width, height, bands, type,
                                 options);
    CSLDestroy(options);
    if (!ds)
        return false;
    double transform[6];
    std::copy(grid.transform.begin(), grid.transform.end(), transform);
    GDALSetGeoTransform(ds, transform);
    GDALSetProjection(ds, dynamicWorldTestWkt(grid.epsg).constData());
    bool ok = true;
    if (value) {
        std::vector<double> row(static_cast<size_t>(width));
        for (int b = 0; b < bands && ok; ++b) {
            for (int y = 0; y < height && ok; ++y) {
                for (int x = 0; x < width; ++x)
                    row[static_cast<size_t>(x)] = value(b, x, y);
                ok = GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Write, 0, y, width, 1, row.data(), width, 1,
                                  GDT_Float64, 0, 0)
                     == CE_None;
            }
        }
    }
    GDALClose(ds);
    return ok;
}

// Nine Float32 bands in which band classOf(x, y) is the brightest.
inline bool writeDynamicWorldSource(const QString& path, int width, int height,
                                    const std::function<int(int, int)>& classOf)
{
    return writeDynamicWorldRaster(path, width, height, 9, GDT_Float32, [&](int band, int x, int y) {
        return band == classOf(x, y) ? 1.0 : 0.1 * band / 9.0;
    });
}

inline bool writeDynamicWorldMask(const QString& path, int width, int height, const std::function<int(int, int)>& value,
                                  const DynamicWorldTestGrid& grid = {})
{
    return writeDynamicWorldRaster(
        path, width, height, 1, GDT_Byte, [&](int, int x, int y) { return value(x, y); }, grid);
}

// Runs a GDAL command-line tool; false when it did not run or failed.
inline bool runDynamicWorldTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace Vantrel::AI::Testing
