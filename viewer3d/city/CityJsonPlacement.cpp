#include "viewer3d/city/CityJsonPlacement.h"


#include "viewer3d/city/CityJsonCoordinates.h"
#include "viewer3d/city/CityJsonGeometryError.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonLevelsOfDetail.h"
#include "viewer3d/city/CityJsonMaterialResolver.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonPartStore.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/city/CityJsonRenderSlots.h"
#include "viewer3d/city/CityJsonSettingsCoordinates.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"
#include "viewer3d/city/CityJsonSurfaceTriangulation.h"
#include "viewer3d/city/CityJsonTextureResolver.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

using cityjson_detail::poll;
using cityjson_detail::refuse;

constexpr std::uint64_t maximumSceneVertices = 100000;
constexpr std::uint64_t maximumSurfaces = 100000;
constexpr std::uint64_t maximumRingIndices = 1000000;
constexpr std::uint64_t maximumSurfaceIndices = 4096;
constexpr std::uint64_t edgePairBudget = 8000000;
// 72-byte vertices in 64 MiB, and in 32 MiB for resident families.
constexpr std::uint64_t renderVertexBudget = 932067;
constexpr std::uint64_t residentVertexBudget = 466033;
constexpr double localRange = 20.0;

struct Vec3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

Vec3d minus(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double length(const Vec3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isCartesianSource(std::int32_t epsg)
{
    return epsg == 4978 || (epsg >= 32601 && epsg <= 32660) || (epsg >= 32701 && epsg <= 32760);
}

std::array<float, 3> semanticColour(const CityJsonSurface& surface)
{
    const QString type = surface.semantics.value(QLatin1String("type")).toString();
    if (type == QLatin1String("RoofSurface"))
        return {0.72f, 0.24f, 0.17f};
    if (type == QLatin1String("GroundSurface"))
        return {0.35f, 0.40f, 0.30f};
    return {0.80f, 0.77f, 0.67f};
}

double ringLength(const std::vector<Vec3d>& positions, const std::vector<std::uint64_t>& ring)
{
    double total = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i)
        total += length(minus(positions[ring[(i + 1) % ring.size()]], positions[ring[i]]));
    return total;
}

// Holds whichever document the placement works on.
struct WorkingDocument {
    std::shared_ptr<const CityJsonDocument> shared;
    CityJsonDocument scoped;
    const CityJsonDocument* document = nullptr;
};

void chooseWorkingDocument(WorkingDocument& working, const CityJsonDocument& document,
    const CityJsonImportSettings& settings, const std::function<void()>& cancel, CityJsonPartStore* parts)
{
    const bool resident = !settings.residentObjects.isEmpty();
    if (parts && !resident && !settings.objectScope.isEmpty()) {
        working.shared = parts->get(settings.objectScope, settings.lod, settings.automaticLod, cancel);
        if (working.shared) {
            working.document = working.shared.get();
            return;
        }
    }
    if (!resident && settings.objectScope.isEmpty()) {
        working.document = &document;
        return;
    }
    working.scoped = cityJsonObjectScope(document, settings.objectScope, settings.lod, settings.automaticLod, cancel,
        settings.residentObjects, nullptr);
    working.document = &working.scoped;
}

// The render vertices of one face; updates the anchor and the bounds.
class VertexWriter {
public:
    VertexWriter(const SceneReference& reference, PlacedModel& model)
        : m_reference(reference)
        , m_model(model)
    {
    }

    void triangle(const CityJsonSurface& surface, const std::array<std::uint64_t, 3>& corners,
        const std::vector<Vec3d>& positions, const CityJsonSurfaceTexture& texture, const std::array<float, 3>& colour,
        const std::array<float, 3>& emissive)
    {
        Vec3f render[3];
        for (int k = 0; k < 3; ++k) {
            const Vec3d p = m_reference.toRender(positions[corners[k]], 1.0);
            if (!finite(p) || std::abs(p.x) > localRange || std::abs(p.y) > localRange || std::abs(p.z) > localRange)
                throw std::runtime_error("CityJSON outside local scene range");
            render[k] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
        }
        const Vec3f a{render[1].x - render[0].x, render[1].y - render[0].y, render[1].z - render[0].z};
        const Vec3f b{render[2].x - render[0].x, render[2].y - render[0].y, render[2].z - render[0].z};
        Vec3f normal{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        const float size = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        if (!std::isfinite(size) || !(size > 0.0f)) {
            throw CityJsonGeometryError(surface.objectId, static_cast<std::uint64_t>(surface.geometryIndex),
                surface.lod, surface.boundaryPath, QStringLiteral("CityJSON triangle collapsed at render precision"),
                QStringLiteral("render-precision"));
        }
        if (size <= 1e-5f)
            normal = {};
        else if (std::abs(size - 1.0f) > 1e-5f)
            normal = {normal.x / size, normal.y / size, normal.z / size};
        for (int k = 0; k < 3; ++k) {
            if (m_model.vertices.empty())
                m_model.anchor = m_reference.fromEnu(positions[corners[k]]);
            TerrainVertex vertex;
            vertex.position[0] = render[k].x;
            vertex.position[1] = render[k].y;
            vertex.position[2] = render[k].z;
            vertex.normal[0] = normal.x;
            vertex.normal[1] = normal.y;
            vertex.normal[2] = normal.z;
            if (texture.textureIndex >= 0) {
                const auto uv = texture.uvs.find(corners[k]);
                if (uv != texture.uvs.end()) {
                    vertex.texcoord[0] = uv->second[0];
                    vertex.texcoord[1] = uv->second[1];
                }
            }
            vertex.baseColor[0] = colour[0];
            vertex.baseColor[1] = colour[1];
            vertex.baseColor[2] = colour[2];
            vertex.material = 2.0f;
            vertex.morphHeightUv[0] = 1.0f;
            vertex.morphHeightUv[1] = 0.0f;
            vertex.morphHeightUv[2] = 0.0f;
            vertex.morphNormal[0] = emissive[0];
            vertex.morphNormal[1] = emissive[1];
            vertex.morphNormal[2] = emissive[2];
            m_model.vertices.push_back(vertex);
            widen(render[k]);
        }
    }

    void writeBounds() const
    {
        if (m_model.vertices.empty())
            return;
        const float dx = m_max.x - m_min.x;
        const float dy = m_max.y - m_min.y;
        const float dz = m_max.z - m_min.z;
        m_model.boundsCentre = {(m_min.x + m_max.x) * 0.5f, (m_min.y + m_max.y) * 0.5f, (m_min.z + m_max.z) * 0.5f};
        m_model.boundsRadius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    }

private:
    void widen(const Vec3f& p)
    {
        m_min = {std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z)};
        m_max = {std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z)};
    }

    const SceneReference& m_reference;
    PlacedModel& m_model;
    Vec3f m_min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vec3f m_max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max()};
};

} // namespace

void checkSourceRings(const CityJsonDocument& document, const CityJsonSurface& surface)
{
    const auto requireFinite = [](const Vec3d& v) {
        if (!finite(v))
            refuse("Non-finite distance coordinate");
    };
    for (const std::vector<std::uint64_t>& ring : surface.rings) {
        if (ring.size() < 3)
            refuse("CityJSON ring requires three vertices");
        const Vec3d p0 = document.vertices.at(ring.front());
        requireFinite(p0);
        bool hasDirection = false;
        bool hasArea = false;
        Vec3d direction;
        for (const std::uint64_t index : ring) {
            const Vec3d e = minus(document.vertices.at(index), p0);
            requireFinite(e);
            if (!hasDirection) {
                if (e.x != 0.0 || e.y != 0.0 || e.z != 0.0) {
                    direction = e;
                    hasDirection = true;
                }
                continue;
            }
            const Vec3d c = cross(e, direction);
            requireFinite(c);
            if (c.x != 0.0 || c.y != 0.0 || c.z != 0.0)
                hasArea = true;
        }
        if (!hasArea)
            refuse("Source Cartesian ring is exactly collinear (zero area)");
    }
}

std::shared_ptr<const PlacedModel> placeCityJson(const CityJsonDocument& document, const QString& sourcePath,
    std::shared_ptr<const SceneReference> reference, const CityJsonImportSettings& settings,
    const std::function<void()>& cancel, CityJsonPartStore* parts)
{
    if (parts && parts->source.get() != &document)
        refuse("City part store belongs to another source snapshot");
    (void)cityJsonImportJson(settings);
    const bool resident = !settings.residentObjects.isEmpty();

    WorkingDocument holder;
    chooseWorkingDocument(holder, document, settings, cancel, parts);
    const CityJsonDocument& working = *holder.document;

    if ((!settings.materialTheme.isEmpty()
            && !cityJsonThemeNames(working, settings.lod, QStringLiteral("material")).contains(settings.materialTheme))
        || (!settings.textureTheme.isEmpty()
            && !cityJsonThemeNames(working, settings.lod, QStringLiteral("texture")).contains(settings.textureTheme))) {
        refuse("Selected CityJSON theme is unavailable at this LoD");
    }
    if (!reference || reference->terrainHeight.datum == HeightDatum::Unknown)
        refuse("Open a scene with a verified height reference");

    const CityJsonCoordinateOptions coordinateOptions =
        cityjson_detail::coordinateOptionsFor(settings, maximumSceneVertices, cancel);
    CityJsonSceneCoordinates coordinates = cityJsonSceneCoordinates(working, *reference, coordinateOptions);

    CityJsonSurfaces surfaces = cityJsonSurfaces(working, maximumSurfaces, maximumRingIndices, cancel);
    if (!surfaces.unsupported.isEmpty())
        refuse("CityJSON contains unsupported geometry; import would be incomplete");

    CityJsonDocument triangulationDocument;
    triangulationDocument.vertices = std::move(coordinates.positions);
    const std::vector<Vec3d>& positions = triangulationDocument.vertices;

    auto model = std::make_shared<PlacedModel>();
    auto data = std::make_shared<CityJsonModelData>();
    data->settings = settings;
    data->activeLod = settings.lod;
    data->lods = settings.automaticLod ? cityJsonAutomaticLods(surfaces.surfaces) : QStringList{settings.lod};
    if (!data->lods.contains(settings.lod))
        refuse("Initial CityJSON LoD missing");
    model->reference = reference;
    model->source = sourcePath;

    CityJsonTriangulationOptions triangulationOptions;
    triangulationOptions.planarityTolerance = settings.planarityToleranceMetres;
    triangulationOptions.maximumVertices = maximumSurfaceIndices;
    triangulationOptions.maximumEdgePairs = edgePairBudget;
    triangulationOptions.cancel = cancel;

    const QJsonObject objects = expandedCityObjects(working);
    CityJsonMaterialResolver materialResolver(working, settings.materialTheme, cancel);
    auto materials = std::make_shared<ModelMaterials>(newCityModelMaterials());
    CityJsonTextureResolver textureResolver(working, sourcePath, cancel, settings.textureTheme);
    CityJsonRenderSlots renderSlots;
    std::uint64_t workload = edgePairBudget;
    VertexWriter writer(*reference, *model);
    data->faces.reserve(surfaces.surfaces.size());
    // Faces of one object follow each other: its attributes are looked up once.
    QString attributesOf;
    QJsonObject objectAttributes;
    QString buildingAttributesOf;
    QJsonObject buildingAttributes;
    const auto attributesFor = [&objects](const QString& id, QString& cachedId, QJsonObject& cached) {
        if (cachedId != id || cachedId.isNull()) {
            cached = objects.value(id).toObject().value(QLatin1String("attributes")).toObject();
            cachedId = id;
        }
        return cached;
    };

    // A surface of n corners makes at least n - 2 triangles: sizing the
    // render vertices once spares copying them as they grow.
    std::uint64_t expectedVertices = 0;
    for (const CityJsonSurface& source : surfaces.surfaces) {
        if (!resident && !settings.automaticLod && source.lod != settings.lod)
            continue;
        std::uint64_t n = 0;
        for (const auto& ring : source.rings)
            n += ring.size();
        if (n > 2)
            expectedVertices += 3 * (n - 2);
    }
    model->vertices.reserve(static_cast<std::size_t>(std::min(expectedVertices, renderVertexBudget)));

    for (CityJsonSurface& source : surfaces.surfaces) {
        poll(cancel);
        if (!resident && !settings.automaticLod && source.lod != settings.lod)
            continue;
        std::uint64_t n = 0;
        for (const auto& ring : source.rings)
            n += ring.size();
        const std::uint64_t pairs = n * (n - (n > 0 ? 1 : 0)) / 2;
        if (n > maximumSurfaceIndices || pairs > workload)
            throw std::runtime_error("CityJSON import validation workload budget exceeded");
        if (isCartesianSource(coordinates.epsg))
            checkSourceRings(working, source);
        CityJsonTriangulation triangulation
            = triangulateCityJsonSurface(triangulationDocument, source, triangulationOptions);
        const std::uint64_t placed = model->vertices.size();
        const std::uint64_t triangleCount = triangulation.triangles.size();
        if (triangleCount > (renderVertexBudget - placed) / 3)
            throw std::runtime_error("CityJSON render geometry exceeds 64 MiB");

        // The surface list is this call's own: each surface moves into its face.
        CityJsonModelFace face;
        static_cast<CityJsonSurface&>(face) = std::move(source);
        const CityJsonSurface& surface = face;
        face.firstVertex = placed;
        face.vertexCount = 3 * triangleCount;
        face.attributes = attributesFor(surface.objectId, attributesOf, objectAttributes);
        if (surface.buildingIds.size() == 1 && surface.buildingIds.front() != surface.objectId)
            face.buildingAttributes = attributesFor(surface.buildingIds.front(), buildingAttributesOf, buildingAttributes);
        for (std::size_t r = 0; r < surface.rings.size(); ++r)
            (r == 0 ? face.exteriorPerimeter : face.interiorPerimeter) += ringLength(positions, surface.rings[r]);
        for (const auto& t : triangulation.triangles)
            face.area += 0.5 * length(cross(minus(positions[t[1]], positions[t[0]]), minus(positions[t[2]], positions[t[0]])));

        const CityJsonSurfaceMaterial material = materialResolver.resolve(surface);
        const CityJsonSurfaceTexture texture = textureResolver.resolve(surface);
        face.material = material.material;
        face.materialTheme = material.theme;
        face.opacity = material.opacity;
        face.textureImage = texture.image;
        face.textureTheme = texture.theme;
        face.materialSlot = renderSlots.slot(material, texture, material.opacity, textureResolver, *materials);
        face.visible = cityJsonLodActive(*data, face) && cityJsonFaceMatches(settings, face);
        if (face.opacity > 0.0f && face.visible) {
            materials->ranges.push_back(ModelMaterialRange{static_cast<std::uint32_t>(face.firstVertex),
                static_cast<std::uint32_t>(face.vertexCount), face.materialSlot});
        }

        std::array<float, 3> colour = texture.textureIndex >= 0 ? std::array<float, 3>{1.0f, 1.0f, 1.0f}
                                                                 : semanticColour(surface);
        if (material.hasDiffuse)
            colour = material.diffuse;
        for (const auto& t : triangulation.triangles) {
            poll(cancel);
            writer.triangle(surface, t, positions, texture, colour, material.emissive);
        }
        face.triangles = std::make_shared<const std::vector<std::array<std::uint64_t, 3>>>(
            std::move(triangulation.triangles));
        data->faces.push_back(std::move(face));
        workload -= pairs;
    }

    if (model->vertices.empty())
        throw std::runtime_error("No CityJSON surfaces at the selected LoD");
    if (resident && model->vertices.size() > residentVertexBudget)
        throw std::runtime_error("Resident city render geometry exceeds 32 MiB");
    data->sceneVertices = std::make_shared<const std::vector<Vec3d>>(std::move(triangulationDocument.vertices));
    textureResolver.writeAtlas(*materials);
    model->materials = std::move(materials);
    writer.writeBounds();
    model->cityJson = std::move(data);
    poll(cancel);
    return model;
}

} // namespace Vantrel3D
