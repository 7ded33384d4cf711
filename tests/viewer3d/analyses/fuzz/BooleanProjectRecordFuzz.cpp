#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/analyses/BooleanProjectRecord.h"
#include "viewer3d/geometry/SceneReference.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

// Restores arbitrary JSON objects as Boolean project records of one fixed
// scene (the seeds are records saved for it). A refusal is std::runtime_error
// or std::invalid_argument; anything else escaping is a fault, and a restored
// record must hold what the checks promise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto reference =
        std::make_shared<const Vantrel3D::SceneReference>(Vantrel3D::Geodetic {9.0, 50.0, 100.0});
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes);
    if (!document.isObject())
        return 0;
    Vantrel3D::RestoredBoolean restored;
    try {
        restored = Vantrel3D::restoreBooleanProject(document.object(), QStringLiteral("scene-1"), reference, {});
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const auto& layer = restored.layer;
    if (!layer || layer->reference != reference || layer->id.isEmpty() || layer->id.size() > 256
        || layer->faces.size() != layer->result.geometry.triangles.size()
        || (!layer->result.empty && !restored.renderModel))
        std::abort();
    for (const auto& face : layer->faces) {
        if (face.first > 10000000 || face.second > 10000000)
            std::abort();
    }
    return 0;
}
