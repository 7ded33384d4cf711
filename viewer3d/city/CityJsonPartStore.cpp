#include "viewer3d/city/CityJsonPartStore.h"

#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonReader.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <map>
#include <stdexcept>

namespace Vantrel3D {
namespace {

using cityjson_detail::poll;

std::uint64_t estimatedBytes(const CityJsonDocument& part)
{
    QJsonObject root = part.json;
    root.remove(QLatin1String("vertices"));
    root.remove(QLatin1String("geometry-templates"));
    return static_cast<std::uint64_t>(
               Vantrel::Core::Serialization::JsonText::write(QJsonDocument(root), QJsonDocument::Compact).size()) +
        24u * part.vertices.size();
}

} // namespace

CityJsonPartStore::CityJsonPartStore(std::shared_ptr<const CityJsonDocument> sourceSnapshot,
    std::uint64_t maximumBytesValue, std::uint64_t maximumEntriesValue, const std::function<void()>& cancel)
    : source(std::move(sourceSnapshot))
    , maximumBytes(maximumBytesValue)
    , maximumEntries(maximumEntriesValue)
{
    if (!source)
        throw std::invalid_argument("City part store requires a source snapshot");
    const QJsonObject objects = expandedCityObjects(*source);
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        poll(cancel);
        std::map<QString, std::uint64_t> perLod;
        const QJsonArray geometries = it.value().toObject().value(QLatin1String("geometry")).toArray();
        for (const QJsonValue& geometry : geometries) {
            poll(cancel);
            ++perLod[geometry.toObject().value(QLatin1String("lod")).toVariant().toString()];
        }
        for (const auto& [lod, count] : perLod) {
            if (index.size() >= 100000)
                throw std::invalid_argument("City part index budget exceeded");
            index.push_back(CityJsonPartIndexEntry {it.key(), lod, count});
        }
    }
}

std::shared_ptr<const CityJsonDocument> CityJsonPartStore::get(
    const QString& objectId, const QString& lod, bool allLods, const std::function<void()>& cancel)
{
    poll(cancel);
    if (objectId.isEmpty())
        throw std::invalid_argument("City part request needs an object scope");
    const QString keyLod = allLods ? QString() : lod;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->allLods == allLods && it->lod == keyLod && it->objectId == objectId) {
            entries.splice(entries.begin(), entries, it);
            ++hits;
            return entries.front().part;
        }
    }
    auto part = std::make_shared<const CityJsonDocument>(
        cityJsonObjectScope(*source, objectId, lod, allLods, cancel, {}, nullptr));
    const std::uint64_t bytes = estimatedBytes(*part);
    poll(cancel);
    ++misses;
    if (maximumEntries != 0 && bytes <= maximumBytes) {
        entries.push_front(Entry {allLods, keyLod, objectId, part, bytes});
        ++entryCount;
        cachedBytes += bytes;
        while (cachedBytes > maximumBytes || entryCount > maximumEntries) {
            cachedBytes -= entries.back().bytes;
            entries.pop_back();
            --entryCount;
        }
    }
    return part;
}

} // namespace Vantrel3D
