#include "analysis/ai/AiDetectionLayerMaterializer.h"

#include "ai/vision/AiDetectionGeoreferencer.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisAttributeDefinition.h"

#include <exception>
#include <stdexcept>

namespace Vantrel::Analysis {

using AI::AiGeoreferencedDetection;
using Core::Layers::GisLayerVector;
using Core::Layers::Defs::GisAttributeDefinition;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapeType;

namespace {

constexpr int TextType = 0;
constexpr int IntegerType = 1;
constexpr int RealType = 2;

struct DetectionField {
    const char* name;
    int type;
};

constexpr DetectionField DetectionFields[] = {
    {"class_id", IntegerType},    {"label", TextType},          {"score", RealType},
    {"pixel_min_x", RealType},    {"pixel_min_y", RealType},    {"pixel_max_x", RealType},
    {"pixel_max_y", RealType},
};

std::unique_ptr<GisShapePolygon> footprint(const AiGeoreferencedDetection& detection)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    GisShapePolygon::Ring ring;
    ring.reserve(5);
    for (const AI::AiGeoPoint& corner : detection.footprint)
        ring.append(GisShapePoint(corner.x, corner.y));
    if (!ring.isEmpty())
        ring.append(ring.first()); // the georeferencer's ring is open
    polygon->parts().append(std::move(ring));

    QHash<QString, QVariant>& attributes = polygon->attributes();
    attributes.reserve(7);
    attributes.insert(QStringLiteral("class_id"), detection.classIndex);
    attributes.insert(QStringLiteral("label"), detection.label);
    attributes.insert(QStringLiteral("score"), detection.score);
    attributes.insert(QStringLiteral("pixel_min_x"), detection.minimumX);
    attributes.insert(QStringLiteral("pixel_min_y"), detection.minimumY);
    attributes.insert(QStringLiteral("pixel_max_x"), detection.maximumX);
    attributes.insert(QStringLiteral("pixel_max_y"), detection.maximumY);
    return polygon;
}

} // namespace

AiDetectionLayerResult AiDetectionLayerMaterializer::materialize(const AiDetectionLayerRequest& request)
{
    if (request.layerName.trimmed().isEmpty())
        throw std::invalid_argument("Detection layer name is required.");
    const QList<AiGeoreferencedDetection> placed =
        AI::AiDetectionGeoreferencer::transform(request.detections, request.geoTransform);

    AiDetectionLayerResult result;
    result.skippedCount = static_cast<std::int32_t>(request.detections.size() - placed.size());
    if (result.skippedCount > 0)
        result.warnings.append(QStringLiteral("%1 invalid detection(s) were skipped.").arg(result.skippedCount));

    result.layer = GisLayerVector::createInMemory(request.layerName, GisShapeType::Polygon, GisExtent::empty());
    for (const DetectionField& field : DetectionFields)
        result.layer->addAttributeDefinition(GisAttributeDefinition{QString::fromLatin1(field.name), field.type, 0, 0});

    if (!request.coordinateSystem.trimmed().isEmpty()) {
        try {
            // Text the factory does not know gives no system, assigned as it is.
            result.layer->setCoordinateSystem(
                Core::CoordinateSystems::CoordinateSystemFactory::fromUserInput(request.coordinateSystem));
        } catch (const std::exception& error) {
            result.warnings.append(
                QStringLiteral("Coordinate system could not be assigned: %1").arg(QString::fromUtf8(error.what())));
        }
    }

    for (const AiGeoreferencedDetection& detection : placed) {
        if (result.layer->addShape(footprint(detection))) {
            ++result.featureCount;
        } else {
            ++result.skippedCount;
            result.warnings.append(QStringLiteral("A detection footprint could not be added to the layer."));
        }
    }

    result.layer->setUseSpatialIndex(request.buildSpatialIndex);
    if (request.buildSpatialIndex && result.layer->count() > 0)
        result.layer->buildSpatialIndex();
    return result;
}

} // namespace Vantrel::Analysis
