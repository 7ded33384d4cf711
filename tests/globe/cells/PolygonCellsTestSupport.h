#pragma once

// The 200,000 polygons of the large GeoPackage streamed over base cells
// around its first polygon, layer states over such a stream, and a host's
// restyle of them run on Qt's global pool.

#include "globe/cells/PoolJobHandOver.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorCellView.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/cells/VectorStyleCommit.h"
#include "globe/vector/VectorPresentation.h"

#include "CellStreamTestSupport.h"

#include "GlobeVectorFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace PolygonCellsTestSupport {

using namespace Vantrel3D::GlobeRuntime;
using CellStreamTestSupport::waitFor;

struct Polygons {
    QString path;
    GDALDatasetH dataset = nullptr;
    double lon = 0.0; // the first polygon's first vertex
    double lat = 0.0;

    // Base cells within `margin` degrees of that vertex.
    QList<QString> cellsAround(double margin) const
    {
        return queryCellKeys(QJsonArray{lon - margin, lat - margin, lon + margin, lat + margin});
    }
};

// Fails the calling test when the fixture cannot be made or read.
inline void openPolygons(Polygons& out)
{
    GDALAllRegister();
    QString error;
    out.path = GlobeVectorFixtures::largeGeoPackage(&error);
    ASSERT_FALSE(out.path.isEmpty()) << error.toStdString();
    out.dataset = GDALOpenEx(out.path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(out.dataset, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(out.dataset, GlobeVectorFixtures::polygonsLayer);
    OGR_L_ResetReading(layer);
    OGRFeatureH feature = OGR_L_GetNextFeature(layer);
    ASSERT_NE(feature, nullptr);
    OGRGeometryH ring = OGR_G_GetGeometryRef(OGR_F_GetGeometryRef(feature), 0);
    out.lon = OGR_G_GetX(ring, 0);
    out.lat = OGR_G_GetY(ring, 0);
    OGR_F_Destroy(feature);
}

// Starts a view of the polygons over `cells`; true once it loaded cleanly.
inline bool loadCells(VectorCellStream& stream, const QString& path, const QList<QString>& cells)
{
    std::optional<QString> finished;
    stream.loadFinished = [&finished](std::uint64_t, const QString& message) { finished = message; };
    stream.setView(path, GlobeVectorFixtures::polygonsLayer, QString(), QJsonObject{}, cells, nullptr);
    const bool done = waitFor([&finished] { return finished.has_value(); }, 240000);
    stream.loadFinished = nullptr;
    EXPECT_TRUE(done);
    EXPECT_EQ(finished.value_or(QStringLiteral("timeout")), QString());
    return done && finished == QString();
}

// A streamed layer over the stream's cells that has shown nothing yet.
inline VectorLayerState streamedLayer(const std::shared_ptr<VectorCellStream>& stream, const QList<QString>& cells)
{
    VectorLayerState layer;
    layer.layerId = QStringLiteral("polygons");
    layer.viewportStreaming = true;
    layer.result.sourceKey = stream->residency().sourceKey;
    layer.result.session = stream->sourceSession();
    layer.result.mesh = std::make_shared<VectorRenderMesh>();
    layer.cellStream = stream;
    layer.cellViewKeys = cells;
    return layer;
}

inline QString colourStyleText(const char* colour)
{
    return QStringLiteral("{\"baseColor\":\"%1\"}").arg(QString::fromLatin1(colour));
}

// What a host's worker hands back for a commit.
struct Restyle {
    VectorImportResult result;
    VectorPreparedStyle prepared;
};

// The view of the input's cells presented in `style`, and its cell meshes:
// what a host prepares off its GUI thread.
inline Restyle restyleCells(VectorCellPresentationJob::Input input, const QString& style, const std::atomic<bool>& cancel)
{
    Restyle out;
    VectorImportResult view;
    QString error;
    if (!buildVectorCellView(input.residency, input.cells, input.source, view, error, 134217728, false)
        || !applyVectorPresentation(view, QJsonDocument::fromJson(style.toUtf8()).object(), error, &cancel,
            VectorLabelBudget{}, VectorPresentationMode::StyleOnly, false)) {
        out.result.error = error;
        return out;
    }
    // The cells' own features, which the draw cache checks its ownership against.
    view.featureCount = view.recordCount;
    input.source = view;
    out.prepared = prepareVectorCellStyle(std::move(input), cancel);
    out.result = std::move(view);
    return out;
}

// The presentation input of the layer's current cells.
inline VectorCellPresentationJob::Input restyleInput(const VectorLayerState& layer)
{
    VectorCellPresentationJob::Input input;
    input.residency = layer.cellStream->residency();
    input.drawCache = layer.drawCache;
    input.source = layer.result;
    input.cells = layer.cellViewKeys;
    input.layerId = layer.layerId;
    return input;
}

// One restyle on Qt's global pool. The job's address is the hand-over token.
class PooledRestyle {
public:
    PooledRestyle(VectorCellPresentationJob::Input input, QString style)
        : m_input(std::move(input))
        , m_style(std::move(style))
    {
        poolJobReleased(this);
        QThreadPool::globalInstance()->start([this] {
            poolJobAcquired(this);
            m_out = restyleCells(std::move(m_input), m_style, m_cancel);
            poolJobReleased(this);
            m_done.store(true, std::memory_order_release);
        });
    }
    PooledRestyle(const PooledRestyle&) = delete;
    PooledRestyle& operator=(const PooledRestyle&) = delete;
    ~PooledRestyle()
    {
        m_cancel = true;
        while (!finished()) {
            QThread::yieldCurrentThread();
        }
    }

    bool finished() const { return m_done.load(std::memory_order_acquire); }

    // The result, once finished.
    Restyle take()
    {
        poolJobAcquired(this);
        return std::move(m_out);
    }

private:
    VectorCellPresentationJob::Input m_input;
    QString m_style;
    std::atomic<bool> m_cancel{false};
    Restyle m_out;
    std::atomic<bool> m_done{false};
};

} // namespace PolygonCellsTestSupport
