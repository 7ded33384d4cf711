#include "viewer3d/tiles/TileBatchLoading.h"

#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/models/ModelMetadataTexels.h"
#include "viewer3d/models/ModelPlacing.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/TileAtlasLayout.h"
#include "viewer3d/tiles/TileContentCache.h"
#include "viewer3d/tiles/TileProvenanceText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t minBudget = 67108864;
constexpr std::uint64_t maxBudget = 134217728;
constexpr std::size_t maxSelection = 256;
constexpr std::size_t maxContents = 512;
constexpr std::size_t maxMaterials = 1024;
constexpr std::uint64_t vertexBytes = 72;
constexpr std::int64_t texelsPerMaterial = 30;

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load())
        throw std::runtime_error("Tile batch cancelled");
}

[[noreturn]] void cannotLoad(const TilesetTile& tile, std::size_t index, const TilesetContent& content,
                             QString detail)
{
    const QString status = content.status.isEmpty() ? QStringLiteral("Unknown") : content.status;
    if (detail.isEmpty())
        detail = QStringLiteral("Content decoder unavailable");
    const QString source =
        content.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    throw std::runtime_error(QStringLiteral("Cannot load tile %1 content %2 (%3): %4. Source: %5")
                                 .arg(tile.path, QString::number(index), status, detail, source)
                                 .toStdString());
}

// The content kinds read as models; any other is named as what it is.
QString contentPath(const TilesetTile& tile, std::size_t index, const TilesetContent& content, NetworkTiles* fetcher,
                    const std::atomic<bool>& cancel)
{
    if (content.status == QLatin1String("GLB") || content.status == QLatin1String("glTF"))
        return fetcher ? fetcher->model(content.url, cancel) : content.url.toLocalFile();
    if (content.status == QLatin1String("b3dm") && content.url.isLocalFile() && !fetcher)
        return content.url.toLocalFile();
    cannotLoad(tile, index, content, content.detail);
}

std::shared_ptr<const GltfModel> readContentModel(const QString& path, TileContentCache* cache,
                                                  const std::atomic<bool>& cancel)
{
    if (cache)
        return cache->get(path, cancel);
    return std::make_shared<const GltfModel>(readGltfModel(path, cancel, {}, minBudget, DegenerateTrianglePolicy::Skip));
}

ModelPlacement tilePlacement(const TilesetTile& tile)
{
    ModelPlacement placement;
    placement.tileEcefTransform = tile.world;
    placement.useTileEcefTransform = true;
    placement.heightMode = ModelHeightMode::Ellipsoidal;
    return placement;
}

// Everything merged so far.
struct Batch {
    std::shared_ptr<PlacedModel> model;
    std::shared_ptr<ModelMaterials> materials;
    QList<QImage> images;
    std::vector<std::size_t> materialBases;
    std::vector<SourceStamp> stamps;
    std::size_t contents = 0;
    // Placed contents whose vertices are appended once the loop has finished:
    // one exact reservation instead of one per content, which would copy the
    // growing array again for every content.
    std::vector<std::shared_ptr<const PlacedModel>> placedContents;
    std::uint64_t vertexCount = 0;
};

void mergeContent(Batch& batch, const Tileset& tileset, std::uint64_t t, std::size_t k,
                  const std::shared_ptr<const SceneReference>& reference, const std::atomic<bool>& cancel,
                  TileContentCache* cache, NetworkTiles* fetcher, std::uint64_t budget)
{
    const TilesetTile& tile = tileset.tiles[t];
    const TilesetContent& content = tile.contents[k];
    checkCancel(cancel);
    if (++batch.contents > maxContents)
        throw TileBatchBudgetError("Tile batch exceeds 512 contents");
    const std::shared_ptr<const GltfModel> model = readTileContent(tile, k, cache, fetcher, cancel);
    batch.stamps.insert(batch.stamps.end(), model->sources.begin(), model->sources.end());

    const std::uint64_t v = batch.vertexCount;
    const std::uint64_t room = budget / vertexBytes;
    if (v > room || model->vertices.size() > room - v)
        throw TileBatchBudgetError("Tile batch geometry exceeds configured budget");
    const std::shared_ptr<const PlacedModel> placed = placeModel(*model, reference, tilePlacement(tile), {});
    if (!placed->materials || placed->materials->atlas.isNull())
        throw std::runtime_error("Missing tile materials");
    batch.model->skippedDegenerateTriangles += placed->skippedDegenerateTriangles;
    if ((v + placed->vertices.size()) * vertexBytes > budget)
        throw TileBatchBudgetError("Tile batch geometry exceeds configured budget");

    QList<QImage> trial = batch.images;
    trial.append(placed->materials->atlas);
    std::vector<ModelMaterialInstance>& instances = batch.materials->instances;
    if (!layoutTileAtlas(trial, instances.size() + placed->materials->instances.size()).ok)
        throw TileBatchBudgetError("Tile batch atlas budget exceeded");

    const std::size_t base = instances.size();
    batch.materialBases.push_back(base);
    instances.insert(instances.end(), placed->materials->instances.begin(), placed->materials->instances.end());
    if (instances.size() > maxMaterials)
        throw TileBatchBudgetError("Tile batch exceeds 1024 materials");
    for (ModelMaterialRange range : placed->materials->ranges) {
        range.firstVertex += static_cast<std::uint32_t>(v);
        range.materialIndex += static_cast<std::uint32_t>(base);
        batch.materials->ranges.push_back(range);
    }
    for (GltfModelRecord record : placed->featureRecords) {
        record.firstVertex += v;
        batch.model->featureRecords.push_back(std::move(record));
    }
    batch.model->tileContents.push_back(TileContentRange{tileProvenanceText(tileset, t, k), tile.manifest, tile.path,
                                                         content.url, k, v, placed->vertices.size(), tile.metadata,
                                                         content.metadata, tile.extras});
    batch.images.append(placed->materials->atlas);
    batch.vertexCount += placed->vertices.size();
    batch.placedContents.push_back(placed);
}

void appendVertices(Batch& batch)
{
    std::vector<TerrainVertex>& vertices = batch.model->vertices;
    vertices.reserve(static_cast<std::size_t>(batch.vertexCount));
    for (const auto& placed : batch.placedContents)
        vertices.insert(vertices.end(), placed->vertices.begin(), placed->vertices.end());
    batch.placedContents.clear();
}

void moveTextureRectangles(Batch& batch, const TileAtlasLayout& layout)
{
    std::vector<ModelMaterialInstance>& instances = batch.materials->instances;
    for (std::size_t i = 0; i < batch.materialBases.size(); ++i) {
        const std::size_t end = i + 1 < batch.materialBases.size() ? batch.materialBases[i + 1] : instances.size();
        const QPoint at = layout.positions[i];
        for (std::size_t m = batch.materialBases[i]; m < end; ++m) {
            for (ModelTextureSlot& slot : instances[m].textures) {
                if (slot.w > 0.0f) {
                    slot.x += float(at.x());
                    slot.y += float(at.y());
                }
            }
        }
    }
}

void composeAtlas(Batch& batch, const TileAtlasLayout& layout, const std::atomic<bool>& cancel)
{
    std::vector<ModelMaterialInstance>& instances = batch.materials->instances;
    const int width = layout.width;
    const std::int64_t rows = (std::int64_t(instances.size()) * texelsPerMaterial + width - 1) / width;
    const std::int64_t height = layout.height + rows;
    if (height > 4096 || std::int64_t(width) * height * 4 > 33554432)
        throw std::runtime_error("Tile batch atlas exceeds 32 MiB");
    QImage atlas(width, int(height), QImage::Format_RGBA8888);
    if (atlas.isNull())
        throw std::runtime_error("Tile atlas allocation failed");
    atlas.fill(Qt::white);
    {
        QPainter painter(&atlas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (qsizetype i = 0; i < batch.images.size(); ++i) {
            checkCancel(cancel);
            painter.drawImage(layout.positions[std::size_t(i)], batch.images[i]);
        }
    }
    for (std::size_t m = 0; m < instances.size(); ++m) {
        const std::uint64_t first = std::uint64_t(m) * texelsPerMaterial;
        const MetadataTexelPosition p = metadataTexelPosition(width, layout.height, first);
        instances[m].metadataTexel = {float(p.column), float(p.row)};
        instances[m].reserved = {0.0f, 0.0f};
        // Slot-major: slot 0 floats 0..5, slot 1 floats 6..11 ...
        float values[texelsPerMaterial];
        static_assert(sizeof(values) == sizeof(instances[m].textures));
        std::memcpy(values, instances[m].textures.data(), sizeof(values));
        writeMetadataFloats(atlas, layout.height, first, values, texelsPerMaterial);
    }
    batch.materials->atlas = std::move(atlas);
}

void computeBounds(PlacedModel& model)
{
    float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max()};
    float high[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                     std::numeric_limits<float>::lowest()};
    for (const TerrainVertex& vertex : model.vertices) {
        const float* p = reinterpret_cast<const float*>(&vertex);
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    double squared = 0.0;
    for (int a = 0; a < 3; ++a) {
        model.boundsCentre[std::size_t(a)] = (low[a] + high[a]) / 2.0f;
        const double side = double(high[a]) - double(low[a]);
        squared += side * side;
    }
    model.boundsRadius = float(std::sqrt(squared) / 2.0);
}

} // namespace

std::shared_ptr<const GltfModel> readTileContent(const TilesetTile& tile, std::size_t index, TileContentCache* cache,
                                                 NetworkTiles* fetcher, const std::atomic<bool>& cancel)
{
    const TilesetContent& content = tile.contents.at(index);
    const QString path = contentPath(tile, index, content, fetcher, cancel);
    try {
        return readContentModel(path, cache, cancel);
    } catch (const std::exception& error) {
        if (cancel.load())
            throw;
        QString reason = QString::fromUtf8(error.what());
        // The reader's sentence ends with its own full stop; the message adds one.
        if (reason.endsWith(u'.'))
            reason.chop(1);
        cannotLoad(tile, index, content, reason);
    }
}

std::shared_ptr<const PlacedModel> loadTileBatch(const Tileset& tileset, const std::vector<std::uint64_t>& selection,
                                                 std::shared_ptr<const SceneReference> reference,
                                                 const std::atomic<bool>& cancel, TileContentCache* cache,
                                                 std::vector<SourceStamp>* stamps, NetworkTiles* fetcher,
                                                 TileBatchCoverage* coverage, std::uint64_t budget)
{
    if (budget < minBudget || budget > maxBudget)
        throw std::invalid_argument("Tile batch geometry budget must be between 64 and 128 MiB");
    if (coverage)
        *coverage = TileBatchCoverage{};
    if (selection.size() > maxSelection)
        throw std::runtime_error("Tile selection exceeds 256 tiles");

    Batch batch;
    batch.model = std::make_shared<PlacedModel>();
    batch.model->reference = reference;
    batch.model->tilesetSource = tileset.path;
    batch.materials = std::make_shared<ModelMaterials>();

    for (std::uint64_t t : selection) {
        if (t >= tileset.tiles.size())
            throw std::runtime_error("Invalid selected tile");
        const TilesetTile& tile = tileset.tiles[t];
        for (std::size_t k = 0; k < tile.contents.size(); ++k) {
            if (tile.contents[k].externalRoot >= 0)
                continue; // a reference to an external tileset, merged through its own tiles
            mergeContent(batch, tileset, t, k, reference, cancel, cache, fetcher, budget);
        }
    }

    appendVertices(batch);
    if (coverage)
        *coverage = TileBatchCoverage{selection.size(), 0};
    if (stamps)
        *stamps = batch.stamps;
    if (batch.model->vertices.empty())
        return batch.model;

    const TileAtlasLayout layout = layoutTileAtlas(batch.images, batch.materials->instances.size());
    if (!layout.ok)
        throw std::runtime_error("Tile atlas layout failed");
    moveTextureRectangles(batch, layout);
    composeAtlas(batch, layout, cancel);
    for (const SourceStamp& stamp : batch.stamps) {
        if (!sourceUnchanged(stamp))
            throw std::runtime_error("Tile source changed while assembling batch");
    }
    checkCancel(cancel);
    batch.model->materials = batch.materials;
    computeBounds(*batch.model);
    return batch.model;
}

std::shared_ptr<const PlacedModel> loadTileBatch(const Tileset& tileset, const std::vector<std::uint64_t>& selection,
                                                 std::shared_ptr<const SceneReference> reference,
                                                 const std::atomic<bool>& cancel, TileContentCache* cache,
                                                 std::vector<SourceStamp>* stamps, NetworkTiles* fetcher,
                                                 TileBatchCoverage* coverage)
{
    return loadTileBatch(tileset, selection, std::move(reference), cancel, cache, stamps, fetcher, coverage, minBudget);
}

} // namespace Vantrel3D
