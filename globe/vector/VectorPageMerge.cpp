#include "globe/vector/VectorPageMerge.h"

#include "globe/vector/BudgetAdmission.h"
#include "globe/vector/VectorMeshInstances.h"

#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t mergedLabelLimit = 1000;
constexpr std::uint64_t mergedLabelVertexLimit = 1000000;

bool hasVertices(const std::shared_ptr<VectorRenderMesh>& mesh)
{
    return mesh && mesh->vertices.vertexCount > 0;
}

bool sameOrigin(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool continuousPage(const VectorImportResult& accumulated, const VectorImportResult& page)
{
    return page.cursor == accumulated.cursor && page.pageOffset == accumulated.nextOffset
        && page.sourceKey == accumulated.sourceKey && page.cellKeys == accumulated.cellKeys
        && (accumulated.totalRecords < 0 || page.totalRecords == accumulated.totalRecords);
}

bool mergeDensityPage(
    VectorImportResult& accumulated, const VectorImportResult& page, QString& error, std::uint64_t retainedLimit)
{
    auto grid = std::make_shared<GeographicDensityGrid>(*accumulated.densityGrid);
    if (!grid->merge(*page.densityGrid)) {
        error = QStringLiteral("Density count overflow.");
        return false;
    }
    const Vec3 origin = accumulated.mesh ? accumulated.mesh->origin : Vec3{};
    std::shared_ptr<VectorRenderMesh> density = vectorDensityMesh(*grid, origin);
    if (accumulated.mesh) {
        density->style.opacity = accumulated.mesh->style.opacity;
        density->style.packedColor = accumulated.mesh->style.packedColor;
    }
    VectorImportResult merged = accumulated;
    merged.densityGrid = std::move(grid);
    merged.mesh = density;
    merged.baseMesh = density;
    merged.recordCount += page.recordCount;
    merged.recordsWithoutExtent += page.recordsWithoutExtent;
    merged.nextOffset = page.nextOffset;
    merged.totalRecords = page.totalRecords;
    merged.hasMore = page.hasMore;
    if (vectorImportResultBytes(merged) > retainedLimit) {
        error = QStringLiteral("Density overview exceeds retained-payload budget.");
        return false;
    }
    accumulated = std::move(merged);
    return true;
}

} // namespace

std::shared_ptr<VectorRenderMesh> mergePageMeshes(
    const std::shared_ptr<const VectorRenderMesh>& a, const std::shared_ptr<const VectorRenderMesh>& b)
{
    if (!a || a->vertices.vertexCount == 0) {
        return b ? std::make_shared<VectorRenderMesh>(*b) : nullptr;
    }
    auto merged = std::make_shared<VectorRenderMesh>(*a);
    if (!b || b->vertices.vertexCount == 0) {
        return merged;
    }
    const auto base = static_cast<std::uint32_t>(merged->vertices.vertexCount);
    merged->vertices.append(b->vertices);
    for (VectorRenderMesh::FeatureRecord record : b->features) {
        record.firstVertex += base;
        merged->features.append(std::move(record));
    }
    for (VectorRenderMesh::LabelRecord record : b->labelRecords) {
        record.firstVertex += base;
        merged->labelRecords.push_back(std::move(record));
    }
    merged->primaryVertexCount = a->primaryVertexCount + b->primaryVertexCount;
    merged->secondaryVertexCount = a->secondaryVertexCount + b->secondaryVertexCount;
    return merged;
}

std::shared_ptr<VectorRenderMesh> mergeLabelMeshes(
    const std::shared_ptr<const VectorRenderMesh>& a, const std::shared_ptr<const VectorRenderMesh>& b)
{
    if (!a && !b) {
        return nullptr;
    }
    auto merged = std::make_shared<VectorRenderMesh>(a ? *a : *b);
    merged->vertices.clear();
    merged->features.clear();
    merged->labelRecords.clear();
    merged->primaryVertexCount = 0;
    merged->secondaryVertexCount = 0;
    for (const auto* source : {a.get(), b.get()}) {
        if (source == nullptr) {
            continue;
        }
        for (VectorRenderMesh::LabelRecord record : source->labelRecords) {
            const std::uint64_t count = merged->vertices.vertexCount;
            if (merged->labelRecords.size() >= mergedLabelLimit || record.vertexCount > mergedLabelVertexLimit - count) {
                return merged;
            }
            merged->vertices.appendRange(source->vertices, record.firstVertex, record.vertexCount);
            record.firstVertex = static_cast<std::uint32_t>(count);
            merged->labelRecords.push_back(std::move(record));
            merged->primaryVertexCount = static_cast<std::uint32_t>(merged->vertices.vertexCount);
        }
    }
    return merged;
}

std::shared_ptr<VectorRenderMesh> vectorDensityMesh(const GeographicDensityGrid& grid, const Vec3& origin)
{
    using Vertex = GlobeRenderVertex<GlobeVectorVertexTag>;
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->origin = origin;
    mesh->style.pointSize = 4.0f;
    mesh->vertices = SharedVertexArray<Vertex>(&sharedCpuRootAdmission);
    const double n = std::ldexp(1.0, static_cast<int>(grid.level));
    constexpr double toRadians = std::numbers::pi / 180.0;
    static constexpr float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const auto& [cell, count] : grid.cells) {
        static_cast<void>(count); // every occupied cell gets the same marker
        const double west = cell.x * 360.0 / n - 180.0;
        const double east = (cell.x + 1) * 360.0 / n - 180.0;
        const double south = cell.y * 180.0 / n - 90.0;
        const double north = (cell.y + 1) * 180.0 / n - 90.0;
        const double lon = (west + east) / 2.0 * toRadians;
        const double lat = (south + north) / 2.0 * toRadians;
        Vertex vertex;
        vertex.position = {static_cast<float>(std::cos(lat) * std::cos(lon) - origin.x),
            static_cast<float>(std::cos(lat) * std::sin(lon) - origin.y), static_cast<float>(std::sin(lat) - origin.z)};
        vertex.color = {64, 242, 194};
        vertex.kind = 2;
        for (const auto& corner : corners) {
            vertex.offset = {corner[0], corner[1], 0.0f};
            mesh->vertices.appendVertex(vertex);
        }
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
    return mesh;
}

bool mergeVectorPage(
    VectorImportResult& accumulated, const VectorImportResult& page, QString& error, std::uint64_t retainedLimit)
{
    error.clear();
    if (!continuousPage(accumulated, page)) {
        error = QStringLiteral("Stale or noncontiguous vector page.");
        return false;
    }
    if (static_cast<bool>(accumulated.densityGrid) != static_cast<bool>(page.densityGrid)) {
        error = QStringLiteral("Overview representation changed between pages.");
        return false;
    }
    if (accumulated.densityGrid) {
        return mergeDensityPage(accumulated, page, error, retainedLimit);
    }

    const std::uint64_t accumulatedBytes = vectorImportResultBytes(accumulated);
    if (accumulatedBytes > retainedLimit || vectorImportResultBytes(page) > retainedLimit - accumulatedBytes) {
        error = QStringLiteral("Viewport retained-payload budget reached; zoom in. Loaded pages remain visible.");
        return false;
    }
    const std::pair<const std::shared_ptr<VectorRenderMesh>*, const std::shared_ptr<VectorRenderMesh>*> pairs[] = {
        {&accumulated.mesh, &page.mesh}, {&accumulated.baseMesh, &page.baseMesh},
        {&accumulated.labelMesh, &page.labelMesh}};
    for (const auto& pair : pairs) {
        if (hasVertices(*pair.first) && hasVertices(*pair.second)
            && !sameOrigin((*pair.first)->origin, (*pair.second)->origin)) {
            error = QStringLiteral("Vector page coordinate frame changed.");
            return false;
        }
    }

    // All three meshes exist before any is installed: a refusal leaves the
    // layer with what it shows.
    std::shared_ptr<VectorRenderMesh> mesh = mergePageMeshes(accumulated.mesh, page.mesh);
    std::shared_ptr<VectorRenderMesh> baseMesh = (accumulated.mesh == accumulated.baseMesh && page.mesh == page.baseMesh)
        ? mesh
        : mergePageMeshes(accumulated.baseMesh, page.baseMesh);
    std::shared_ptr<VectorRenderMesh> labelMesh = mergeLabelMeshes(accumulated.labelMesh, page.labelMesh);

    // Copies first, so that nothing can fail half way through the update.
    QMap<QString, QVariantMap> attributes = accumulated.attributes;
    attributes.insert(page.attributes);
    std::vector<VectorPolygon> polygons = accumulated.polygons;
    polygons.insert(polygons.end(), page.polygons.begin(), page.polygons.end());
    std::vector<VectorPolygon> lodPolygons = accumulated.lodPolygons;
    lodPolygons.insert(lodPolygons.end(), page.lodPolygons.begin(), page.lodPolygons.end());
    QStringList fields;
    if (accumulated.allAttributes) {
        fields = page.attributeFields;
    } else if (!page.allAttributes) {
        for (const QString& field : std::as_const(accumulated.attributeFields)) {
            if (page.attributeFields.contains(field, Qt::CaseSensitive)) {
                fields.append(field);
            }
        }
    } else {
        fields = accumulated.attributeFields;
    }
    QStringList completed = accumulated.completedCellKeys;
    for (const QString& key : page.completedCellKeys) {
        if (!completed.contains(key)) {
            completed.append(key);
        }
    }

    accumulated.mesh = std::move(mesh);
    accumulated.baseMesh = std::move(baseMesh);
    accumulated.labelMesh = std::move(labelMesh);
    accumulated.attributes = std::move(attributes);
    accumulated.polygons = std::move(polygons);
    accumulated.lodPolygons = std::move(lodPolygons);
    accumulated.recordCount += page.recordCount;
    accumulated.recordsWithoutExtent += page.recordsWithoutExtent;
    accumulated.simplifiedRecords += page.simplifiedRecords;
    accumulated.attributeFields = std::move(fields);
    accumulated.allAttributes = accumulated.allAttributes && page.allAttributes;
    accumulated.currentCellKey.clear();
    accumulated.completedCellKeys = std::move(completed);
    accumulated.totalRecords = page.totalRecords;
    accumulated.nextOffset = page.nextOffset;
    accumulated.hasMore = page.hasMore;
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
