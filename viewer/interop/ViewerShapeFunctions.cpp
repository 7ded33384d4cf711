// Overlay shapes and text labels drawn above the viewer's layers.
#include "viewer/interop/LayerStyleJson.h"
#include "viewer/interop/TextShapes.h"
#include "viewer/interop/TopologyInputs.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerJsonConversions.h"

#include "core/layers/layers/GisLayerStyle.h"
#include "viewer/widget/GisViewer.h"

#include <QJsonObject>

#include <cmath>
#include <memory>
#include <optional>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Layers::GisLayerStyle;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;

namespace {

// Hands a non-empty shape to the viewer; false (and nothing added) otherwise.
bool addShape(GisViewer& viewer, std::unique_ptr<GisShape> shape, const wchar_t* styleJson)
{
    if (!shape || shape->isEmpty())
        return false;
    viewer.addOwnedShape(std::move(shape), styleFromJsonText(styleJson));
    return true;
}

// The polygon with the attributes of the text; null when the text is neither
// blank nor a JSON object.
std::unique_ptr<GisShape> attributedPolygon(GisShapePolygon polygon, const wchar_t* attributesJson)
{
    bool ok = false;
    QHash<QString, QVariant> attributes = parseAttributesJson(attributesJson, &ok);
    if (!ok)
        return nullptr;
    auto shape = std::make_unique<GisShapePolygon>(std::move(polygon));
    shape->attributes() = std::move(attributes);
    return shape;
}

bool hasParts(const double* xy, const int* counts, int partCount)
{
    return xy && counts && partCount >= 1;
}

} // namespace

extern "C" {

bool VantrelViewer_AddPointShape(void* viewer, double x, double y, const wchar_t* styleJson)
{
    return readViewer(viewer, false, [&](GisViewer& target) {
        // A point that cannot be drawn is refused rather than reported as added.
        if (!isFinitePoint(x, y))
            return false;
        return addShape(target, std::make_unique<GisShapePoint>(x, y), styleJson);
    });
}

bool VantrelViewer_AddPolylineShape(void* viewer, const double* xy, int count, const wchar_t* styleJson)
{
    return readViewer(viewer, false, [&](GisViewer& target) {
        const auto polyline = linePolyline(xy, count, 2);
        return polyline && addShape(target, polyline->clone(), styleJson);
    });
}

bool VantrelViewer_AddPolygonShape(void* viewer, const double* xy, int count, const wchar_t* styleJson)
{
    return readViewer(viewer, false, [&](GisViewer& target) {
        const auto polygon = ringPolygon(xy, count, 3);
        return polygon && addShape(target, polygon->clone(), styleJson);
    });
}

bool VantrelViewer_AddPolygonShapeWithAttributes(void* viewer, const double* xy, int count,
                                                 const wchar_t* attributesJson, const wchar_t* styleJson)
{
    return readViewer(viewer, false, [&](GisViewer& target) {
        std::optional<GisShapePolygon> polygon = ringPolygon(xy, count, 3);
        return polygon && addShape(target, attributedPolygon(std::move(*polygon), attributesJson), styleJson);
    });
}

bool VantrelViewer_AddPolygonPartsShape(void* viewer, const double* xy, const int* counts, int partCount,
                                        const wchar_t* styleJson)
{
    return readViewer(viewer, false, [&](GisViewer& target) {
        return hasParts(xy, counts, partCount)
            && addShape(target, partsPolygon(xy, counts, partCount).clone(), styleJson);
    });
}

bool VantrelViewer_AddPolygonPartsShapeWithAttributes(void* viewer, const double* xy, const int* counts,
                                                      int partCount, const wchar_t* attributesJson,
                                                      const wchar_t* styleJson)
{
    return readViewer(viewer, false, [&](GisViewer& target) {
        return hasParts(xy, counts, partCount)
            && addShape(target, attributedPolygon(partsPolygon(xy, counts, partCount), attributesJson), styleJson);
    });
}

bool VantrelViewer_AddWktShape(void* viewer, const wchar_t* wkt)
{
    return readViewer(viewer, false, [&](GisViewer& target) {
        return wkt && target.addWktShape(hostText(wkt), GisLayerStyle());
    });
}

bool VantrelViewer_AddTextShape(void* viewer, double x, double y, const wchar_t* text, const wchar_t* optionsJson)
{
    return readViewer(viewer, false, [&](GisViewer& target) {
        if (!text || !isFinitePoint(x, y))
            return false;
        QJsonObject options;
        if (optionsJson) {
            const std::optional<QJsonObject> given = jsonObjectFromText(hostText(optionsJson));
            if (!given)
                return false;
            options = *given;
        }
        return addTextShape(&target, x, y, hostText(text), TextShapeOptions::fromJson(options))
            != nullptr;
    });
}

void VantrelViewer_ClearShapes(void* viewer)
{
    GisViewer* target = viewerFromHandle(viewer);
    if (!target)
        return;
    try {
        clearTextShapes(target);
        target->clearShapes();
    } catch (...) {
    }
}

} // extern "C"
