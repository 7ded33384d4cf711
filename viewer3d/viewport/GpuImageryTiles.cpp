#include "viewer3d/viewport/GpuImageryTiles.h"

#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/VulkanTexture.h"

#include <QVulkanWindow>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint32_t heightBits = 0x7FFu;
constexpr int levelShift = 17;

std::uint32_t baseHeight(std::uint32_t layout)
{
    return layout & heightBits;
}

std::uint32_t levelCount(std::uint32_t layout)
{
    return layout >> levelShift;
}

bool sameResidentTile(const ResidentImageryTile& resident, const ImageryGpuTile& tile, std::uint32_t variant)
{
    return resident.layout == tile.packed && resident.variant == variant && !tile.sha256.isEmpty()
        && resident.digest == tile.sha256 && sameImageryRect(resident.rect, tile.source)
        && resident.imageSize == tile.atlas.size();
}

void destroyTexture(VulkanTexture* texture)
{
    texture->destroy();
    delete texture;
}

} // namespace

GpuImageryTiles::GpuImageryTiles() = default;

GpuImageryTiles::~GpuImageryTiles() = default;

bool GpuImageryTiles::isValidImageryTile(const ImageryGpuTile& tile)
{
    const int width = tile.atlas.isNull() ? 0 : tile.atlas.width();
    const int side = (2 * width - 8) / 3;
    if (width <= 0 || side < 1 || side > 1024 || width != side + (side + 1) / 2 + 4)
        return false;
    const std::uint32_t height = baseHeight(tile.packed);
    const std::uint32_t levels = levelCount(tile.packed);
    if (height < 1 || height > 1024 || levels < 1 || levels > 14)
        return false;
    QRect all;
    for (std::uint32_t level = 0; level < levels; ++level)
        all |= mipAtlasRect(QSize(side, int(height)), int(level));
    return all.top() == 0 && all.height() == tile.atlas.height();
}

QRectF GpuImageryTiles::exactCoverageRect(const std::vector<ResidentImageryTile>& tiles)
{
    if (tiles.empty())
        return QRectF();
    QRectF united;
    double area = 0.0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const QRectF& rect = tiles[i].rect;
        for (std::size_t j = i + 1; j < tiles.size(); ++j)
            if (rect.intersects(tiles[j].rect))
                return QRectF();
        united = i == 0 ? rect : united.united(rect);
        area += rect.width() * rect.height();
    }
    const double unionArea = united.width() * united.height();
    if (std::abs(area - unionArea) > 1e-9 * std::max(area, 1.0))
        return QRectF();
    return united;
}

void GpuImageryTiles::dropInProgress()
{
    if (inProgress)
        inProgress->destroy();
    inProgress.reset();
}

void GpuImageryTiles::retireSet(std::vector<ResidentImageryTile>& set, int frameSlot)
{
    for (ResidentImageryTile& tile : set)
        retiring.push_back({std::move(tile), frameSlot});
    set.clear();
}

void GpuImageryTiles::abandonBuild(int frameSlot)
{
    dropInProgress();
    retireSet(fallback, frameSlot);
    complete = true;
}

void GpuImageryTiles::retireAll(int frameSlot)
{
    dropInProgress();
    retireSet(outgoing, frameSlot);
    retireSet(fallback, frameSlot);
    retireSet(current, frameSlot);
    retireSet(cache, frameSlot);
    uploadOrder.clear();
    generation = noGeneration;
    complete = true;
}

void GpuImageryTiles::releaseAll()
{
    dropInProgress();
    outgoing.clear();
    fallback.clear();
    current.clear();
    cache.clear();
    retiring.clear();
    uploadOrder.clear();
    generation = noGeneration;
    complete = true;
}

void GpuImageryTiles::commit(int frameSlot, QString& error)
{
    bool differ = fallback.size() != current.size();
    for (std::size_t i = 0; !differ && i < fallback.size(); ++i) {
        const ResidentImageryTile& tile = fallback[i];
        differ = std::none_of(current.begin(), current.end(), [&tile](const ResidentImageryTile& other) {
            return other.texture == tile.texture && sameImageryRect(other.rect, tile.rect);
        });
    }
    const QRectF coverage = exactCoverageRect(current);
    if (differ && !coverage.isNull() && coverage == exactCoverageRect(fallback)) {
        // Same area: the old set stays for the blend until the transition
        // ends. An older outgoing set may still be sampled by frames in
        // flight: it retires with the slot.
        retireSet(outgoing, frameSlot);
        outgoing = std::exchange(current, std::move(fallback));
        transitionTimer.start();
    } else {
        retireSet(current, frameSlot);
        current = std::move(fallback);
    }
    fallback.clear();
    complete = true;
    error.clear();
}

bool GpuImageryTiles::reuse(const ImageryGpuTile& tile)
{
    const auto resident = std::find_if(current.begin(), current.end(), [&](const ResidentImageryTile& candidate) {
        return sameResidentTile(candidate, tile, variant);
    });
    if (resident != current.end()) {
        fallback.push_back(*resident);
        ++tilesReused;
        return true;
    }
    const auto cached = std::find_if(cache.begin(), cache.end(), [&](const ResidentImageryTile& candidate) {
        return sameResidentTile(candidate, tile, variant);
    });
    if (cached != cache.end()) {
        fallback.push_back(std::move(*cached));
        cache.erase(cached);
        ++tilesReused;
        return true;
    }
    return false;
}

void GpuImageryTiles::update(std::uint32_t newGeneration, const std::vector<ImageryGpuTile>& tiles, int frameSlot,
                             QString& error, bool newVariant, const std::function<std::vector<std::uint64_t>()>& order,
                             bool commitWhenComplete, FrameUploadBudget* frameBudget)
{
    const bool sameBuild = newGeneration == generation && newVariant == variant;
    if (!outgoing.empty() && !sameBuild) {
        if (!tiles.empty())
            return;
        retireSet(outgoing, frameSlot);
    }
    if (!sameBuild) {
        dropInProgress();
        retireSet(fallback, frameSlot);
        generation = newGeneration;
        variant = newVariant;
        complete = false;
        uploadOrder.clear();
        if (tiles.empty()) {
            retireSet(current, frameSlot);
            complete = true;
            return;
        }
        const bool valid = std::all_of(tiles.begin(), tiles.end(), [](const ImageryGpuTile& tile) {
            return !tile.source.isEmpty() && !tile.atlas.isNull() && isValidImageryTile(tile);
        });
        if (tiles.size() > maxTiles || !valid) {
            error = tiles.size() > maxTiles ? QStringLiteral("Too many GPU imagery tiles")
                                            : QStringLiteral("Invalid GPU imagery tile");
            complete = true;
            return;
        }
        fallback.reserve(tiles.size());
        std::vector<std::uint64_t> asked = order ? order() : std::vector<std::uint64_t>();
        std::vector<std::uint64_t> sorted = asked;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::uint64_t> identity(tiles.size());
        std::iota(identity.begin(), identity.end(), std::uint64_t(0));
        uploadOrder = sorted == identity ? std::move(asked) : std::move(identity);
    }
    if (complete)
        return;
    advance(tiles, frameSlot, error, commitWhenComplete, frameBudget);
}

void GpuImageryTiles::advance(const std::vector<ImageryGpuTile>& tiles, int frameSlot, QString& error,
                              bool commitWhenComplete, FrameUploadBudget* frameBudget)
{
    while (uploadOrder.size() < tiles.size()) {
        const ImageryGpuTile& appended = tiles[uploadOrder.size()];
        if (uploadOrder.size() >= maxTiles || appended.source.isEmpty() || appended.atlas.isNull()
            || !isValidImageryTile(appended)) {
            abandonBuild(frameSlot);
            error = QStringLiteral("Invalid appended imagery tile");
            return;
        }
        uploadOrder.push_back(uploadOrder.size());
    }
    if (fallback.size() >= tiles.size()) {
        if (commitWhenComplete)
            commit(frameSlot, error);
        return;
    }
    const ImageryGpuTile& tile = tiles[uploadOrder[fallback.size()]];
    try {
        bool reused = false;
        if (!inProgress) {
            reused = reuse(tile);
            if (!reused) {
                auto texture = std::make_unique<VulkanTexture>();
                texture->initialize(window, budget);
                // The atlas carries its own levels.
                texture->prepare(tile.atlas, false);
                inProgress = std::move(texture);
            }
        }
        if (!reused) {
            const std::uint64_t left =
                frameBudget ? frameBudget->limitBytes - std::min(frameBudget->limitBytes, frameBudget->usedBytes)
                            : VulkanTexture::maxStageBytes;
            const std::uint64_t staged = inProgress->stage(left);
            if (frameBudget) {
                frameBudget->usedBytes += std::min(left, staged);
                if (staged > left)
                    ++frameBudget->deferrals;
            }
            bytesStaged += staged;
            largestStagingStep = std::max(largestStagingStep, staged);
            if (!inProgress->isStaged()) {
                if (frameBudget && frameBudget->usedBytes >= frameBudget->limitBytes)
                    ++frameBudget->deferrals;
                return;
            }
            std::shared_ptr<VulkanTexture> texture(inProgress.release(), destroyTexture);
            texture->finishStaging();
            texture->recordUpload(window->currentCommandBuffer(), frameSlot);
            fallback.push_back({tile.source, std::move(texture), tile.atlas.size(), tile.sha256,
                                variant ? 1u : 0u, tile.packed});
            ++tilesUploaded;
        }
    } catch (const TextureBudgetExceeded& exceeded) {
        dropInProgress();
        if (!cache.empty()) {
            // Freed memory lets the next frame try again.
            cache.clear();
            return;
        }
        ++budgetFailures;
        retireSet(fallback, frameSlot);
        complete = true;
        error = QString::fromUtf8(exceeded.what());
        return;
    } catch (const std::exception& failure) {
        dropInProgress();
        retireSet(fallback, frameSlot);
        complete = true;
        error = QString::fromUtf8(failure.what());
        return;
    }
    if (commitWhenComplete && fallback.size() >= tiles.size())
        commit(frameSlot, error);
}

} // namespace Vantrel3D

namespace Vantrel3D {

namespace {

std::uint64_t tileTextureGpuBytes(const ResidentImageryTile& tile)
{
    return tile.texture ? tile.texture->imageBytes + tile.texture->stagingBytesHeld() : 0;
}

bool holdsTexture(const std::vector<ResidentImageryTile>& set, const VulkanTexture* texture)
{
    return std::any_of(set.begin(), set.end(),
                       [texture](const ResidentImageryTile& tile) { return tile.texture.get() == texture; });
}

} // namespace

void GpuImageryTiles::releaseSlot(int frameSlot, bool automaticBlend)
{
    for (std::vector<ResidentImageryTile>* set : {&outgoing, &current, &fallback}) {
        for (ResidentImageryTile& tile : *set) {
            if (tile.texture && tile.texture->uploadFrame == frameSlot)
                tile.texture->releaseStaging();
        }
    }
    std::vector<RetiringImageryTile> waiting;
    for (RetiringImageryTile& entry : retiring) {
        if (entry.slot != frameSlot) {
            waiting.push_back(std::move(entry));
            continue;
        }
        const VulkanTexture* texture = entry.tile.texture.get();
        if (!texture)
            continue;
        entry.tile.texture->releaseStaging();
        if (!holdsTexture(current, texture) && !holdsTexture(outgoing, texture) && !holdsTexture(fallback, texture)
            && !holdsTexture(cache, texture))
            cache.insert(cache.begin(), std::move(entry.tile));
    }
    retiring = std::move(waiting);
    trimCache();
    if (!outgoing.empty() && automaticBlend && transitionTimer.isValid() && transitionTimer.elapsed() >= transitionMs)
        retireSet(outgoing, frameSlot);
}

void GpuImageryTiles::trimCache()
{
    while (!cache.empty()
           && (cache.size() > cacheTileLimit || cacheGpuBytes() > cacheByteLimit
               || (budget && budget->gpuBytes > budget->effectiveGpuLimit())))
        cache.pop_back();
}

std::uint64_t GpuImageryTiles::cacheGpuBytes() const
{
    std::uint64_t bytes = 0;
    for (const ResidentImageryTile& tile : cache)
        bytes += tileTextureGpuBytes(tile);
    return bytes;
}

std::uint64_t GpuImageryTiles::stagedBytes() const
{
    std::vector<const VulkanTexture*> counted;
    std::uint64_t bytes = 0;
    const auto add = [&counted, &bytes](const VulkanTexture* texture) {
        if (!texture || std::find(counted.begin(), counted.end(), texture) != counted.end())
            return;
        counted.push_back(texture);
        bytes += texture->stagingBytesHeld();
    };
    for (const std::vector<ResidentImageryTile>* set : {&current, &fallback, &outgoing, &cache})
        for (const ResidentImageryTile& tile : *set)
            add(tile.texture.get());
    for (const RetiringImageryTile& entry : retiring)
        add(entry.tile.texture.get());
    add(inProgress.get());
    return bytes;
}

} // namespace Vantrel3D
