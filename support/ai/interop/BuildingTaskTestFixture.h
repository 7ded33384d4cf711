#pragma once

// Rasters, packages and vector readers of the building task tests. The rasters are made
// with gdal_create and their pixels written through GDAL; the GeoPackages are read back
// with OGR and ogrinfo.
#include "DynamicWorldTestFixture.h"

#include "ai/interop/GeoAiUsaTask.h"
#include "ai/interop/HotosmTask.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiModelPackageBuilder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel::AI::Testing {

inline QString buildingModelPath(const char* name)
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/models/")
           + QString::fromLatin1(name);
}

// A Mask R-CNN package around one of the mask_rcnn*.onnx contract models.
inline QString writeGeoAiUsaPackage(const QString& folder, const char* model = "mask_rcnn.onnx",
                                    const QString& id = QString::fromLatin1(kGeoAiUsaPackageId),
                                    const QList<std::int64_t>& inputShape = {1, 3, 512, 512})
{
    QDir().mkpath(folder);
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("image");
    adapter.bands = {1, 2, 3};
    AiOutputDecoderSpec decoder;
    decoder.id = QStringLiteral("masks");
    decoder.tensor = QStringLiteral("masks");
    decoder.activation = QStringLiteral("none");
    AiTileOptions tiling;
    tiling.width = 512;
    tiling.height = 512;
    AiModelProvenance provenance;
    provenance.revision = QStringLiteral("contract-2");
    provenance.license = QStringLiteral("MIT");
    AiModelPackageBuilder builder;
    builder.id(id)
        .version(QStringLiteral("1.2.0"))
        .task(AiTaskKind::InstanceSegmentation)
        .modelPath(buildingModelPath(model))
        .addInput({QStringLiteral("image"), AiTensorDataType::Float32, AiTensorLayout::NCHW, inputShape});
    builder.addOutput({QStringLiteral("boxes"), AiTensorDataType::Float32, AiTensorLayout::Unknown, {-1, 4}})
        .addOutput({QStringLiteral("scores"), AiTensorDataType::Float32, AiTensorLayout::Unknown, {-1}})
        .addOutput({QStringLiteral("classes"), AiTensorDataType::Float32, AiTensorLayout::Unknown, {-1}})
        .addOutput({QStringLiteral("masks"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {-1, 1, 512, 512}});
    const AiModelManifest manifest =
        builder.addInputAdapter(adapter).addOutputDecoder(decoder).tiling(tiling).provenance(provenance).build();
    AiModelPackage::create(folder, manifest, true);
    return folder;
}

// A package around instance_heads.onnx (probability = sigmoid(band 1), boundary =
// sigmoid(band 2), distance = band 3) with the given decoder ids in order.
inline QString writeHotosmPackage(const QString& folder,
                                  const QStringList& decoderIds = {QStringLiteral("building-probability"),
                                                                   QStringLiteral("building-boundary"),
                                                                   QStringLiteral("building-distance")},
                                  const QString& id = QString::fromLatin1(kHotosmPackageId), int tile = 64)
{
    QDir().mkpath(folder);
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("image");
    adapter.bands = {1, 2, 3};
    AiTileOptions tiling;
    tiling.width = tile;
    tiling.height = tile;
    tiling.overlapX = 0;
    tiling.overlapY = 0;
    AiModelProvenance provenance;
    provenance.revision = QStringLiteral("contract-3");
    provenance.license = QStringLiteral("AGPL-3.0");
    AiModelPackageBuilder builder;
    builder.id(id)
        .version(QStringLiteral("0.3.0"))
        .task(AiTaskKind::InstanceSegmentation)
        .modelPath(buildingModelPath("instance_heads.onnx"))
        .addInput({QStringLiteral("image"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 3, -1, -1}});
    const QMap<QString, QString> tensorOf{{QStringLiteral("building-probability"), QStringLiteral("foreground")},
                                          {QStringLiteral("building-boundary"), QStringLiteral("boundary")},
                                          {QStringLiteral("building-distance"), QStringLiteral("distance")}};
    for (const char* name : {"foreground", "boundary", "distance"})
        builder.addOutput({QString::fromLatin1(name), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 1, -1, -1}});
    for (const QString& decoderId : decoderIds) {
        AiOutputDecoderSpec decoder;
        decoder.id = decoderId;
        decoder.tensor = tensorOf.value(decoderId, QStringLiteral("foreground"));
        decoder.activation = QStringLiteral("none");
        builder.addOutputDecoder(decoder);
    }
    const AiModelManifest manifest = builder.addInputAdapter(adapter).tiling(tiling).provenance(provenance).build();
    AiModelPackage::create(folder, manifest, true);
    return folder;
}

// Appends a byte to the package's model file, so the package no longer validates.
inline bool tamperBuildingPackageModel(const QString& folder)
{
    bool changed = false;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.onnx")}, QDir::Files)) {
        QFile model(file.absoluteFilePath());
        changed = model.open(QIODevice::Append) && model.write("x") == 1;
    }
    return changed;
}

struct BuildingTestSquare
{
    int x = 0;
    int y = 0;
    int size = 0;
};

// gdal_create makes a zero raster of `bands` bands (EPSG:3857, 0.5 m pixels unless told
// otherwise); value(band, x, y) then sets pixels (band 0-based).
inline bool writeBuildingRaster(const QString& path, int width, int height, const char* type, int bands,
                                const std::function<double(int, int, int)>& value, bool transform = true,
                                bool crs = true)
{
    QStringList arguments{QStringLiteral("-of"),   QStringLiteral("GTiff"),       QStringLiteral("-ot"),
                          QString::fromLatin1(type), QStringLiteral("-outsize"),  QString::number(width),
                          QString::number(height), QStringLiteral("-bands"),      QString::number(bands)};
    if (crs)
        arguments << QStringLiteral("-a_srs") << QStringLiteral("EPSG:3857");
    if (transform)
        arguments << QStringLiteral("-a_ullr") << QStringLiteral("1000") << QString::number(2000 + height * 0.5)
                  << QString::number(1000 + width * 0.5) << QStringLiteral("2000");
    arguments << path;
    if (!runDynamicWorldTool(QStringLiteral("gdal_create"), arguments))
        return false;
    GDALAllRegister();
    if (!value)
        return true;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_Update);
    if (!ds)
        return false;
    bool ok = true;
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
    GDALClose(ds);
    return ok;
}

inline bool insideBuildingSquares(const QList<BuildingTestSquare>& squares, int x, int y)
{
    for (const BuildingTestSquare& s : squares) {
        if (x >= s.x && x < s.x + s.size && y >= s.y && y < s.y + s.size)
            return true;
    }
    return false;
}

// Polygon area per instance id of a "building_predictions" layer; empty when unreadable.
struct BuildingLayerAreas
{
    bool read = false;
    std::int64_t features = 0;
    QMap<std::int64_t, double> areaById;
};

inline BuildingLayerAreas readBuildingLayerAreas(const QString& path)
{
    BuildingLayerAreas areas;
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return areas;
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, "building_predictions");
    const int field = layer ? OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "instance_id") : -1;
    if (layer && field >= 0) {
        areas.read = true;
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            ++areas.features;
            areas.areaById[OGR_F_GetFieldAsInteger64(feature, field)] += OGR_G_Area(OGR_F_GetGeometryRef(feature));
            OGR_F_Destroy(feature);
        }
    }
    GDALClose(ds);
    return areas;
}

} // namespace Vantrel::AI::Testing

#include "TaskTestWorkflow.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <string>

namespace Vantrel::AI::Testing {

// Starts tasks through the C functions and releases them (and their workspaces) at the end.
class BuildingTaskRunner
{
public:
    BuildingTaskRunner() = default;
    BuildingTaskRunner(const BuildingTaskRunner&) = delete;
    BuildingTaskRunner& operator=(const BuildingTaskRunner&) = delete;
    ~BuildingTaskRunner()
    {
        for (const std::uint64_t id : m_started)
            VantrelAI_ReleaseTask(id);
    }

    std::uint64_t start(const QJsonObject& request)
    {
        const std::uint64_t id =
            VantrelAI_StartTaskUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact).constData());
        if (id != 0)
            m_started.push_back(id);
        return id;
    }

    // The task's last status; a refused start reads as state "refused" with the error.
    QJsonObject run(const QJsonObject& request)
    {
        m_lastId = start(request);
        if (m_lastId == 0)
            return QJsonObject{{QStringLiteral("state"), QStringLiteral("refused")},
                               {QStringLiteral("error"), QString::fromStdString(taskTestLastError())}};
        return taskTestWaitForEnd(m_lastId);
    }

    QJsonObject result() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(taskTestTake(VantrelAI_GetTaskResultUtf8(m_lastId))))
            .object();
    }

private:
    std::vector<std::uint64_t> m_started;
    std::uint64_t m_lastId = 0;
};

// The keys of both building result documents, sorted.
inline QStringList buildingResultKeys()
{
    QStringList keys;
    for (const char* key : {"schemaVersion", "task", "vectorPath", "sourceRasterPath", "projectionWkt", "geoTransform",
                            "width", "height", "polygons", "instances", "threshold", "tiles", "provider",
                            "elapsedMilliseconds", "provenance"})
        keys << QString::fromLatin1(key);
    keys.sort();
    return keys;
}

inline QString buildingTaskState(const QJsonObject& status)
{
    return status.value(QStringLiteral("state")).toString();
}

inline std::string buildingTaskError(const QJsonObject& status)
{
    return status.value(QStringLiteral("error")).toString().toStdString();
}

} // namespace Vantrel::AI::Testing
