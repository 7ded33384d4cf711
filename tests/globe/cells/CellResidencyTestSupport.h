#pragma once

// Cell pages made in code for the residency, admission and view tests: each
// feature is a run of vertices and an attribute row, each page a result that
// names its cell as a cell stream's page would.

#include "globe/vector/BudgetAdmission.h"
#include "globe/cells/VectorCellResidency.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorMeshInstances.h"

#include <QJsonValue>
#include <QString>

#include <memory>
#include <vector>

namespace CellTestSupport {

using Vantrel3D::GlobeRuntime::MemoryAdmission;
using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::VectorCellResidency;
using Vantrel3D::GlobeRuntime::VectorImportResult;
using Vantrel3D::GlobeRuntime::VectorQueryCursor;
using Vantrel3D::GlobeRuntime::VectorRenderMesh;
using Vertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>;
using VertexArray = Vantrel3D::SharedVertexArray<Vertex>;

inline QString cellKey(int x, int y)
{
    return QStringLiteral("wgs84-grid-v1/100/%1/%2").arg(x).arg(y);
}

inline QString testSourceKey()
{
    return QStringLiteral("[\"/data/cells.gpkg\",0,\"EPSG:4326\"]");
}

// The cursor type is opaque here: an aliasing pointer stands in for it.
inline std::shared_ptr<VectorQueryCursor> testCursor()
{
    auto holder = std::make_shared<int>(0);
    return std::shared_ptr<VectorQueryCursor>(holder, reinterpret_cast<VectorQueryCursor*>(holder.get()));
}

struct Feature {
    QString key;
    int vertices = 3;
};

// Vertex j of the i-th feature sits at (i, j, tag) relative to `origin`.
inline std::shared_ptr<VectorRenderMesh> featureMesh(
    const std::vector<Feature>& features, const Vec3& origin, float tag, const MemoryAdmission& admission = {})
{
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->origin = origin;
    mesh->vertices = VertexArray(admission);
    for (std::size_t i = 0; i < features.size(); ++i) {
        const auto first = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
        for (int j = 0; j < features[i].vertices; ++j) {
            Vertex vertex;
            vertex.position = {static_cast<float>(i), static_cast<float>(j), tag};
            mesh->vertices.appendVertex(vertex);
        }
        mesh->features.append({first, static_cast<std::uint32_t>(features[i].vertices), QStringLiteral("l"),
            features[i].key, false, QString()});
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
    return mesh;
}

struct PageOptions {
    bool final = true;
    int pageOffset = 0;
    Vec3 origin{1.0, 0.0, 0.0};
    float tag = 0.0f;
    std::shared_ptr<VectorQueryCursor> cursor;
    MemoryAdmission admission;

    // A page that leaves more to read.
    PageOptions& open(std::shared_ptr<VectorQueryCursor> pageCursor)
    {
        final = false;
        cursor = std::move(pageCursor);
        return *this;
    }
    // A later page of the load that `pageCursor` reads.
    PageOptions& at(int offset, std::shared_ptr<VectorQueryCursor> pageCursor)
    {
        pageOffset = offset;
        cursor = std::move(pageCursor);
        return *this;
    }
    PageOptions& from(const Vec3& meshOrigin, float vertexTag)
    {
        origin = meshOrigin;
        tag = vertexTag;
        return *this;
    }
    PageOptions& admitted(MemoryAdmission function)
    {
        admission = std::move(function);
        return *this;
    }
};

// One page of `cell`; every feature has an attribute row naming the cell.
inline VectorImportResult cellPage(const QString& cell, const std::vector<Feature>& features, PageOptions options = {})
{
    VectorImportResult page;
    page.sourceKey = testSourceKey();
    page.cellKeys = {cell};
    page.settings.insert(QStringLiteral("sourceCell"), cell);
    page.pageOffset = options.pageOffset;
    page.nextOffset = options.pageOffset + static_cast<int>(features.size());
    page.totalRecords = -1;
    page.hasMore = !options.final;
    if (options.final) {
        page.completedCellKeys = {cell};
    }
    page.cursor = options.cursor;
    page.recordCount = static_cast<int>(features.size());
    page.featureCount = 1000;
    page.mesh = featureMesh(features, options.origin, options.tag, options.admission);
    page.baseMesh = page.mesh;
    page.allAttributes = false;
    page.attributeFields = {QStringLiteral("cell"), QStringLiteral("name")};
    for (const Feature& feature : features) {
        page.attributes.insert(feature.key, {{QStringLiteral("cell"), cell}, {QStringLiteral("name"), feature.key}});
    }
    return page;
}

inline std::vector<Feature> features(std::initializer_list<const char*> keys, int vertices = 3)
{
    std::vector<Feature> list;
    for (const char* key : keys) {
        list.push_back({QString::fromLatin1(key), vertices});
    }
    return list;
}

// Reserves a load of `cell` as the cell stream does before it reads a page.
inline std::uint64_t beginLoad(VectorCellResidency& residency, const QString& cell)
{
    VectorCellResidency::ResidencyEntry& entry = residency.entries[cell];
    entry.pendingGeneration = ++residency.lastGeneration;
    return entry.pendingGeneration;
}

} // namespace CellTestSupport
