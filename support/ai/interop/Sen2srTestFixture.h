#pragma once

// The contract-model packages and source records of the super-resolution tests and
// benchmark. The model (models/sen2sr.onnx beside the program) upsamples by nearest
// neighbour and scales by 1e-4, so every enhanced pixel is its source DN x 1e-4.
#include "BuildingTaskTestFixture.h"

#include "ai/interop/Sen2srTask.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiModelPackageBuilder.h"
#include "ai/runtime/AiRasterInferenceResult.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::AI::Testing {

// Raw DN of band b (0-based) at (x, y): every pixel differs from its neighbours, so a seam,
// a shifted core or a wrong mirror shows in the stitched output.
inline double sen2srDn(int band, int x, int y)
{
    return 100.0 * (band + 1) + (x * 7 + y * 13) % 251 + 0.25 * (x % 4);
}

inline QString sen2srModelPath(const char* name)
{
    return buildingModelPath(name);
}

// A package of one of the sen2sr*.onnx contract models.
inline QString sen2srWritePackage(const QString& folder, const char* model = "sen2sr.onnx",
                                  const QString& id = QString::fromLatin1(kSen2srPackageId),
                                  const QList<std::int64_t>& inputShape = {1, 4, 128, 128},
                                  const QList<std::int64_t>& outputShape = {1, 4, 512, 512})
{
    QDir().mkpath(folder);
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("image");
    adapter.bands = {1, 2, 3, 4};
    AiOutputDecoderSpec decoder;
    decoder.id = QStringLiteral("enhanced");
    decoder.tensor = QStringLiteral("enhanced");
    decoder.activation = QStringLiteral("none");
    AiTileOptions tiling;
    tiling.width = 128;
    tiling.height = 128;
    tiling.overlapX = 16;
    tiling.overlapY = 16;
    AiModelProvenance provenance;
    provenance.revision = QStringLiteral("contract-4");
    provenance.license = QStringLiteral("CC0-1.0");
    const AiModelManifest manifest =
        AiModelPackageBuilder()
            .id(id)
            .version(QStringLiteral("0.2.0"))
            .task(AiTaskKind::SemanticSegmentation)
            .modelPath(sen2srModelPath(model))
            .addInput({QStringLiteral("image"), AiTensorDataType::Float32, AiTensorLayout::NCHW, inputShape})
            .addOutput({QStringLiteral("enhanced"), AiTensorDataType::Float32, AiTensorLayout::NCHW, outputShape})
            .addInputAdapter(adapter)
            .addOutputDecoder(decoder)
            .tiling(tiling)
            .provenance(provenance)
            .build();
    AiModelPackage::create(folder, manifest, true);
    return folder;
}

inline AiRasterInferenceResult sen2srSourceRecord(int width, int height,
                                                  const std::function<double(int, int, int)>& dn = sen2srDn)
{
    AiRasterInferenceResult source;
    source.width = width;
    source.height = height;
    source.bandCount = 4;
    source.geoTransform = {500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
    source.projectionWkt = QString::fromUtf8(dynamicWorldTestWkt(32632));
    source.data = QByteArray(16 * width * height, Qt::Uninitialized);
    auto* planes = reinterpret_cast<float*>(source.data.data());
    for (int b = 0; b < 4; ++b)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes[(static_cast<std::int64_t>(b) * height + y) * width + x] = static_cast<float>(dn(b, x, y));
    source.provenance.sourcePath = QStringLiteral("/data/source.tif");
    return source;
}

} // namespace Vantrel::AI::Testing
