#include "globe/vector/VectorImportDrawing.h"

#include "globe/vector/BudgetAdmission.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/SourceRecordReadContext.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorImportPolygons.h"
#include "globe/vector/VectorPartCellKey.h"
#include "globe/vector/VectorRoadLod.h"
#include "globe/vector/VectorSourceRegistration.h"
#include "globe/vector/VectorVertexWriters.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"
#include "core/foundation/memory/HugePageAdvice.h"
#include "formats/gdal/common/CsvCoordinateColumns.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

using PartPointer = std::shared_ptr<const VectorSourcePart>;

// Consecutive parts of one record.
struct DrawingRun {
    std::size_t first = 0;
    std::size_t end = 0;
    QString cellKey;
    qlonglong record = 0;
};

void throwIfCancelled(const std::atomic<bool>& cancel)
{
    if (cancel.load()) {
        throw std::runtime_error("Operation cancelled.");
    }
}

Vec3 boxCentre(const QJsonArray& box)
{
    return unitVector((box.at(0).toDouble() + box.at(2).toDouble()) / 2.0,
        (box.at(1).toDouble() + box.at(3).toDouble()) / 2.0);
}

// Capsule segments along `points`, closed back to the first for a ring.
void drawLine(GreatCircleLineContext& line, std::span<const Vec3> points, bool closed)
{
    for (std::size_t k = 1; k < points.size(); ++k) {
        appendGreatCircleSegment(line, points[k - 1], points[k]);
    }
    if (closed && points.size() > 2) {
        appendGreatCircleSegment(line, points.back(), points.front());
    }
}

void drawRun(GreatCircleLineContext& line, const std::vector<PartPointer>& parts, const DrawingRun& run,
    const VectorPolygon* simplified, double renderTolerance, const std::atomic<bool>& cancel)
{
    if (simplified != nullptr) {
        for (const QList<Vec3>& ring : simplified->rings) {
            drawLine(line, std::span<const Vec3>(ring.constData(), static_cast<std::size_t>(ring.size())), true);
        }
        return;
    }
    for (std::size_t i = run.first; i < run.end; ++i) {
        const VectorSourcePart& part = *parts[i];
        if (part.point) {
            for (const Vec3& point : part.points) {
                throwIfCancelled(cancel);
                appendPointCorners(line.target, point);
            }
            continue;
        }
        if (!part.polygon && renderTolerance > 0.0) {
            const VectorRoadLodResult thinned
                = vectorRoadLod(part, renderTolerance, VectorSourceCacheBudget::sharedCpuRoot());
            if (!thinned.second.empty()) {
                drawLine(line, thinned.second, false);
                continue;
            }
        }
        drawLine(line, part.points, part.polygon);
    }
}

// The end of the parts of the record whose first part is `first`.
std::size_t runEnd(const std::vector<PartPointer>& parts, std::size_t first)
{
    std::size_t end = first + 1;
    while (end < parts.size() && parts[end]->key == parts[first]->key) {
        ++end;
    }
    return end;
}

// The run of parts [first, end).
DrawingRun runFrom(
    const std::vector<PartPointer>& parts, std::size_t first, std::size_t end, bool keyedByCell, bool viewport)
{
    // Only the viewport's order reads the record as a number.
    DrawingRun run{first, end, {}, viewport ? parts[first]->key.toLongLong() : 0};
    if (keyedByCell && !parts[first]->points.empty()) {
        run.cellKey = vectorPartCellKey(parts[first]->points.front());
    }
    return run;
}

std::size_t countRuns(const std::vector<PartPointer>& parts, const std::atomic<bool>& cancel)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < parts.size(); i = runEnd(parts, i)) {
        throwIfCancelled(cancel);
        ++count;
    }
    return count;
}

// The runs of a viewport import in cell order. Other imports draw their runs
// in part order as they go: a list of them cost a record's worth of fresh
// memory per record.
std::vector<DrawingRun> cellOrderedRuns(const std::vector<PartPointer>& parts, const std::atomic<bool>& cancel)
{
    std::vector<DrawingRun> runs;
    // A run per part at most, so that the list is not copied at every doubling.
    runs.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size();) {
        throwIfCancelled(cancel);
        runs.push_back(runFrom(parts, i, runEnd(parts, i), true, true));
        i = runs.back().end;
    }
    std::sort(runs.begin(), runs.end(), [](const DrawingRun& a, const DrawingRun& b) {
        return a.cellKey != b.cellKey ? a.cellKey < b.cellKey : a.record < b.record;
    });
    return runs;
}

} // namespace

std::vector<GeographicQueryCell> vectorRequestedSourceCells(const QJsonObject& settings)
{
    if (settings.contains(QStringLiteral("sourceCell"))) {
        const auto cell = parseVectorCellKey(settings.value(QStringLiteral("sourceCell")).toString());
        return cell ? std::vector<GeographicQueryCell>{*cell} : std::vector<GeographicQueryCell>{};
    }
    return baseQueryCells(settings.value(QStringLiteral("bounds")).toArray());
}

void buildVectorDrawing(SourceRecordReadContext& context, const QJsonObject& settings, bool sessionGiven)
{
    VectorImportResult& result = context.result;
    const std::atomic<bool>& cancel = context.cancel;
    reportProgress(context.progress, QStringLiteral("Preparing drawing geometry"), 0, 0);
    const bool viewport = !result.cellKeys.isEmpty();
    const bool overview = result.overview;
    const double renderTolerance
        = viewport || overview ? settings.value(QStringLiteral("renderToleranceMetres")).toDouble() : 0.0;
    result.renderToleranceMetres = renderTolerance;

    if (context.admittedCoordinates == 0) {
        if (sessionGiven || settings.contains(QStringLiteral("sourceCell"))
            || settings.contains(QStringLiteral("overviewBounds"))) {
            result.mesh = std::make_shared<VectorRenderMesh>();
            result.baseMesh = result.mesh;
            return;
        }
        // Nothing to draw because the file could not be read, or because no
        // point could be placed, says so.
        if (!result.readError.isEmpty()) {
            throw std::runtime_error(result.readError.toStdString());
        }
        if (!context.coordinateRefusal.isEmpty()) {
            throw std::runtime_error(context.coordinateRefusal.toStdString());
        }
        // A CSV file is told the column names its coordinates are read from.
        if (const QString columns = Vantrel::Formats::Common::Gdal::CsvCoordinateColumns::missingFor(result.path);
            !columns.isEmpty()) {
            throw std::runtime_error(columns.toStdString());
        }
        throw std::runtime_error("No displayable points, lines or polygons found.");
    }
    const std::vector<PartPointer>& parts = context.parts;

    auto mesh = std::make_shared<VectorRenderMesh>();
    if (settings.value(QStringLiteral("autoViewport")).toBool()) {
        mesh->meshKey = result.sourceKey;
    }
    if (overview) {
        mesh->style.pointSize = 2.0f;
    }
    const Vec3& sum = context.unitSum;
    const double sumLength = norm(sum);
    mesh->origin = sumLength > 1e-9 ? Vec3{sum.x / sumLength, sum.y / sumLength, sum.z / sumLength}
                                    : parts.front()->points.front();
    if (overview && settings.contains(QStringLiteral("pageSize"))) {
        mesh->origin = boxCentre(settings.value(QStringLiteral("overviewBounds")).toArray());
    }

    QString strokePrefix;
    bool copyMode = false;
    VectorVertexArray::Admission copyAdmission;
    if (viewport) {
        const std::vector<GeographicQueryCell> cells = vectorRequestedSourceCells(settings);
        if (!cells.empty() && cells.front().coarseLevel == 0) {
            const GeographicQueryCell& cell = cells.front();
            const int scale = 10 << cell.fineLevel;
            const int column = cell.x / scale;
            const int row = cell.y / scale;
            mesh->origin = unitVector((column + 0.5) / 10.0 - 180.0, (row + 0.5) / 10.0 - 90.0);
            strokePrefix = QStringLiteral("stroke-v1/%1/%2/").arg(column).arg(row);
        } else if (!cells.empty()) {
            mesh->origin = boxCentre(cellBoundsJson(cells.front()));
            copyAdmission = sharedCpuRootAdmission;
            mesh->vertices = VectorVertexArray();
            mesh->vertices.admission = copyAdmission;
            copyMode = true;
        }
    }

    // The widest angle is the arc cosine of the least cosine: one acos, not one per point.
    double leastCosine = 1.0;
    for (const PartPointer& part : parts) {
        for (const Vec3& point : part->points) {
            leastCosine = std::min(leastCosine, std::clamp(dot(mesh->origin, point), -1.0, 1.0));
        }
    }
    const double maxAngle = std::acos(leastCosine);
    const double segmentTolerance
        = viewport ? 0.001 : std::clamp(std::sqrt(maxAngle * 8.0 / 4096.0), 0.001, 0.02);
    if (!strokePrefix.isEmpty()) {
        strokePrefix += QStringLiteral("topology-lod-capsule-v5/%1/%2/")
                            .arg(QString::number(renderTolerance, 'g', 17), QString::number(segmentTolerance, 'g', 17));
    }

    collectVectorPolygons(parts, result, context.separateRunParts);
    const QHash<QString, std::size_t> simplified = simplifyVectorPolygons(result, renderTolerance, cancel);

    const std::vector<DrawingRun> cellOrder = viewport ? cellOrderedRuns(parts, cancel) : std::vector<DrawingRun>();
    // Parts the reader knows to be a run each need no key compared.
    const std::size_t runCount = viewport ? cellOrder.size()
        : context.separateRunParts == parts.size() ? parts.size()
                                                   : countRuns(parts, cancel);
    // With a run per part, as in a layer of points, no part is compared again.
    const bool singlePartRuns = runCount == parts.size();
    // At most one record per run; growing the list record by record copied
    // every record's strings again at each step.
    mesh->features.reserve(static_cast<qsizetype>(runCount));
    // A record per point fills many megabytes: large pages take them in a few faults.
    Vantrel::Core::Memory::adviseHugePages(mesh->features.data(),
        mesh->features.capacity() * static_cast<qsizetype>(sizeof(VectorRenderMesh::FeatureRecord)));
    VectorPreparedFeatureCache& prepared = context.state.preparedFeatures;
    const int partTotal = static_cast<int>(parts.size());
    int partsDone = 0;
    // Runs nobody caches are gathered in one array: a block per run would
    // charge a block's bookkeeping per record, and a layer of points would
    // pay more for it than for its vertices. Runs of point corners and runs
    // of segments gather in separate stretches, each compacted and moved to
    // the mesh when the kind changes: corners come in threes and would shift
    // the segments after them off the six-vertex grid that compaction needs.
    const bool gather = !copyMode && strokePrefix.isEmpty();
    VectorVertexArray gathered;
    bool gatheringCorners = false;
    const auto moveGathered = [&] {
        gathered.compact(sharedCpuRootAdmission, 0, gathered.chunks.size());
        mesh->vertices.append(gathered);
        gathered = VectorVertexArray();
    };
    // One line context for all gathered runs: it keeps what it worked out for the step.
    GreatCircleLineContext gatherLine{segmentTolerance, cancel, VectorDrawTarget{*mesh, gathered}};
    DrawingRun inPartOrder;
    for (std::size_t runIndex = 0; runIndex < runCount; ++runIndex) {
        throwIfCancelled(cancel);
        const DrawingRun& run = viewport
            ? cellOrder[runIndex]
            : (inPartOrder = runFrom(parts, inPartOrder.end,
                   singlePartRuns ? inPartOrder.end + 1 : runEnd(parts, inPartOrder.end), overview, false));
        const QString& recordKey = parts[run.first]->key;
        const std::uint64_t firstVertex = mesh->vertices.vertexCount + gathered.vertexCount;
        std::shared_ptr<const VectorVertexArray> cached;
        // Built once for the lookup and the store alike.
        const QString preparedKey = strokePrefix.isEmpty() ? QString() : strokePrefix + recordKey;
        if (!strokePrefix.isEmpty()) {
            cached = prepared.cache.get(preparedKey, prepared.hits, prepared.misses);
        }
        if (cached) {
            if (VectorDrawTarget::vertexBudget - mesh->vertices.vertexCount < cached->vertexCount) {
                throw VectorBudgetExceeded(
                    "The selected area exceeds the drawing geometry budget. Choose smaller bounds.");
            }
            mesh->vertices.append(*cached);
        } else if (gather) {
            const auto lod = simplified.constFind(recordKey);
            const bool corners = lod == simplified.cend()
                && std::any_of(parts.begin() + static_cast<std::ptrdiff_t>(run.first),
                    parts.begin() + static_cast<std::ptrdiff_t>(run.end),
                    [](const PartPointer& part) { return part->point; });
            if (corners != gatheringCorners && gathered.vertexCount > 0) {
                moveGathered();
            }
            gatheringCorners = corners;
            drawRun(gatherLine, parts, run, lod == simplified.cend() ? nullptr : &result.lodPolygons[lod.value()],
                renderTolerance, cancel);
            throwIfCancelled(cancel);
        } else {
            VectorVertexArray local;
            local.admission = copyAdmission;
            GreatCircleLineContext line{segmentTolerance, cancel, VectorDrawTarget{*mesh, local}};
            const auto lod = simplified.constFind(recordKey);
            drawRun(line, parts, run, lod == simplified.cend() ? nullptr : &result.lodPolygons[lod.value()],
                renderTolerance, cancel);
            throwIfCancelled(cancel);
            if (!copyMode) {
                local.compact(sharedCpuRootAdmission, 0, local.chunks.size());
                if (!strokePrefix.isEmpty() && !prepared.store(preparedKey, local)) {
                    throw VectorBudgetExceeded("Active prepared geometry exceeds the shared source memory budget. "
                                               "Previous completed coverage is retained.");
                }
                mesh->vertices.append(local);
            } else {
                for (std::uint64_t i = 0; i < local.vertexCount; ++i) {
                    mesh->vertices.appendVertex(local.vertexAt(i));
                    const std::uint64_t count = mesh->vertices.vertexCount;
                    if (count % VectorVertexArray::maxBlockVertices == 0) {
                        const qsizetype entry = mesh->vertices.chunkIndexForVertex(count - 1);
                        mesh->vertices.compact({}, entry, entry + 1);
                    }
                }
            }
        }
        const std::uint64_t added = mesh->vertices.vertexCount + gathered.vertexCount - firstVertex;
        if (added > 0) {
            mesh->features.append(VectorRenderMesh::FeatureRecord{static_cast<std::uint32_t>(firstVertex),
                static_cast<std::uint32_t>(added), QString(), recordKey, parts[run.first]->polygon, run.cellKey});
        }
        partsDone += static_cast<int>(run.end - run.first);
        if (partsDone % 32 == 0) {
            reportProgress(context.progress, QStringLiteral("Building drawing parts"), partsDone, partTotal);
        }
    }
    if (gather) {
        moveGathered();
    }
    if (copyMode) {
        mesh->vertices.compact({}, 0, mesh->vertices.chunks.size());
    }
    reportProgress(context.progress, QStringLiteral("Building drawing parts"), partsDone, partTotal);
    if (mesh->vertices.vertexCount == 0) {
        throw std::runtime_error("No drawable geometry found.");
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);

    throwIfCancelled(cancel);
    if (settings.contains(QStringLiteral("sourceCell"))) {
        result.lodPolygons.clear();
    }
    if (copyMode && settings.value(QStringLiteral("deferPolygonRings")).toBool()) {
        for (VectorPolygon& polygon : result.polygons) {
            polygon.admissions.clear();
            polygon.rings.clear();
            polygon.deferred = true;
        }
    }
    result.mesh = mesh;
    result.baseMesh = mesh;
    frameVectorCamera(result.camera, mesh->origin, maxAngle);
}

} // namespace Vantrel3D::GlobeRuntime
