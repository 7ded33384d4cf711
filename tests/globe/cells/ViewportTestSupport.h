#pragma once

// A streamed layer registered over the million-point GeoPackage, the
// overview query of a small region of it (a few thousand points, so that
// 256-record pages end quickly) and OGR's count of that region.

#include "globe/cells/VectorLayerState.h"
#include "globe/cells/VectorSourceLayerPreparation.h"
#include "globe/cells/VectorViewportJob.h"
#include "globe/vector/VectorImport.h"

#include "GlobeVectorFixtures.h"
#include "LargePointsTestSupport.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace ViewportTestSupport {

using namespace Vantrel3D::GlobeRuntime;

// Registered without geometry, as a host streams it; fails the calling test
// when the source cannot be registered.
inline VectorLayerState registeredLayer(const QString& path)
{
    const std::atomic<bool> cancel{false};
    VectorImportResult registered = importVector(path, GlobeVectorFixtures::pointsLayer, QString(), cancel,
        QJsonObject{{QStringLiteral("autoViewport"), true}}, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(registered.sourceOnly) << registered.error.toStdString();
    std::optional<VectorLayerState> state = prepareVectorSourceLayer(
        std::move(registered), GlobeVectorFixtures::pointsLayer, QString(), QColor(0x33, 0x66, 0x99));
    EXPECT_TRUE(state);
    if (!state) {
        return VectorLayerState{};
    }
    state->layerId = QStringLiteral("points");
    return std::move(*state);
}

// A box of `half` degrees around the point.
inline QJsonArray regionAround(const CellStreamTestSupport::LargePoints& points, double half)
{
    return QJsonArray{points.lon - half, points.lat - half, points.lon + half, points.lat + half};
}

// A density overview query over `bounds`, as planning builds it.
inline QJsonObject overviewQuery(const QJsonObject& settings, const QJsonArray& bounds, int pageOffset)
{
    QJsonObject query = settings;
    query.insert(QStringLiteral("sourceOnly"), false);
    query.insert(QStringLiteral("overview"), true);
    query.insert(QStringLiteral("renderToleranceMetres"), 128.0);
    query.insert(QStringLiteral("boundsWgs84"), true);
    query.insert(QStringLiteral("overviewBounds"), bounds);
    query.insert(QStringLiteral("pageSize"), 256);
    query.insert(QStringLiteral("pageOffset"), pageOffset);
    query.insert(QStringLiteral("densityOverview"), true);
    query.insert(QStringLiteral("attributeFields"), QJsonArray{});
    return query;
}

// Points OGR's rectangle filter finds in the box.
inline qint64 ogrCount(GDALDatasetH dataset, const QJsonArray& bounds)
{
    OGRLayerH layer = GDALDatasetGetLayer(dataset, GlobeVectorFixtures::pointsLayer);
    OGR_L_SetSpatialFilterRect(layer, bounds[0].toDouble(), bounds[1].toDouble(), bounds[2].toDouble(),
        bounds[3].toDouble());
    const qint64 count = OGR_L_GetFeatureCount(layer, TRUE);
    OGR_L_SetSpatialFilter(layer, nullptr);
    return count;
}

// The job's input for a query of the layer's source.
inline VectorViewportJob::Input jobInput(const VectorLayerState& layer, const QString& viewKey, QJsonObject query)
{
    VectorViewportJob::Input input;
    input.path = layer.result.path;
    input.viewKey = viewKey;
    input.layerIndex = GlobeVectorFixtures::pointsLayer;
    input.settings = std::move(query);
    input.session = layer.result.session;
    return input;
}

} // namespace ViewportTestSupport
