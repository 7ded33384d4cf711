#pragma once

// A residency of 100 generated cells of 10,000 point features each, as a
// cell stream would leave it; each cell shares a fifth of its features with
// the next one.

#include "globe/cells/VectorCellAdmission.h"
#include "globe/cells/VectorCellResidency.h"
#include "globe/vector/VectorMeshInstances.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace CellBenchSupport {

using Vantrel3D::GlobeRuntime::VectorCellResidency;
using Vantrel3D::GlobeRuntime::VectorImportResult;
using Vantrel3D::GlobeRuntime::VectorRenderMesh;
using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;

constexpr int benchCells = 100;
constexpr int benchCellFeatures = 10'000;
constexpr int benchSharedFeatures = 2'000;
constexpr std::uint64_t benchBytes = 1ull << 32;

inline QString benchCellKey(int index)
{
    return QStringLiteral("wgs84-grid-v1/100/%1/%2").arg(1000 + index).arg(500);
}

inline QString benchSourceKey()
{
    return QStringLiteral("[\"/bench/points.gpkg\",0,\"EPSG:4326\"]");
}

// Cell `index` holds features index * 8000 ... index * 8000 + 9999, one
// vertex each.
inline VectorImportResult benchCellPage(int index)
{
    using Vertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>;
    const QString cell = benchCellKey(index);
    VectorImportResult page;
    page.sourceKey = benchSourceKey();
    page.cellKeys = {cell};
    page.completedCellKeys = {cell};
    page.settings.insert(QStringLiteral("sourceCell"), cell);
    page.recordCount = benchCellFeatures;
    page.nextOffset = benchCellFeatures;
    page.totalRecords = benchCellFeatures;
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->origin = {1.0, 0.0, 0.0};
    const int firstKey = index * (benchCellFeatures - benchSharedFeatures);
    for (int i = 0; i < benchCellFeatures; ++i) {
        Vertex vertex;
        vertex.position = {static_cast<float>(i) * 1e-6f, static_cast<float>(index) * 1e-4f, 0.0f};
        vertex.kind = 2;
        mesh->vertices.appendVertex(vertex);
        mesh->features.append({static_cast<std::uint32_t>(i), 1, QStringLiteral("points"),
            QString::number(firstKey + i), false, QString()});
    }
    mesh->primaryVertexCount = benchCellFeatures;
    page.mesh = mesh;
    page.baseMesh = mesh;
    return page;
}

struct BenchResidency {
    std::shared_ptr<VectorSourceCacheBudget> budget = std::make_shared<VectorSourceCacheBudget>(benchBytes, nullptr);
    VectorCellResidency residency{benchBytes, benchCells, budget};
    QList<QString> cells;

    BenchResidency()
    {
        for (int i = 0; i < benchCells; ++i) {
            const QString cell = benchCellKey(i);
            auto& entry = residency.entries[cell];
            entry.pendingGeneration = ++residency.lastGeneration;
            QString error;
            if (!Vantrel3D::GlobeRuntime::admitCellPage(
                    residency, cell, entry.pendingGeneration, benchCellPage(i), error)) {
                throw std::runtime_error(error.toStdString());
            }
            cells.append(cell);
        }
    }
};

} // namespace CellBenchSupport
