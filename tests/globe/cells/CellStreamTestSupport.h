#pragma once

// A small point GeoPackage over a block of base cells, an event-loop wait
// and a recorder of a cell stream's callbacks.

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include "support/EventWait.h"

#include <gdal.h>
#include <ogr_api.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace CellStreamTestSupport {

using Vantrel3D::GlobeRuntime::GeographicQueryCell;
using Vantrel3D::GlobeRuntime::VectorCellStream;

// Runs the event loop until `done` (or until `timeoutMs` passed, when given).
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = Vantrel::Support::noTimeLimit)
{
    return Vantrel::Support::waitInEventLoop(done, timeoutMs, 2);
}

// Base cell (x, y) of the 0.01 degree grid.
inline QString baseKey(int x, int y)
{
    return Vantrel3D::GlobeRuntime::vectorCellKey(GeographicQueryCell{x, y, 0, 0});
}

// Columns 19000..19003 and rows 13500..13501 (10.00..10.04 E, 45.00..45.02 N):
// `perCell` points inside every cell, none on a cell edge.
constexpr int firstColumn = 19000;
constexpr int firstRow = 13500;
constexpr int columns = 4;
constexpr int rows = 2;

inline bool writePointBlock(const QString& path, int perCell)
{
    using namespace Vantrel::Formats::Tests;
    QList<FixtureFeature> features;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            for (int i = 0; i < perCell; ++i) {
                const double lon = 10.0 + column * 0.01 + 0.001 + 0.008 * (i % 97) / 97.0;
                const double lat = 45.0 + row * 0.01 + 0.001 + 0.008 * (i / 97 % 97) / 97.0;
                features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(lon, 0, 'f', 7).arg(lat, 0, 'f', 7), {}});
            }
        }
    }
    return createDataset(path, QStringLiteral("GPKG"),
        {FixtureLayer{QStringLiteral("points"), wkbPoint, 4326, {}, features, {}}});
}

// FIDs OGR's rectangle filter finds in the cells, in decimal.
inline std::set<QString> ogrCellIds(GDALDatasetH dataset, int layerIndex, const QList<QString>& cells)
{
    std::set<QString> ids;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, layerIndex);
    for (const QString& key : cells) {
        const auto box = Vantrel3D::GlobeRuntime::queryCellBounds(*Vantrel3D::GlobeRuntime::parseVectorCellKey(key));
        OGR_L_SetSpatialFilterRect(layer, box.west, box.south, box.east, box.north);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            ids.insert(QString::number(OGR_F_GetFID(feature)));
            OGR_F_Destroy(feature);
        }
    }
    OGR_L_SetSpatialFilter(layer, nullptr);
    return ids;
}

// Every callback of a stream, in order.
struct Recorder {
    struct Event {
        char kind; // 'c' cell, 'p' page, 'f' finished, 'r' refined
        std::uint64_t generation;
        QString text;
        QList<QString> cells;
    };

    void attach(VectorCellStream& stream)
    {
        stream.cellLoaded = [this](std::uint64_t g, const QString& key) { events.push_back({'c', g, key, {}}); };
        stream.pageLoaded = [this](std::uint64_t g, const QString& key) { events.push_back({'p', g, key, {}}); };
        stream.loadFinished = [this](std::uint64_t g, const QString& message) {
            events.push_back({'f', g, message, {}});
        };
        stream.planRefined = [this](std::uint64_t g, const QList<QString>& cells) {
            events.push_back({'r', g, {}, cells});
        };
    }

    int count(char kind) const
    {
        int n = 0;
        for (const Event& event : events) {
            n += event.kind == kind ? 1 : 0;
        }
        return n;
    }

    // The message of the first finish, or nothing.
    std::optional<QString> finished() const
    {
        for (const Event& event : events) {
            if (event.kind == 'f') {
                return event.text;
            }
        }
        return std::nullopt;
    }

    std::vector<Event> events;
};

} // namespace CellStreamTestSupport
