#include "viewer3d/city/CityJsonObjectScope.h"

#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonReader.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QVariant>

#include <unordered_map>

namespace Vantrel3D {
namespace {

using cityjson_detail::refuse;

using cityjson_detail::poll;

struct Scope {
    const CityJsonDocument& source;
    const QJsonObject objects;
    const std::function<void()>& cancel;
    std::vector<std::uint64_t>* sourceIndices;
    QHash<QString, QStringList> children;
    QSet<QString> descend;
    QSet<QString> context;
    QSet<QString> inProgress;
    std::unordered_map<std::uint64_t, std::uint64_t> vertexMap;
    std::uint64_t boundaryValues = 0;
    CityJsonDocument out;

    void walk(const QString& id, int depth, bool descending)
    {
        poll(cancel);
        if (depth > 64)
            refuse("City object scope hierarchy exceeds 64 levels");
        if (!objects.contains(id))
            refuse("Missing city scope hierarchy reference");
        if (inProgress.contains(id))
            refuse("Cyclic city object scope hierarchy");
        QSet<QString>& target = descending ? descend : context;
        if (target.contains(id))
            return;
        inProgress.insert(id);
        target.insert(id);
        if (descending) {
            const QStringList below = children.value(id);
            for (const QString& child : below)
                walk(child, depth + 1, true);
        } else {
            const QJsonArray parents = objects.value(id).toObject().value(QLatin1String("parents")).toArray();
            for (const QJsonValue& parent : parents)
                walk(parent.toString(), depth + 1, false);
        }
        inProgress.remove(id);
    }

    QJsonValue remap(const QJsonValue& value, int depth)
    {
        poll(cancel);
        if (depth > 8 || ++boundaryValues > 1000000)
            refuse("City object scope boundary budget exceeded");
        if (value.isArray()) {
            const QJsonArray array = value.toArray();
            QJsonArray result;
            for (const QJsonValue& element : array)
                result.append(remap(element, depth + 1));
            return result;
        }
        if (!cityjson_detail::isIndexBelow(value, static_cast<double>(source.vertices.size())))
            refuse("Invalid scoped city vertex");
        const auto index = static_cast<std::uint64_t>(value.toDouble());
        if (const auto found = vertexMap.find(index); found != vertexMap.end())
            return static_cast<qint64>(found->second);
        if (out.vertices.size() >= 100000)
            refuse("City object scope vertex budget exceeded");
        const std::uint64_t next = out.vertices.size();
        out.vertices.push_back(source.vertices[index]);
        if (sourceIndices)
            sourceIndices->push_back(index);
        vertexMap.emplace(index, next);
        return static_cast<qint64>(next);
    }
};

QJsonArray keptReferences(const QJsonArray& references, const QSet<QString>& kept)
{
    QJsonArray result;
    for (const QJsonValue& reference : references) {
        if (kept.contains(reference.toString()))
            result.append(reference);
    }
    return result;
}

} // namespace

CityJsonDocument cityJsonObjectScope(const CityJsonDocument& source, const QString& objectId, const QString& lod,
    bool allLods, const std::function<void()>& cancel, const QJsonObject& residents,
    std::vector<std::uint64_t>* sourceIndices)
{
    if (objectId.isEmpty() && residents.isEmpty())
        return source;
    Scope scope {source, expandedCityObjects(source), cancel, sourceIndices, {}, {}, {}, {}, {}, 0, {}};
    const QJsonObject& objects = scope.objects;
    const bool residentMode = !residents.isEmpty();
    if (!residentMode && !objects.contains(objectId))
        refuse("Selected city object no longer exists");
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        poll(cancel);
        const QJsonObject object = it.value().toObject();
        QStringList& own = scope.children[it.key()];
        const QJsonArray childList = object.value(QLatin1String("children")).toArray();
        for (const QJsonValue& child : childList)
            own.append(child.toString());
        const QJsonArray parentList = object.value(QLatin1String("parents")).toArray();
        for (const QJsonValue& parent : parentList)
            scope.children[parent.toString()].append(it.key());
    }

    QHash<QString, QString> familyLod;
    QHash<QString, QString> familyRoot;
    if (residentMode) {
        for (auto it = residents.begin(); it != residents.end(); ++it) {
            scope.descend.clear();
            scope.walk(it.key(), 0, true);
            for (const QString& id : std::as_const(scope.descend)) {
                if (familyLod.contains(id))
                    refuse("Overlapping resident city families");
                familyLod.insert(id, it.value().toString());
                familyRoot.insert(id, it.key());
            }
        }
        scope.descend.clear();
        for (auto it = familyLod.begin(); it != familyLod.end(); ++it)
            scope.descend.insert(it.key());
    } else {
        scope.walk(objectId, 0, true);
    }
    for (const QString& id : QSet<QString>(scope.descend))
        scope.walk(id, 0, false);

    QSet<QString> rootsWithGeometry;
    QJsonObject outObjects;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QString& id = it.key();
        if (!scope.context.contains(id))
            continue;
        poll(cancel);
        QJsonObject object = it.value().toObject();
        const bool kept = scope.descend.contains(id);
        const QString wanted = residentMode ? familyLod.value(id) : lod;
        const QJsonArray geometries = object.value(QLatin1String("geometry")).toArray();
        QJsonArray outGeometries;
        for (const QJsonValue& value : geometries) {
            const QJsonObject geometry = value.toObject();
            const QJsonValue lodValue = geometry.value(QLatin1String("lod"));
            const bool stays = kept && (allLods || lodValue.toVariant().toString() == wanted);
            if (!stays) {
                outGeometries.append(QJsonObject {{QLatin1String("type"), QStringLiteral("MultiSurface")},
                    {QLatin1String("lod"), lodValue}, {QLatin1String("boundaries"), QJsonArray {}}});
                continue;
            }
            const QJsonValue boundaries = geometry.value(QLatin1String("boundaries"));
            if (!boundaries.isArray())
                refuse("Missing scoped city boundaries");
            if (residentMode && !boundaries.toArray().isEmpty())
                rootsWithGeometry.insert(familyRoot.value(id));
            QJsonObject scoped = geometry;
            scoped.insert(QLatin1String("boundaries"), scope.remap(boundaries, 0));
            outGeometries.append(scoped);
        }
        for (const char* member : {"parents", "children"}) {
            const QLatin1String key(member);
            if (object.contains(key))
                object.insert(key, keptReferences(object.value(key).toArray(), scope.context));
        }
        object.insert(QLatin1String("geometry"), outGeometries);
        outObjects.insert(id, object);
    }
    if (residentMode && rootsWithGeometry.size() != residents.size())
        refuse("Resident city family has no geometry at requested LoD");

    CityJsonDocument result;
    result.json = source.json;
    result.json.insert(QLatin1String("CityObjects"), outObjects);
    result.notes = source.notes;
    result.vertices = std::move(scope.out.vertices);
    return result;
}

} // namespace Vantrel3D
