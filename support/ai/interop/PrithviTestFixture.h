#pragma once

// Packages of the Prithvi and PRUE contract models (models/prithvi*.onnx, models/prue*.onnx
// beside the test program). The Prithvi model's water logit is image channel 1 minus
// channel 3 (the not-water logit is 0); the PRUE model's class is the brightest of bands
// 1 to 3.
#include "BuildingTaskTestFixture.h"

#include "ai/interop/PrithviTask.h"
#include "ai/interop/PrueTask.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiModelPackageBuilder.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Vantrel::AI::Testing {

// The sorted keys of the Prithvi and PRUE result documents (the same set).
inline QStringList prithviResultKeys()
{
    QStringList keys;
    for (const char* key : {"classPixels", "elapsedMilliseconds", "geoTransform", "height", "interpretation",
                            "polygons", "previewPath", "projectionWkt", "provenance", "provider", "rasterPath",
                            "schemaVersion", "sourcePreviewPath", "sourceRasterPath", "task", "tiles", "vectorPath",
                            "width"})
        keys << QString::fromLatin1(key);
    return keys;
}

struct PrithviTestContract
{
    QString id = QString::fromLatin1(kPrithviPackageId);
    QString locationName = QStringLiteral("location_coords");
    QList<std::int64_t> locationShape{1, 2};
};

inline QString prithviWritePackage(const QString& folder, const char* model = "prithvi.onnx",
                                   const PrithviTestContract& contract = {})
{
    QDir().mkpath(folder);
    AiTileOptions tiling;
    tiling.width = 224;
    tiling.height = 224;
    AiModelProvenance provenance;
    provenance.revision = QStringLiteral("contract-5");
    provenance.license = QStringLiteral("Apache-2.0");
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("image");
    adapter.bands = {1, 2, 3, 4, 5, 6};
    AiOutputDecoderSpec decoder;
    decoder.id = QStringLiteral("flood");
    decoder.tensor = QStringLiteral("logits");
    decoder.activation = QStringLiteral("softmax");
    const AiModelManifest manifest =
        AiModelPackageBuilder()
            .id(contract.id)
            .version(QStringLiteral("2.0.0"))
            .task(AiTaskKind::SemanticSegmentation)
            .modelPath(buildingModelPath(model))
            .addInput({QStringLiteral("image"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 6, 224, 224}})
            .addInput({contract.locationName, AiTensorDataType::Float32, AiTensorLayout::Unknown,
                       contract.locationShape})
            .addOutput({QStringLiteral("logits"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 2, 224, 224}})
            .addInputAdapter(adapter)
            .addOutputDecoder(decoder)
            .tiling(tiling)
            .provenance(provenance)
            .build();
    AiModelPackage::create(folder, manifest, true);
    return folder;
}

struct PrueTestContract
{
    QString id = QString::fromLatin1(kPruePackageId);
    QList<int> bands{1, 2, 3, 4, 5, 6, 7, 8};
    QList<std::int64_t> outputShape{1, 3, 256, 256};
};

inline QString prueWritePackage(const QString& folder, const char* model = "prue.onnx",
                                const PrueTestContract& contract = {})
{
    QDir().mkpath(folder);
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("image");
    adapter.bands = contract.bands;
    AiOutputDecoderSpec decoder;
    decoder.id = QStringLiteral("fields");
    decoder.tensor = QStringLiteral("logits");
    decoder.activation = QStringLiteral("softmax");
    AiTileOptions tiling;
    tiling.width = 256;
    tiling.height = 256;
    tiling.overlapX = 32;
    tiling.overlapY = 32;
    AiModelProvenance provenance;
    provenance.revision = QStringLiteral("contract-6");
    provenance.license = QStringLiteral("CC-BY-4.0");
    const AiModelManifest manifest =
        AiModelPackageBuilder()
            .id(contract.id)
            .version(QStringLiteral("1.1.0"))
            .task(AiTaskKind::SemanticSegmentation)
            .modelPath(buildingModelPath(model))
            .addInput({QStringLiteral("image"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 8, 256, 256}})
            .addOutput({QStringLiteral("logits"), AiTensorDataType::Float32, AiTensorLayout::NCHW, contract.outputShape})
            .addInputAdapter(adapter)
            .addOutputDecoder(decoder)
            .tiling(tiling)
            .provenance(provenance)
            .build();
    AiModelPackage::create(folder, manifest, true);
    return folder;
}

} // namespace Vantrel::AI::Testing
