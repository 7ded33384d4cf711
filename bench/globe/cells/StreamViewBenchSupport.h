#pragma once

// The view the cell benchmarks load from the million-point GeoPackage: the
// base cells of a box around its first record, as wide as 100 cells allow.

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"

#include "GlobeVectorFixtures.h"
#include "OgrPlainRows.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace CellBenchSupport {

struct StreamView {
    QString path;
    QList<QString> cells;
};

// Writes the fixture on first use; no cells when it cannot be read.
inline StreamView firstRecordView()
{
    using namespace Vantrel3D::GlobeRuntime;
    StreamView made;
    GDALAllRegister();
    QString error;
    made.path = GlobeVectorFixtures::largeGeoPackage(&error);
    if (made.path.isEmpty()) {
        std::fprintf(stderr, "no fixture: %s\n", error.toUtf8().constData());
        return made;
    }
    GDALDatasetH dataset = GDALOpenEx(made.path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset) {
        return made;
    }
    OGRLayerH layer = GDALDatasetGetLayer(dataset, GlobeVectorFixtures::pointsLayer);
    OGR_L_ResetReading(layer);
    if (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH point = OGR_F_GetGeometryRef(feature);
        const double lon = OGR_G_GetX(point, 0);
        const double lat = OGR_G_GetY(point, 0);
        made.cells = queryCellKeys(QJsonArray{lon - 0.045, lat - 0.045, lon + 0.045, lat + 0.045});
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return made;
}

// Loads the view's cells into `stream` on the event loop; false, with a
// message, when the load fails.
inline bool loadStreamView(Vantrel3D::GlobeRuntime::VectorCellStream& stream, const StreamView& view)
{
    using namespace Vantrel3D::GlobeRuntime;
    std::optional<QString> finished;
    QEventLoop loop;
    stream.loadFinished = [&](std::uint64_t, const QString& message) {
        finished = message;
        loop.quit();
    };
    stream.setView(view.path, GlobeVectorFixtures::pointsLayer, QString(), QJsonObject{}, view.cells,
        stream.sourceSession());
    if (!finished) {
        loop.exec();
    }
    stream.loadFinished = nullptr;
    if (!finished->isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", finished->toUtf8().constData());
        return false;
    }
    return true;
}

// The OGR peer of a cell read: the points a rectangle filter finds in the
// cell, each transformed with `transform`; their number. With `rows`, every
// record's fields are also kept, as a stream's pages keep them.
inline std::int64_t ogrReadCell(OGRLayerH layer, const QString& key, OGRCoordinateTransformationH transform,
    QMap<QString, QVariantMap>* rows = nullptr)
{
    using namespace Vantrel3D::GlobeRuntime;
    const GeoBox box = queryCellBounds(*parseVectorCellKey(key));
    OGR_L_SetSpatialFilterRect(layer, box.west, box.south, box.east, box.north);
    OGR_L_ResetReading(layer);
    std::int64_t points = 0;
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        double x = OGR_G_GetX(geometry, 0);
        double y = OGR_G_GetY(geometry, 0);
        double z = 0.0;
        OCTTransform(transform, 1, &x, &y, &z);
        benchmark::DoNotOptimize(x + y + z);
        if (rows != nullptr) {
            GlobeVectorFixtures::keepPlainOgrRow(feature, *rows);
        }
        ++points;
        OGR_F_Destroy(feature);
    }
    return points;
}

} // namespace CellBenchSupport
