// In-memory vector layers built from the host's coordinate arrays.
#include "viewer/interop/InteropResults.h"
#include "viewer/interop/LayerStyleJson.h"
#include "viewer/interop/TopologyInputs.h"
#include "viewer/interop/TopologyOperations.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Core::Shapes::GisShapeType;

namespace {

const GisExtent worldExtent(-180.0, -90.0, 180.0, 90.0);

// Point, polyline, polygon, multipoint and their Z forms.
constexpr std::array<int, 8> emptyLayerShapeTypes{1, 3, 5, 8, 11, 13, 15, 18};

int addEmptyLayer(GisViewer& viewer, const QString& name, int shapeType, const wchar_t* styleJson)
{
    std::unique_ptr<GisLayerVector> layer =
        GisLayerVector::createInMemory(name, static_cast<GisShapeType>(shapeType), worldExtent);
    layer->style() = styleFromJsonText(styleJson);
    return addOwnedLayer(&viewer, std::move(layer));
}

// An array of exactly `count` elements, or nothing.
std::optional<QJsonArray> attributeArray(const wchar_t* attributesJson, int count)
{
    std::optional<QJsonArray> elements = jsonArrayFromText(hostText(attributesJson));
    if (!elements || elements->size() != count)
        return std::nullopt;
    return elements;
}

} // namespace

extern "C" {

int VantrelViewer_AddPointLayer(void* viewer, const wchar_t* layerName, const double* xy, int count,
                                const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        const QString name = layerNameOrDefault(layerName, "Points");
        if (count > 0)
            return target.addPointLayer(name, readPointList(xy, count), styleFromJsonText(styleJson), nullptr);
        return addEmptyLayer(target, name, static_cast<int>(GisShapeType::Point), styleJson);
    });
}

int VantrelViewer_AddAttributedPointLayer(void* viewer, const wchar_t* layerName, const double* xy, int count,
                                          const wchar_t* attributesJson, const wchar_t* styleJson, int epsgCode)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        if (!xy || count < 1)
            return -1;
        const std::optional<QJsonArray> attributes = attributeArray(attributesJson, count);
        if (!attributes)
            return -1;
        auto coordinateSystem = CoordinateSystemFactory::fromEpsg(epsgCode);
        if (!coordinateSystem)
            return -1;
        auto layer = std::make_unique<GisLayerVector>(QString());
        layer->setName(layerNameOrDefault(layerName, "Points"));
        layer->setCoordinateSystem(std::move(coordinateSystem));
        layer->style() = styleFromJsonText(styleJson);
        const QList<GisShapePoint> points = readPointList(xy, count);
        for (int i = 0; i < count; ++i) {
            const QJsonValue element = attributes->at(i);
            // Refused as an overlay point is: a point that cannot be drawn is no point.
            if (!element.isObject() || !isFinitePoint(points.at(i).x(), points.at(i).y()))
                return -1;
            auto point = std::make_unique<GisShapePoint>(points.at(i).x(), points.at(i).y());
            // Qt's own conversion: whole numbers stay 64-bit integers here.
            const QVariantMap values = element.toObject().toVariantMap();
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                point->attributes().insert(it.key(), it.value());
            if (!layer->addShape(std::move(point)))
                return -1;
        }
        layer->open();
        return addOwnedLayer(&target, std::move(layer));
    });
}

int VantrelViewer_AddPolylineLayer(void* viewer, const wchar_t* layerName, const double* xy, const int* counts,
                                   int partCount, const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        return target.addPolylineLayer(layerNameOrDefault(layerName, "Polylines"),
                                       readPartList(xy, counts, partCount), styleFromJsonText(styleJson), nullptr);
    });
}

int VantrelViewer_AddPolygonLayer(void* viewer, const wchar_t* layerName, const double* xy, const int* counts,
                                  int partCount, const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        return target.addPolygonLayer(layerNameOrDefault(layerName, "Polygons"), readPartList(xy, counts, partCount),
                                      styleFromJsonText(styleJson), nullptr);
    });
}

int VantrelViewer_AddFixedPolylineLayer(void* viewer, const wchar_t* layerName, const double* xy, const int* counts,
                                        int partCount, int fixMode, const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        if (!xy || !counts || partCount < 1)
            return -1;
        const GisShapePolyline polyline = partsPolyline(xy, counts, partCount);
        if (polyline.parts().isEmpty())
            return -1;
        const std::unique_ptr<GisShape> repaired = repairPolyline(polyline, fixMode);
        const auto* fixed = dynamic_cast<const GisShapePolyline*>(repaired.get());
        if (!fixed || fixed->isEmpty())
            return -1;
        return target.addPolylineLayer(layerNameOrDefault(layerName, "Fixed Polyline"), fixed->parts(),
                                       styleFromJsonText(styleJson), nullptr);
    });
}

int VantrelViewer_AddEmptyVectorLayer(void* viewer, const wchar_t* layerName, int shapeType,
                                      const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        if (std::find(emptyLayerShapeTypes.begin(), emptyLayerShapeTypes.end(), shapeType)
            == emptyLayerShapeTypes.end())
            return -1;
        return addEmptyLayer(target, layerNameOrDefault(layerName, "Vector Layer"), shapeType, styleJson);
    });
}

} // extern "C"
