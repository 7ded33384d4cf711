#pragma once

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3DTest {

using CityQueryTriangles = std::vector<std::array<std::uint64_t, 3>>;

// A placed city model made by hand: every surface shown at LoD "2" unless a
// test changes it.
struct CityQueryModel {
    std::vector<Vantrel3D::Vec3d> vertices;
    std::vector<Vantrel3D::CityJsonModelFace> faces;

    std::uint64_t vertex(Vantrel3D::Vec3d position)
    {
        vertices.push_back(position);
        return vertices.size() - 1;
    }

    Vantrel3D::CityJsonModelFace& surface(
        const QString& objectId, const QStringList& buildingIds, CityQueryTriangles triangles)
    {
        Vantrel3D::CityJsonModelFace face;
        face.objectId = objectId;
        face.buildingIds = buildingIds;
        face.lod = QStringLiteral("2");
        face.visible = true;
        face.opacity = 1.0f;
        face.geometryIndex = static_cast<std::int64_t>(faces.size());
        face.triangles = std::make_shared<const CityQueryTriangles>(std::move(triangles));
        faces.push_back(std::move(face));
        return faces.back();
    }

    // A unit right triangle at (x, y, z) in the horizontal plane, as a surface.
    Vantrel3D::CityJsonModelFace& flatTriangle(const QString& objectId, const QStringList& buildingIds, double x,
        double y, double z)
    {
        const std::uint64_t a = vertex({x, y, z});
        const std::uint64_t b = vertex({x + 1.0, y, z});
        const std::uint64_t c = vertex({x, y + 1.0, z});
        return surface(objectId, buildingIds, {{a, b, c}});
    }

    std::shared_ptr<const Vantrel3D::PlacedModel> placed() const
    {
        auto data = std::make_shared<Vantrel3D::CityJsonModelData>();
        data->sceneVertices = std::make_shared<const std::vector<Vantrel3D::Vec3d>>(vertices);
        data->settings.axes = 1;
        data->settings.lod = QStringLiteral("2");
        data->activeLod = QStringLiteral("2");
        data->lods = {QStringLiteral("2")};
        data->faces = faces;
        auto model = std::make_shared<Vantrel3D::PlacedModel>();
        model->cityJson = std::move(data);
        model->reference = std::make_shared<const Vantrel3D::SceneReference>(Vantrel3D::Geodetic{9.0, 50.0, 100.0});
        model->source = QStringLiteral("/data/city.json");
        return model;
    }
};

} // namespace Vantrel3DTest
