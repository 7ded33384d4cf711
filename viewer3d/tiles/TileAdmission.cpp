#include "viewer3d/tiles/TileAdmission.h"

#include "viewer3d/models/GltfModel.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/TileBatchLoading.h"
#include "viewer3d/tiles/TileLodSelection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t admissionSelectionLimit = 256;
constexpr int admissionRelaxations = 16;
// At the last but one relaxation only the coarsest tiles are left to qualify.
constexpr int admissionCoarsestStep = 14;
constexpr std::uint64_t admissionVertexBytes = 72;

const char* const noFittingSelection =
    "No complete visible tile selection fits the streaming budget; previous model retained";

void checkAdmissionCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load())
        throw std::runtime_error("Tile admission cancelled");
}

std::vector<std::int32_t> parentTable(const TileLodIndex& index)
{
    std::vector<std::int32_t> parent(index.nodes.size(), -1);
    for (std::size_t i = 0; i < index.nodes.size(); ++i) {
        for (const std::uint64_t child : index.nodes[i].children)
            parent.at(child) = std::int32_t(i);
    }
    return parent;
}

// Whether `ancestor` lies above `tile`; the walk is bounded so that a
// malformed table cannot loop.
bool descendsFrom(const std::vector<std::int32_t>& parent, std::uint64_t tile, std::uint64_t ancestor)
{
    std::int32_t p = parent.at(tile);
    for (std::size_t steps = 0; p >= 0 && steps < parent.size(); ++steps) {
        if (std::uint64_t(p) == ancestor)
            return true;
        p = parent[std::size_t(p)];
    }
    return false;
}

// The content-bearing replacing ancestor whose error counts least on screen,
// or -1 when there is none.
std::int64_t fallbackAncestor(const TileLodIndex& index, const std::vector<std::int32_t>& parent, const Vec3d& eye,
                              const std::vector<std::uint64_t>& selection)
{
    // Ancestors of the selection, in index order, without the selected tiles.
    std::vector<std::uint64_t> ancestors;
    for (const std::uint64_t tile : selection) {
        std::int32_t p = parent.at(tile);
        for (std::size_t steps = 0; p >= 0 && steps < parent.size(); ++steps) {
            ancestors.push_back(std::uint64_t(p));
            p = parent[std::size_t(p)];
        }
    }
    std::sort(ancestors.begin(), ancestors.end());
    ancestors.erase(std::unique(ancestors.begin(), ancestors.end()), ancestors.end());
    std::vector<std::uint64_t> selected = selection;
    std::sort(selected.begin(), selected.end());

    std::int64_t best = -1;
    double bestValue = std::numeric_limits<double>::infinity();
    for (const std::uint64_t i : ancestors) {
        const TileLodNode& node = index.nodes[i];
        if (!node.hasContent || node.additive || std::binary_search(selected.begin(), selected.end(), i))
            continue;
        const double dx = eye.x - node.centre.x;
        const double dy = eye.y - node.centre.y;
        const double dz = eye.z - node.centre.z;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz) - node.radius;
        const double value = node.error / std::max(d, 0.000001);
        // Strictly smaller: on a tie the lower index stays.
        if (best < 0 || value < bestValue) {
            best = std::int64_t(i);
            bestValue = value;
        }
    }
    return best;
}

std::vector<std::uint64_t> coarsened(const std::vector<std::int32_t>& parent,
                                     const std::vector<std::uint64_t>& selection, std::uint64_t ancestor)
{
    std::vector<std::uint64_t> result;
    result.reserve(selection.size());
    bool placed = false;
    for (const std::uint64_t tile : selection) {
        if (!descendsFrom(parent, tile, ancestor)) {
            result.push_back(tile);
        } else if (!placed) {
            result.push_back(ancestor);
            placed = true;
        }
    }
    return result;
}

std::uint64_t tileModelBytes(const Tileset& tileset, std::uint64_t t, TileContentCache* cache, NetworkTiles* fetcher,
                             const std::atomic<bool>& cancel)
{
    const TilesetTile& tile = tileset.tiles.at(t);
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < tile.contents.size(); ++k) {
        if (tile.contents[k].externalRoot >= 0)
            continue;
        // Read as the batch reads it: a kind the batch cannot load is named here already.
        const std::shared_ptr<const GltfModel> model = readTileContent(tile, k, cache, fetcher, cancel);
        const std::uint64_t add = std::uint64_t(model->vertices.size()) * admissionVertexBytes;
        bytes = add > std::numeric_limits<std::uint64_t>::max() - bytes ? std::numeric_limits<std::uint64_t>::max()
                                                                        : bytes + add;
    }
    return bytes;
}

} // namespace

bool admitVisibleTiles(const TileLodIndex& index, TileLodCamera& camera, const std::atomic<bool>& cancel,
                       const TileFitPredicate& fits)
{
    bool selectionLimited = false;
    std::vector<std::uint64_t> selection;
    for (int n = 0;;) {
        checkAdmissionCancel(cancel);
        TileLodSelection visible = selectTileLod(index, camera, cancel, admissionSelectionLimit);
        if (!visible.budgetExhausted) {
            selection = std::move(visible.tiles);
            break;
        }
        camera.maximumScreenSpaceError = n == admissionCoarsestStep ? 1e100 : camera.maximumScreenSpaceError * 2.0;
        selectionLimited = true;
        if (++n == admissionRelaxations)
            throw std::runtime_error("Visible tile selection exceeds traversal budget");
    }

    const std::vector<std::int32_t> parent = parentTable(index);
    for (std::size_t iteration = 0;;) {
        checkAdmissionCancel(cancel);
        if (fits(selection))
            return selectionLimited;
        const std::int64_t ancestor = fallbackAncestor(index, parent, camera.eye, selection);
        if (ancestor < 0)
            throw std::runtime_error(noFittingSelection);
        selection = coarsened(parent, selection, std::uint64_t(ancestor));
        selectionLimited = true;
        if (++iteration > index.nodes.size())
            throw std::runtime_error(noFittingSelection);
    }
}

bool estimateTileBatchFits(TileByteEstimates& estimates, const Tileset& tileset,
                           const std::vector<std::uint64_t>& selection, TileContentCache* cache, NetworkTiles* fetcher,
                           const std::atomic<bool>& cancel, std::uint64_t budget)
{
    std::uint64_t total = 0;
    for (const std::uint64_t t : selection) {
        if (cancel.load())
            throw std::runtime_error("Tile estimate cancelled");
        auto known = estimates.find(t);
        if (known == estimates.end())
            known = estimates.emplace(t, tileModelBytes(tileset, t, cache, fetcher, cancel)).first;
        const std::uint64_t bytes = known->second;
        if (total > budget || bytes > budget - total)
            return false;
        total += bytes;
    }
    return true;
}

bool tryTileBatch(TileBatchFitContext& context, const std::vector<std::uint64_t>& selection)
{
    context.model.reset();
    context.sources.clear();
    context.coverage = TileBatchCoverage{};
    if (!estimateTileBatchFits(context.estimates, context.tileset, selection, context.cache, context.fetcher,
                               context.cancel, context.budget))
        return false;
    std::shared_ptr<const PlacedModel> batch;
    try {
        batch = loadTileBatch(context.tileset, selection, context.reference, context.cancel, context.cache,
                              &context.sources, context.fetcher, &context.coverage, context.budget);
    } catch (const TileBatchBudgetError&) {
        return false;
    }
    if (context.coverage.remainingTiles > 0)
        return false;
    context.model = std::move(batch);
    return true;
}

void runTileBatchJob(const TileBatchJobInput& input)
{
    TileStreamJob& job = *input.job;
    try {
        TileByteEstimates estimates;
        TileBatchFitContext context{estimates,       job.model,      job.sources,          job.coverage,
                                    input.tileset,   input.cache.get(), input.fetcher.get(), input.reference,
                                    job.cancelled,   input.budget};
        TileLodCamera camera = input.camera;
        job.selectionLimited = admitVisibleTiles(
            input.lodIndex, camera, job.cancelled,
            [&context](const std::vector<std::uint64_t>& selection) { return tryTileBatch(context, selection); });
    } catch (const std::exception& error) {
        job.error = QString::fromUtf8(error.what());
    } catch (...) {
        job.error = QStringLiteral("Tile batch failed");
    }
    job.finished.store(true);
}

} // namespace Vantrel3D
