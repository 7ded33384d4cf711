#pragma once

#include "ai/runtime/AiModelManifest.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiModelPackageBuilder.h"
#include "support/ai/runtime/AiTestModels.h"
#include "support/ai/runtime/AiTestRasters.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace Vantrel::AI::Testing {

// What the three heads of instance_heads.onnx are given, band by band: foreground and
// boundary logits (the model applies the sigmoid) and the signed distance.
struct SegmentationScene
{
    int w = 40;
    int h = 20;
    std::function<float(int, int)> foregroundLogit;
    std::function<float(int, int)> boundaryLogit = [](int, int) { return -8.0f; };
    std::function<float(int, int)> distance = [](int, int) { return 0.0f; };
};

// The scene as a three-band Float32 GeoTIFF (EPSG:32632, 10 m pixels).
inline bool writeSegmentationRaster(const QString& path, const SegmentationScene& s)
{
    return writeRaster(path, s.w, s.h, 3, [&](int band, int x, int y) {
        return band == 0 ? s.foregroundLogit(x, y) : band == 1 ? s.boundaryLogit(x, y) : s.distance(x, y);
    });
}

struct SegmentationPackageSpec
{
    QString foreground = QStringLiteral("fg");
    QString boundary = QStringLiteral("edge");
    QString distance = QStringLiteral("sdf");
    double foregroundDecoderThreshold = 0.5;
    double boundaryDecoderThreshold = 0.5;
    QVariantMap options{{QStringLiteral("instanceSeparation"), true}, {QStringLiteral("seedThreshold"), 2.0}};
    QList<AiMaterializationSpec> before; // materializations listed ahead of the one built here
};

inline AiOutputDecoderSpec segmentationDecoder(const char* id, const char* tensor, double threshold)
{
    AiOutputDecoderSpec d;
    d.id = QString::fromLatin1(id);
    d.tensor = QString::fromLatin1(tensor);
    d.activation = QStringLiteral("none");
    d.threshold = threshold;
    return d;
}

// Writes an instance-segmentation package around instance_heads.onnx at path.
inline QString writeSegmentationPackage(const QString& path, const SegmentationPackageSpec& spec = {})
{
    AiModelManifest m;
    m.schemaVersion = QStringLiteral("1.1");
    m.id = QStringLiteral("contract-instances");
    m.version = QStringLiteral("2.1.0");
    m.task = AiTaskKind::InstanceSegmentation;
    m.modelPath = modelPath("instance_heads.onnx");
    m.inputs = {{QStringLiteral("image"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 3, -1, -1}}};
    for (const char* out : {"foreground", "boundary", "distance"})
        m.outputs.append({QString::fromLatin1(out), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 1, -1, -1}});
    m.outputs.append({QStringLiteral("bands"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 3, -1, -1}});
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("image");
    adapter.bands = {1, 2, 3};
    m.inputAdapters = {adapter};
    m.outputDecoders = {segmentationDecoder("fg", "foreground", spec.foregroundDecoderThreshold),
                        segmentationDecoder("edge", "boundary", spec.boundaryDecoderThreshold),
                        segmentationDecoder("sdf", "distance", 0.5), segmentationDecoder("all", "bands", 0.5)};
    m.materializations = spec.before;
    AiMaterializationSpec instances;
    instances.decoder = spec.foreground;
    instances.options = spec.options;
    if (!spec.boundary.isEmpty())
        instances.options.insert(QStringLiteral("boundaryDecoderId"), spec.boundary);
    if (!spec.distance.isEmpty())
        instances.options.insert(QStringLiteral("distanceDecoderId"), spec.distance);
    m.materializations.append(instances);
    m.provenance.revision = QStringLiteral("r7");
    m.provenance.license = QStringLiteral("MIT"); // the manifest keeps provenance that has a source or licence
    AiModelPackage::create(path, m, true);
    return path;
}

// A foreground-only package: instances are the connected foreground regions.
inline SegmentationPackageSpec foregroundOnlySegmentation()
{
    SegmentationPackageSpec spec;
    spec.boundary.clear();
    spec.distance.clear();
    return spec;
}

} // namespace Vantrel::AI::Testing
