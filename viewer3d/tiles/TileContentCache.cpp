#include "viewer3d/tiles/TileContentCache.h"

#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/models/GltfPropertyTable.h"

#include <QFileInfo>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t readBudget = 67108864;

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load())
        throw std::runtime_error("Tile cache read cancelled");
}

bool sourcesUnchanged(const GltfModel& model)
{
    return std::all_of(model.sources.begin(), model.sources.end(),
                       [](const SourceStamp& stamp) { return sourceUnchanged(stamp); });
}

} // namespace

TileContentCache::TileContentCache(std::size_t budget, std::size_t entryLimit)
    : budgetBytes(budget)
    , maxEntries(entryLimit)
{
}

std::size_t TileContentCache::estimateBytes(const GltfModel& model)
{
    std::size_t bytes = sizeof(GltfModelRecord) * model.featureRecords.capacity();
    bytes += sizeof(TerrainVertex) * model.vertices.capacity();
    std::set<const GltfPropertyTable*> tables;
    for (const GltfModelRecord& record : model.featureRecords) {
        bytes += 4 * record.featureIds.capacity() + 2 * static_cast<std::size_t>(record.label.size());
        if (record.propertyTable && tables.insert(record.propertyTable.get()).second)
            bytes += static_cast<std::size_t>(record.propertyTable->cpuBytes);
    }
    if (model.materials) {
        bytes += static_cast<std::size_t>(model.materials->atlas.sizeInBytes());
        bytes += sizeof(ModelMaterialInstance) * model.materials->instances.capacity();
        bytes += sizeof(ModelMaterialRange) * model.materials->ranges.capacity();
    }
    return bytes;
}

std::shared_ptr<const GltfModel> TileContentCache::get(const QString& path, const std::atomic<bool>& cancel)
{
    checkCancel(cancel);
    const QString key = QFileInfo(path).absoluteFilePath();
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.path == key; });
    if (found != entries.end()) {
        if (sourcesUnchanged(*found->model)) {
            entries.splice(entries.begin(), entries, found);
            ++hits;
            return entries.front().model;
        }
        bytesHeld -= found->bytes;
        entries.erase(found);
        ++invalidations;
    }

    ++misses;
    auto model = std::make_shared<const GltfModel>(
        readGltfModel(key, cancel, {}, readBudget, DegenerateTrianglePolicy::Skip));
    checkCancel(cancel);
    const std::size_t bytes = estimateBytes(*model);
    if (bytes > budgetBytes || maxEntries == 0)
        return model;
    while (!entries.empty() && (entries.size() >= maxEntries || bytesHeld > budgetBytes - bytes)) {
        bytesHeld -= entries.back().bytes;
        entries.pop_back();
        ++evictions;
    }
    entries.push_front(Entry{key, model, bytes});
    bytesHeld += bytes;
    return model;
}

void TileContentCache::invalidateChanged()
{
    for (auto it = entries.begin(); it != entries.end();) {
        if (sourcesUnchanged(*it->model)) {
            ++it;
            continue;
        }
        bytesHeld -= it->bytes;
        it = entries.erase(it);
        ++invalidations;
    }
}

std::vector<SourceStamp> TileContentCache::stamps() const
{
    std::vector<SourceStamp> all;
    for (const Entry& entry : entries)
        all.insert(all.end(), entry.model->sources.begin(), entry.model->sources.end());
    return all;
}

} // namespace Vantrel3D
