#include "viewer3d/city/CityGmlSurfaceDocument.h"

#include "viewer3d/city/CityGmlCrs.h"
#include "viewer3d/city/CityJsonIndexRule.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace Vantrel3D {
namespace {

using cityjson_detail::poll;

constexpr std::size_t maximumVertices = 100000;

// The ids a material or texture may target a surface by: its composites
// first, then its own polygon (or patch surface) id.
QStringList targetKeys(const CityGmlSurface& surface)
{
    QStringList keys = surface.compositeSurfaceIds;
    keys.append(surface.patchIndex >= 0 ? surface.surfaceId : surface.polygonId);
    return keys;
}

QJsonObject cityObject(const CityGmlObject& object)
{
    QJsonObject attributes = object.attributes;
    attributes.insert(QLatin1String("name"), object.name);
    if (!object.parentSurfaceId.isEmpty())
        attributes.insert(QLatin1String("gml:parentSurfaceId"), object.parentSurfaceId);
    QJsonObject result {{QLatin1String("type"), object.type}, {QLatin1String("attributes"), attributes}};
    if (!object.parentId.isEmpty())
        result.insert(QLatin1String("parents"), QJsonArray {object.parentId});
    return result;
}

// [rings] as one more level; a braced QJsonArray {rings} would only copy it.
QJsonArray oneSurface(const QJsonArray& rings)
{
    QJsonArray surface;
    surface.append(rings);
    return surface;
}

constexpr std::uint32_t bit(int field)
{
    return 1u << field;
}

// Objects of one key set, copied from a shape made once and filled in
// place: that spares every insertion its key search, key copy and move of
// the later members. Values that repeat from object to object are part of
// the shape, so that only the others are written.
class ObjectShape {
public:
    // Members are `keys[f]` for the bits f of `fields`; those in `fixed`
    // take their value from `values` here, the others in `filled`.
    ObjectShape(const QLatin1String* keys, std::uint32_t fields, std::uint32_t fixed, const QJsonValue* values)
    {
        for (int field = 0; field < 32; ++field) {
            if (fields & bit(field))
                m_object.insert(keys[field], (fixed & bit(field)) ? values[field] : QJsonValue(QJsonValue::Null));
        }
        qsizetype position = 0;
        for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it, ++position) {
            for (int field = 0; field < 32; ++field) {
                if ((fields & bit(field)) && it.key() == keys[field]) {
                    if (!(fixed & bit(field)))
                        m_filled.emplace_back(position, field);
                    break;
                }
            }
        }
    }

    QJsonObject filled(const QJsonValue* values) const
    {
        QJsonObject object = m_object;
        const auto begin = object.begin();
        for (const auto& [position, field] : m_filled)
            (begin + position).value() = values[field];
        return object;
    }

private:
    QJsonObject m_object;
    std::vector<std::pair<qsizetype, int>> m_filled;
};

enum GeometryField {
    TypeField,
    LodField,
    BoundariesField,
    PolygonIdField,
    GeometryTypeField,
    PatchTypeField,
    MultiGeometryIdsField,
    CompositeSurfaceIdsField,
    SurfaceGeometryIdField,
    PatchIndexField,
    SemanticsField,
    TextureField,
    MaterialField,
    SolidIdField,
    SolidSourceKeyField,
    ShellIndexField,
    GeometryFieldCount
};

const QLatin1String geometryKeys[GeometryFieldCount] = {QLatin1String("type"), QLatin1String("lod"),
    QLatin1String("boundaries"), QLatin1String("gmlPolygonId"), QLatin1String("gmlGeometryType"),
    QLatin1String("gmlPatchType"), QLatin1String("gmlMultiGeometryIds"), QLatin1String("gmlCompositeSurfaceIds"),
    QLatin1String("gmlSurfaceGeometryId"), QLatin1String("gmlPatchIndex"), QLatin1String("semantics"),
    QLatin1String("texture"), QLatin1String("material"), QLatin1String("gmlSolidId"),
    QLatin1String("gmlSolidSourceKey"), QLatin1String("gmlShellIndex")};

enum SemanticField { SemanticTypeField, SemanticSurfaceIdField, SemanticPolygonIdField, SemanticFieldCount };

const QLatin1String semanticKeys[SemanticFieldCount]
    = {QLatin1String("type"), QLatin1String("gmlSurfaceId"), QLatin1String("gmlPolygonId")};

enum SemanticsField { SurfacesField, ValuesField, SemanticsFieldCount };

const QLatin1String semanticsKeys[SemanticsFieldCount] = {QLatin1String("surfaces"), QLatin1String("values")};

// The shapes of one document's objects, made as they are first needed.
struct Shapes {
    // By fields present, LoD and source geometry type.
    std::map<std::tuple<std::uint32_t, QString, QString>, ObjectShape> geometries;
    // By semantic surface type.
    std::map<QString, ObjectShape> semanticSurfaces;
    // Every semantics object points its one surface at the first entry.
    const QJsonValue semanticsValues[SemanticsFieldCount] = {QJsonValue(), QJsonArray {0}};
    const ObjectShape semantics {semanticsKeys, bit(SurfacesField) | bit(ValuesField), bit(ValuesField), semanticsValues};

    const ObjectShape& semanticSurface(const QString& type)
    {
        auto found = semanticSurfaces.find(type);
        if (found == semanticSurfaces.end()) {
            const QJsonValue values[SemanticFieldCount] = {type, QJsonValue(), QJsonValue()};
            found = semanticSurfaces
                        .emplace(type,
                            ObjectShape(semanticKeys,
                                bit(SemanticTypeField) | bit(SemanticSurfaceIdField) | bit(SemanticPolygonIdField),
                                bit(SemanticTypeField), values))
                        .first;
        }
        return found->second;
    }

    const ObjectShape& geometry(std::uint32_t fields, const CityGmlSurface& surface, QJsonValue* values)
    {
        auto key = std::make_tuple(fields, surface.lod, surface.geometryType);
        auto found = geometries.find(key);
        if (found == geometries.end()) {
            values[TypeField] = QLatin1String("MultiSurface");
            values[LodField] = surface.lod;
            values[GeometryTypeField] = surface.geometryType;
            const std::uint32_t fixed = fields & (bit(TypeField) | bit(LodField) | bit(GeometryTypeField));
            found = geometries.emplace(std::move(key), ObjectShape(geometryKeys, fields, fixed, values)).first;
        }
        return found->second;
    }
};

QJsonObject geometryOf(const CityGmlSurface& surface, const QJsonArray& rings, const QJsonObject& texture,
    const QJsonObject& material, Shapes& shapes)
{
    QJsonValue values[GeometryFieldCount];
    std::uint32_t present = bit(TypeField) | bit(LodField);
    const auto set = [&](GeometryField field, QJsonValue value) {
        values[field] = std::move(value);
        present |= bit(field);
    };
    set(BoundariesField, oneSurface(rings));
    set(PolygonIdField, surface.polygonId);
    if (!surface.geometryType.isEmpty())
        present |= bit(GeometryTypeField);
    if (!surface.patchType.isEmpty())
        set(PatchTypeField, surface.patchType);
    if (!surface.multiGeometryIds.isEmpty())
        set(MultiGeometryIdsField, QJsonArray::fromStringList(surface.multiGeometryIds));
    if (!surface.compositeSurfaceIds.isEmpty())
        set(CompositeSurfaceIdsField, QJsonArray::fromStringList(surface.compositeSurfaceIds));
    if (surface.patchIndex >= 0) {
        set(SurfaceGeometryIdField, surface.surfaceId);
        set(PatchIndexField, surface.patchIndex);
    }
    if (!surface.semanticType.isEmpty()) {
        QJsonValue semantic[SemanticFieldCount];
        semantic[SemanticSurfaceIdField] = surface.semanticId;
        semantic[SemanticPolygonIdField] = values[PolygonIdField];
        QJsonArray surfaces;
        surfaces.append(shapes.semanticSurface(surface.semanticType).filled(semantic));
        const QJsonValue semantics[SemanticsFieldCount] = {surfaces, QJsonValue()};
        set(SemanticsField, shapes.semantics.filled(semantics));
    }
    if (!texture.isEmpty())
        set(TextureField, texture);
    if (!material.isEmpty())
        set(MaterialField, material);
    if (surface.shellIndex >= 0) {
        set(SolidIdField, surface.solidId);
        if (surface.solidOrdinal != 0)
            set(SolidSourceKeyField, QString::number(surface.solidOrdinal));
        set(ShellIndexField, surface.shellIndex);
    }
    return shapes.geometry(present, surface, values).filled(values);
}

} // namespace

CityJsonDocument cityGmlSurfaceDocument(const CityGmlDocument& document, const std::function<void()>& cancel)
{
    const CityGmlCrs crs = parseCityGmlCrs(document.srsName);

    QJsonArray materials;
    QHash<QString, QJsonObject> materialsByTarget;
    for (const CityGmlMaterial& material : document.materials) {
        poll(cancel);
        const qsizetype index = materials.size();
        materials.append(material.properties);
        for (const QString& target : material.targets)
            materialsByTarget[target].insert(material.theme, QJsonObject {{QLatin1String("value"), index}});
    }

    std::map<QString, QJsonObject> objects;
    std::map<QString, QJsonArray> children;
    std::map<QString, QJsonArray> geometries;
    for (const CityGmlObject& object : document.objects) {
        poll(cancel);
        objects[object.id] = cityObject(object);
        geometries[object.id];
    }
    for (const CityGmlObject& object : document.objects) {
        if (!object.parentId.isEmpty())
            children[object.parentId].append(object.id);
    }

    // Only textures look surfaces up by target.
    QHash<QString, std::vector<std::size_t>> surfacesByTarget;
    for (std::size_t s = 0; !document.textures.empty() && s < document.surfaces.size(); ++s) {
        for (const QString& key : targetKeys(document.surfaces[s])) {
            if (!key.isEmpty())
                surfacesByTarget[key].push_back(s);
        }
    }

    QJsonArray textures;
    QJsonArray textureVertices;
    std::vector<QJsonObject> surfaceTextures(document.surfaces.size());
    for (const CityGmlTexture& texture : document.textures) {
        const qsizetype index = textures.size();
        textures.append(QJsonObject {{QLatin1String("type"), texture.type}, {QLatin1String("image"), texture.image},
            {QLatin1String("wrapMode"), texture.wrapMode}, {QLatin1String("cityGmlTextureType"), texture.textureType},
            {QLatin1String("cityGmlBorderColor"), texture.borderColor}});
        for (const CityGmlTextureTarget& target : texture.targets) {
            poll(cancel);
            const auto found = surfacesByTarget.constFind(target.surface);
            if (found == surfacesByTarget.constEnd())
                throw std::invalid_argument("Missing CityGML texture target");
            for (const std::size_t s : *found) {
                const CityGmlSurface& surface = document.surfaces[s];
                QJsonArray rings;
                for (std::size_t r = 0; r < surface.rings.size(); ++r) {
                    QJsonArray ring {index};
                    const QString ringId = surface.ringIds.value(static_cast<qsizetype>(r));
                    for (const QJsonValue& uv : target.ringUvs.value(ringId)) {
                        ring.append(textureVertices.size());
                        textureVertices.append(uv);
                    }
                    rings.append(ring);
                }
                surfaceTextures[s].insert(texture.theme, QJsonObject {{QLatin1String("values"), oneSurface(rings)}});
            }
        }
    }

    CityJsonDocument result;
    QJsonArray vertices;
    Shapes shapes;
    std::size_t ringVertices = 0;
    for (const CityGmlSurface& surface : document.surfaces) {
        for (const std::vector<Vec3d>& ring : surface.rings)
            ringVertices += ring.size();
    }
    result.vertices.reserve(std::min(ringVertices, maximumVertices));
    // Surfaces of one object follow each other: its geometry list is found once.
    auto owner = geometries.end();
    for (std::size_t s = 0; s < document.surfaces.size(); ++s) {
        poll(cancel);
        const CityGmlSurface& surface = document.surfaces[s];
        QJsonArray rings;
        for (const std::vector<Vec3d>& ring : surface.rings) {
            QJsonArray indices;
            for (const Vec3d& position : ring) {
                poll(cancel);
                if (result.vertices.size() >= maximumVertices)
                    throw std::invalid_argument("CityGML import exceeds 100000 vertices");
                indices.append(static_cast<qint64>(result.vertices.size()));
                vertices.append(QJsonArray {position.x, position.y, position.z});
                result.vertices.push_back(position);
            }
            rings.append(indices);
        }
        QJsonObject material;
        if (!materialsByTarget.isEmpty()) {
            for (const QString& key : targetKeys(surface)) {
                const QJsonObject themes = materialsByTarget.value(key);
                for (auto it = themes.begin(); it != themes.end(); ++it)
                    material.insert(it.key(), it.value());
            }
        }
        if (owner == geometries.end() || owner->first != surface.objectId)
            owner = geometries.find(surface.objectId);
        // The reader never yields an unowned polygon; refuse rather than drop one.
        if (owner == geometries.end())
            throw std::invalid_argument("Missing CityGML surface owner");
        owner->second.append(geometryOf(surface, rings, surfaceTextures[s], material, shapes));
    }

    QJsonObject cityObjects;
    for (auto& [id, object] : objects) {
        object.insert(QLatin1String("geometry"), geometries[id]);
        if (const auto found = children.find(id); found != children.end())
            object.insert(QLatin1String("children"), found->second);
        cityObjects.insert(id, object);
    }
    const QJsonObject metadata {
        {QLatin1String("referenceSystem"), QStringLiteral("https://www.opengis.net/def/crs/EPSG/0/%1").arg(crs.epsg)},
        {QLatin1String("sourceFormat"), QLatin1String("CityGML 2.0")}, {QLatin1String("sourceCrs"), crs.srsName},
        {QLatin1String("cityGmlVerticalEpsg"), crs.verticalEpsg}, {QLatin1String("sourceMetadata"), document.metadata}};
    result.json = QJsonObject {{QLatin1String("type"), QLatin1String("CityJSON")},
        {QLatin1String("version"), QLatin1String("2.0")},
        {QLatin1String("transform"), QJsonObject {{QLatin1String("scale"), QJsonArray {1, 1, 1}},
                                         {QLatin1String("translate"), QJsonArray {0, 0, 0}}}},
        {QLatin1String("metadata"), metadata}, {QLatin1String("CityObjects"), cityObjects},
        {QLatin1String("vertices"), vertices}};
    if (!materials.isEmpty() || !textures.isEmpty()) {
        result.json.insert(QLatin1String("appearance"),
            QJsonObject {{QLatin1String("materials"), materials}, {QLatin1String("textures"), textures},
                {QLatin1String("vertices-texture"), textureVertices}});
    }
    return result;
}

} // namespace Vantrel3D
