#include "globe/cells/CellTransition.h"

#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellResidency.h"
#include "globe/vector/VectorImportResult.h"

#include <QMap>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::size_t transitionCellLimit = 4096;

// Half-open cell extent on the grid all levels share (1/64 of a base cell).
struct CellRect {
    std::uint64_t x0, x1, y0, y1;
};

CellRect commonGridRect(const GeographicQueryCell& cell)
{
    if (cell.coarseLevel != 0) {
        const std::uint32_t c = cell.coarseLevel;
        if (cell.fineLevel != 0 || c > 16 || cell.x < 0 || cell.y < 0
            || cell.x >= ((std::int64_t(1) << c) + 35999) >> c || cell.y >= ((std::int64_t(1) << c) + 17999) >> c) {
            throw std::invalid_argument("Invalid coarse geographic query cell");
        }
    } else if (cell.fineLevel > 6 || cell.x < 0 || cell.y < 0 || cell.x >= (std::int64_t(36000) << cell.fineLevel)
        || cell.y >= (std::int64_t(18000) << cell.fineLevel)) {
        throw std::invalid_argument("Invalid geographic query cell");
    }
    const std::uint64_t s = std::uint64_t(1) << (cell.coarseLevel + 6 - cell.fineLevel);
    const auto x = std::uint64_t(cell.x);
    const auto y = std::uint64_t(cell.y);
    return {x * s, (x + 1) * s, y * s, (y + 1) * s};
}

bool overlaps(const CellRect& a, const CellRect& b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

std::vector<CellRect> checkedRects(const std::vector<GeographicQueryCell>& cells)
{
    if (cells.size() > transitionCellLimit) {
        throw std::invalid_argument("Transition plan exceeds cell limit");
    }
    std::vector<CellRect> rects;
    rects.reserve(cells.size());
    for (const GeographicQueryCell& cell : cells) {
        rects.push_back(commonGridRect(cell));
    }
    return rects;
}

void requireDisjoint(const std::vector<CellRect>& rects)
{
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            if (overlaps(rects[i], rects[j])) {
                throw std::invalid_argument("Overlapping cells within transition plan");
            }
        }
    }
}

std::size_t findRoot(std::vector<std::size_t>& parent, std::size_t item)
{
    while (parent[item] != item) {
        parent[item] = parent[parent[item]];
        item = parent[item];
    }
    return item;
}

// A complete single-cell snapshot of `key` from the common source.
bool usableSnapshot(const VectorImportResult* snapshot, const QString& key, QString& commonSource)
{
    if (snapshot == nullptr || snapshot->cellKeys.size() != 1 || !snapshot->mesh || snapshot->hasMore
        || !snapshot->completedCellKeys.contains(key) || snapshot->sourceKey.isEmpty()) {
        return false;
    }
    if (commonSource.isEmpty()) {
        commonSource = snapshot->sourceKey;
    }
    return snapshot->sourceKey == commonSource;
}

GeographicQueryCell parsedCell(const QString& key)
{
    const std::optional<GeographicQueryCell> cell = parseVectorCellKey(key);
    if (!cell) {
        throw std::invalid_argument("Invalid transition cell identity");
    }
    return *cell;
}

} // namespace

std::vector<CellTransitionGroup> groupTransitionCells(
    const std::vector<GeographicQueryCell>& published, const std::vector<GeographicQueryCell>& incoming)
{
    const std::vector<CellRect> publishedRects = checkedRects(published);
    const std::vector<CellRect> incomingRects = checkedRects(incoming);
    requireDisjoint(publishedRects);
    requireDisjoint(incomingRects);

    const std::size_t n = publishedRects.size();
    std::vector<std::size_t> parent(n + incomingRects.size());
    for (std::size_t i = 0; i < parent.size(); ++i) {
        parent[i] = i;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < incomingRects.size(); ++j) {
            if (!overlaps(publishedRects[i], incomingRects[j])) {
                continue;
            }
            const std::size_t publishedRoot = findRoot(parent, i);
            const std::size_t incomingRoot = findRoot(parent, n + j);
            if (publishedRoot != incomingRoot) {
                parent[incomingRoot] = publishedRoot;
            }
        }
    }

    std::vector<CellTransitionGroup> groups;
    std::vector<std::size_t> groupOfRoot(parent.size(), parent.size());
    for (std::size_t item = 0; item < parent.size(); ++item) {
        const std::size_t root = findRoot(parent, item);
        if (groupOfRoot[root] == parent.size()) {
            groupOfRoot[root] = groups.size();
            groups.emplace_back();
        }
        CellTransitionGroup& group = groups[groupOfRoot[root]];
        if (item < n) {
            group.published.push_back(item);
        } else {
            group.incoming.push_back(item - n);
        }
    }
    return groups;
}

bool planCellTransition(const std::vector<std::shared_ptr<VectorImportResult>>& published,
    const VectorCellResidency& residency, const QList<QString>& incoming, CellTransitionPlan& plan, QString& error)
{
    error.clear();
    try {
        QString commonSource;
        std::vector<GeographicQueryCell> publishedCells;
        publishedCells.reserve(published.size());
        for (const auto& snapshot : published) {
            const QString key = snapshot && snapshot->cellKeys.size() == 1 ? snapshot->cellKeys.front() : QString();
            if (!usableSnapshot(snapshot.get(), key, commonSource)) {
                throw std::invalid_argument("Invalid published transition snapshot");
            }
            publishedCells.push_back(parsedCell(key));
        }

        std::vector<GeographicQueryCell> incomingCells;
        std::vector<std::shared_ptr<const VectorImportResult>> incomingSnapshots;
        incomingCells.reserve(static_cast<std::size_t>(incoming.size()));
        for (const QString& key : incoming) {
            incomingCells.push_back(parsedCell(key));
            std::shared_ptr<const VectorImportResult> snapshot;
            const auto entry = residency.entries.constFind(key);
            if (entry != residency.entries.cend() && entry->snapshot) {
                snapshot = entry->snapshot;
                if (!usableSnapshot(snapshot.get(), key, commonSource)) {
                    throw std::invalid_argument("Invalid incoming transition snapshot");
                }
            }
            incomingSnapshots.push_back(std::move(snapshot));
        }

        CellTransitionPlan filled;
        QMap<QString, std::shared_ptr<const VectorImportResult>> chosen;
        for (const CellTransitionGroup& group : groupTransitionCells(publishedCells, incomingCells)) {
            bool complete = true;
            for (std::size_t j : group.incoming) {
                complete = complete && incomingSnapshots[j] != nullptr;
            }
            if (complete) {
                for (std::size_t j : group.incoming) {
                    chosen.insert(incoming[static_cast<qsizetype>(j)], incomingSnapshots[j]);
                }
                continue;
            }
            filled.incomplete = true;
            for (std::size_t i : group.published) {
                chosen.insert(published[i]->cellKeys.front(), published[i]);
            }
        }
        for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
            filled.cells.append(it.key());
            filled.snapshots.push_back(it.value());
        }
        plan = std::move(filled);
        return true;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
}

bool retainTransitionSnapshots(VectorCellResidency& residency,
    const std::vector<std::shared_ptr<const VectorImportResult>>& snapshots, QString& error)
{
    error.clear();
    QMap<QString, VectorCellResidency::ResidencyEntry> entries;
    QString sourceKey;
    std::uint64_t total = 0;
    for (const auto& snapshot : snapshots) {
        if (!snapshot || !snapshot->mesh || snapshot->hasMore || snapshot->cellKeys.size() != 1
            || snapshot->sourceKey.isEmpty()) {
            error = QStringLiteral("Invalid retained cell snapshot.");
            return false;
        }
        const QString& key = snapshot->cellKeys.front();
        const std::uint64_t bytes = vectorImportResultBytes(*snapshot);
        const bool sameSource = sourceKey.isEmpty() || snapshot->sourceKey == sourceKey;
        if (!parseVectorCellKey(key) || !snapshot->completedCellKeys.contains(key) || entries.contains(key)
            || !sameSource || std::uint64_t(entries.size()) >= residency.cellLimit
            || bytes > residency.byteLimit - total) {
            error = QStringLiteral("Retained transition snapshot violates identity or budget.");
            return false;
        }
        sourceKey = snapshot->sourceKey;
        total += bytes;
        VectorCellResidency::ResidencyEntry entry;
        entry.snapshot = snapshot;
        entry.snapshotBytes = bytes;
        entries.insert(key, std::move(entry));
    }
    residency.entries = std::move(entries);
    residency.sourceKey = sourceKey;
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
