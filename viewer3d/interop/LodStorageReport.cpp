#include "viewer3d/interop/LodStorageReport.h"

#include "viewer3d/scene/TerrainMesh.h"

#include <QJsonArray>
#include <QString>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t lodVertexBytes = sizeof(TerrainVertex);

struct LodStorageLevel {
    std::uint64_t patches = 0;
    std::uint64_t structuralParents = 0;
    std::uint64_t coarseVertices = 0;
    std::uint64_t morphVertices = 0;
};

// Power-of-two upper bound of the patch's cell extent; 0 for no extent.
std::uint64_t lodCellSpan(const QRect& cells)
{
    if (cells.isEmpty())
        return 0;
    const auto extent = static_cast<std::uint64_t>(std::max(cells.width(), cells.height()));
    return std::bit_ceil(std::max<std::uint64_t>(extent, 1));
}

// Vertices the LOD store holds: on disk when paged, else resident.
std::uint64_t lodStoredVertices(const TerrainMesh& mesh)
{
    if (mesh.lodSourceVertexBytes != 0)
        return mesh.lodSourceVertexBytes / lodVertexBytes;
    return mesh.lodResidentCount ? *mesh.lodResidentCount : mesh.lodVertices.size();
}

qint64 lodBytes(std::uint64_t vertices)
{
    return static_cast<qint64>(vertices * lodVertexBytes);
}

} // namespace

QJsonObject lodStorageReport(const TerrainMesh& mesh)
{
    const std::uint64_t resident = mesh.lodResidentCount ? *mesh.lodResidentCount : mesh.lodVertices.size();
    const std::uint64_t stored = lodStoredVertices(mesh);

    std::map<std::uint64_t, LodStorageLevel> levels;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    ranges.reserve(2 * mesh.lodNodes.size());
    std::uint64_t coarseTotal = 0;
    std::uint64_t morphTotal = 0;
    std::uint64_t invalidRanges = 0;
    for (const TerrainLodNode& patch : mesh.lodNodes) {
        LodStorageLevel& level = levels[lodCellSpan(patch.window)];
        ++level.patches;
        if (patch.hasChildren && patch.coarseCount == 0 && patch.morphCount == 0)
            ++level.structuralParents;
        const auto take = [&](std::uint32_t first, std::uint32_t count, std::uint64_t& total,
                              std::uint64_t& levelTotal) {
            if (count == 0)
                return;
            const std::uint64_t end = std::uint64_t{first} + count;
            if (end > stored) {
                ++invalidRanges;
                return;
            }
            total += count;
            levelTotal += count;
            ranges.emplace_back(first, end);
        };
        take(patch.coarseFirst, patch.coarseCount, coarseTotal, level.coarseVertices);
        take(patch.morphFirst, patch.morphCount, morphTotal, level.morphVertices);
    }

    std::sort(ranges.begin(), ranges.end());
    std::uint64_t unionLength = 0;
    std::uint64_t reached = 0;
    for (const auto& [start, end] : ranges) {
        if (end > reached) {
            unionLength += end - std::max(start, reached);
            reached = end;
        }
    }

    QJsonArray levelArray;
    for (const auto& [span, level] : levels) {
        QJsonObject entry;
        entry.insert(QStringLiteral("cellSpanUpperBound"), static_cast<qint64>(span));
        entry.insert(QStringLiteral("patches"), static_cast<qint64>(level.patches));
        entry.insert(QStringLiteral("structuralParents"), static_cast<qint64>(level.structuralParents));
        entry.insert(QStringLiteral("coarseReferenceBytes"), lodBytes(level.coarseVertices));
        entry.insert(QStringLiteral("morphReferenceBytes"), lodBytes(level.morphVertices));
        levelArray.append(entry);
    }

    QJsonObject report;
    report.insert(QStringLiteral("residentBytes"), lodBytes(resident));
    report.insert(QStringLiteral("pagedDiskBytes"), static_cast<qint64>(mesh.lodSourceVertexBytes));
    report.insert(QStringLiteral("storedBytes"), lodBytes(stored));
    report.insert(QStringLiteral("coarseReferenceBytes"), lodBytes(coarseTotal));
    report.insert(QStringLiteral("morphReferenceBytes"), lodBytes(morphTotal));
    report.insert(QStringLiteral("uniqueReferencedBytes"), lodBytes(unionLength));
    report.insert(QStringLiteral("unreferencedBytes"), lodBytes(stored - unionLength));
    report.insert(QStringLiteral("overlappingReferenceBytes"), lodBytes(coarseTotal + morphTotal - unionLength));
    report.insert(QStringLiteral("invalidRanges"), static_cast<qint64>(invalidRanges));
    report.insert(QStringLiteral("levels"), levelArray);
    report.insert(QStringLiteral("notes"),
                  QStringLiteral("Storage references, not camera usage. Levels group cell extent by power-of-two "
                                 "upper bound; 0 means unknown extent. Reference bytes can overlap."));
    return report;
}

} // namespace Vantrel3D
