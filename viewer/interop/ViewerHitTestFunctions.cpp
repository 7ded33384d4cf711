// Hit tests answered as JSON, and the viewer's feature selection.
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerJsonConversions.h"

#include "core/foundation/shapes/GisShape.h"
#include "viewer/data/FeatureHitTestResult.h"
#include "viewer/widget/GisViewer.h"

#include <QByteArray>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Viewer::FeatureSources::FeatureHitTestResult;

namespace {

const QString emptyArray = QStringLiteral("[]");
const QString emptyObject = QStringLiteral("{}");

constexpr int DefaultPixels = 6;

int pixelsOrDefault(int pixels)
{
    return pixels < 1 ? DefaultPixels : pixels;
}

// Hands out the hits the viewer finds, or "[]" for a null handle or a failure.
template <typename Find>
int hitListAnswer(void* handle, wchar_t* buffer, int capacity, Find find) noexcept
{
    try {
        if (GisViewer* viewer = viewerFromHandle(handle))
            return handOutText(hitListJson(find(*viewer)), buffer, capacity, emptyArray);
    } catch (...) {
    }
    return handOutText(emptyArray, buffer, capacity, emptyArray);
}

int clampToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// The rectangle between two corner pixels, both inside, whichever comes first.
QRect cornerRect(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

enum class SelectionChange { Set, Add, Toggle };

bool changeSelectionAt(void* handle, double sx, double sy, int pixels, SelectionChange change) noexcept
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer)
        return false;
    try {
        const FeatureHitTestResult hit = viewer->hitTestTopFeatureAt(QPointF(sx, sy), pixelsOrDefault(pixels));
        if (!hit.isValid())
            return false;
        switch (change) {
        case SelectionChange::Set:
            viewer->setSelectedFeature(hit);
            break;
        case SelectionChange::Add:
            viewer->addSelectedFeature(hit);
            break;
        case SelectionChange::Toggle:
            viewer->toggleSelectedFeature(hit);
            break;
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

extern "C" {

int VantrelViewer_HitTestFeaturesJson(void* viewer, double x, double y, double tolerance, wchar_t* buffer,
                                      int capacity)
{
    return hitListAnswer(viewer, buffer, capacity,
                         [&](GisViewer& target) { return target.hitTestFeatures(GisShapePoint(x, y), tolerance); });
}

int VantrelViewer_HitTestFeaturesAtJson(void* viewer, double sx, double sy, int pixels, wchar_t* buffer,
                                        int capacity)
{
    return hitListAnswer(viewer, buffer, capacity, [&](GisViewer& target) {
        return target.hitTestFeaturesAt(QPointF(sx, sy), pixelsOrDefault(pixels));
    });
}

int VantrelViewer_HitTestTopFeatureAtJson(void* viewer, double sx, double sy, int pixels, wchar_t* buffer,
                                          int capacity)
{
    try {
        if (GisViewer* target = viewerFromHandle(viewer)) {
            const FeatureHitTestResult hit = target->hitTestTopFeatureAt(QPointF(sx, sy), pixelsOrDefault(pixels));
            QByteArray text;
            appendHitJson(text, hit);
            return handOutText(text, buffer, capacity, emptyObject);
        }
    } catch (...) {
    }
    return handOutText(emptyObject, buffer, capacity, emptyObject);
}

int VantrelViewer_HitTestFeaturesInExtentJson(void* viewer, double x1, double y1, double x2, double y2,
                                              wchar_t* buffer, int capacity)
{
    return hitListAnswer(viewer, buffer, capacity, [&](GisViewer& target) {
        return target.hitTestFeaturesInExtent(GisExtent(x1, y1, x2, y2));
    });
}

int VantrelViewer_HitTestFeatureCountInExtent(void* viewer, double x1, double y1, double x2, double y2)
{
    try {
        GisViewer* target = viewerFromHandle(viewer);
        return target ? static_cast<int>(target->hitTestFeaturesInExtent(GisExtent(x1, y1, x2, y2)).size()) : 0;
    } catch (...) {
        return 0;
    }
}

int VantrelViewer_HitTestFeaturesInScreenRectJson(void* viewer, int x1, int y1, int x2, int y2, wchar_t* buffer,
                                                  int capacity)
{
    return hitListAnswer(viewer, buffer, capacity, [&](GisViewer& target) {
        return target.hitTestFeaturesInScreenRect(cornerRect(x1, y1, x2, y2));
    });
}

bool VantrelViewer_SelectTopFeatureAt(void* viewer, double sx, double sy, int pixels)
{
    return changeSelectionAt(viewer, sx, sy, pixels, SelectionChange::Set);
}

bool VantrelViewer_AddTopFeatureToSelectionAt(void* viewer, double sx, double sy, int pixels)
{
    return changeSelectionAt(viewer, sx, sy, pixels, SelectionChange::Add);
}

bool VantrelViewer_ToggleTopFeatureSelectionAt(void* viewer, double sx, double sy, int pixels)
{
    return changeSelectionAt(viewer, sx, sy, pixels, SelectionChange::Toggle);
}

bool VantrelViewer_SelectFeatureHit(void* viewer, double x, double y, double tolerance, int layerIndex, int shapeId,
                                    int featureId)
{
    GisViewer* target = viewerFromHandle(viewer);
    if (!target)
        return false;
    try {
        for (const FeatureHitTestResult& hit : target->hitTestFeatures(GisShapePoint(x, y), tolerance)) {
            const int hitShapeId = hit.shape ? hit.shape->id() : -1;
            if (hit.layerIndex == layerIndex && hitShapeId == shapeId && hit.featureId == featureId) {
                target->setSelectedFeature(hit);
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

int VantrelViewer_SelectFeaturesInScreenRect(void* viewer, int x, int y, int width, int height, int mode)
{
    GisViewer* target = viewerFromHandle(viewer);
    if (!target || width <= 0 || height <= 0)
        return 0;
    try {
        // Right and bottom in 64 bits: a rectangle reaching past the int range
        // is clipped to it instead of wrapping round.
        const QRect rect(QPoint(x, y), QPoint(clampToInt(std::int64_t(x) + width - 1),
                                              clampToInt(std::int64_t(y) + height - 1)));
        const QList<FeatureHitTestResult> hits = target->hitTestFeaturesInScreenRect(rect);
        if (mode == 0)
            target->clearSelectedFeatures();
        for (const FeatureHitTestResult& hit : hits) {
            if (mode == 2)
                target->toggleSelectedFeature(hit);
            else
                target->addSelectedFeature(hit);
        }
        return target->selectedFeatureCount();
    } catch (...) {
        return 0;
    }
}

void VantrelViewer_ClearSelectedFeatures(void* viewer)
{
    try {
        if (GisViewer* target = viewerFromHandle(viewer))
            target->clearSelectedFeatures();
    } catch (...) {
    }
}

int VantrelViewer_GetSelectedFeatureCount(void* viewer)
{
    GisViewer* target = viewerFromHandle(viewer);
    return target ? target->selectedFeatureCount() : 0;
}

int VantrelViewer_GetSelectedFeaturesJson(void* viewer, wchar_t* buffer, int capacity)
{
    return hitListAnswer(viewer, buffer, capacity, [](GisViewer& target) { return target.selectedFeatures(); });
}

bool VantrelViewer_ZoomToSelectedFeatures(void* viewer)
{
    try {
        GisViewer* target = viewerFromHandle(viewer);
        return target && target->zoomToSelectedFeatures();
    } catch (...) {
        return false;
    }
}

} // extern "C"
