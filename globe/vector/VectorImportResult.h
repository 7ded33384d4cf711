#pragma once

// The value every globe vector operation passes around: an import, a page of
// one, or a view assembled from cell pages, with the estimate of the memory
// it keeps resident.

#include "globe/vector/GeographicDensityGrid.h"
#include "globe/vector/GlobeRenderMesh.h"
#include "globe/vector/GlobeRenderVertex.h"
#include "globe/tiles/SurfaceCamera.h"
#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorPolygon.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

using VectorRenderMesh = GlobeRenderMesh<GlobeRenderVertex<GlobeVectorVertexTag>, Vec3>;

// The open source of a streamed layer and the position of a paged query.
class VectorSourceSession;
class VectorQueryCursor;

struct VANTREL_GLOBE_EXPORT VectorImportResult {
    VectorImportResult();
    VectorImportResult(const VectorImportResult& other);
    VectorImportResult(VectorImportResult&& other) noexcept;
    VectorImportResult& operator=(const VectorImportResult& other);
    VectorImportResult& operator=(VectorImportResult&& other) noexcept;
    ~VectorImportResult();

    QString path;
    QString name;
    QString error;
    // GDAL's message when reading the source failed part way (a damaged
    // file): the result holds what was read before.
    QString readError;
    QStringList layerNames;
    QString sourceKey;
    QStringList cellKeys;
    QString currentCellKey;
    QStringList completedCellKeys;
    std::vector<int> layerIndexes;
    bool coordinateSystemRequired = false;
    bool sourceOnly = false;
    bool budgetExceeded = false;
    bool overview = false;
    std::shared_ptr<GeographicDensityGrid> densityGrid;
    int pageOffset = 0;
    int nextOffset = 0;
    int totalRecords = 0; // -1 while unknown
    bool hasMore = false;
    int simplifiedRecords = 0;
    double renderToleranceMetres = 0.0;
    int epsgCode = 0;
    std::shared_ptr<VectorSourceSession> session;
    std::shared_ptr<VectorQueryCursor> cursor;
    int recordCount = 0;
    int recordsWithoutExtent = 0;
    // Of those, the records a failed read left out: the read error's, not
    // records without a geometry.
    int recordsUnread = 0;
    // Features of the source that have no record: read without a present,
    // non-empty geometry (a CSV row whose coordinates are not numbers).
    int recordsWithoutGeometry = 0;
    int featureCount = 0;
    QJsonObject settings;
    bool spatialIndexReady = false;
    QMap<QString, QVariantMap> attributes; // by decimal record id
    bool allAttributes = true;
    QStringList attributeFields;
    std::shared_ptr<VectorRenderMesh> mesh; // its identity is what style commits remember
    std::shared_ptr<VectorRenderMesh> baseMesh;
    std::vector<VectorPolygon> polygons;
    std::vector<VectorPolygon> lodPolygons;
    QJsonObject style;
    bool cellView = false;
    bool snapshotGeometry = false;
    bool metadataDeferred = false;
    std::vector<std::shared_ptr<VectorImportResult>> cellSnapshots;
    bool presentationPending = false;
    std::shared_ptr<VectorRenderMesh> labelMesh;
    SurfaceCamera camera;
};

// Labels a presentation may still add.
struct VectorLabelBudget {
    std::uint64_t maxLabels = 1000;
    std::uint64_t maxLabelVertices = 1000000;
};

// Resident bytes of a result: its meshes, vertex blocks and ring storage are
// each counted once however often they are shared within it.
VANTREL_GLOBE_EXPORT std::uint64_t vectorImportResultBytes(const VectorImportResult& result);
// The same with the attribute rows' share already known (`vectorAttributeBytes`).
VANTREL_GLOBE_EXPORT std::uint64_t vectorImportResultBytes(const VectorImportResult& result, std::uint64_t attributeBytes);
// The attribute rows' share of the estimate.
VANTREL_GLOBE_EXPORT std::uint64_t vectorAttributeBytes(const QMap<QString, QVariantMap>& attributes);
// The mesh's own bookkeeping, without its vertex blocks.
VANTREL_GLOBE_EXPORT std::uint64_t renderMeshBytes(const VectorRenderMesh& mesh);
VANTREL_GLOBE_EXPORT std::uint64_t polygonBytes(const VectorImportResult& result);

} // namespace Vantrel3D::GlobeRuntime
