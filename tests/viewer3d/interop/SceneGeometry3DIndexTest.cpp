#include "support/viewer3d/interop/SceneQueryTestMesh.h"
#include "viewer3d/interop/SceneGeometry3DIndex.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::FeatureDrawRange;
using Vantrel3D::SceneGeometry3DIndex;
using Vantrel3D::SceneGeometry3DIndexTestAccess;
using Vantrel3D::SceneGeometryPreparation;
using Vantrel3D::TerrainMesh;
using Vantrel3D::Vec3d;
using Vantrel3D::Testing::SceneQueryTestPart;
using Vantrel3D::Testing::sceneQueryTestMesh;
using Vantrel3D::Testing::sceneQueryTestReference;
using Vantrel3D::Testing::sceneQueryTriangle;

SceneGeometry3DIndex sceneIndexBuild(const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter = {},
                                     SceneGeometryPreparation preparation = {})
{
    return SceneGeometry3DIndexTestAccess::build(mesh, filter, preparation);
}

// Two roads (the first in two parts) and one building.
std::vector<SceneQueryTestPart> sceneIndexParts()
{
    return {
        {QStringLiteral("road-a"), false, {sceneQueryTriangle({0.0, 0.0, 0.0})}},
        {QStringLiteral("road-b"), false, {sceneQueryTriangle({100.0, 0.0, 0.0}), sceneQueryTriangle({120.0, 0.0, 0.0})}},
        {QStringLiteral("road-a"), false, {sceneQueryTriangle({0.0, 30.0, 0.0})}},
        {QStringLiteral("house"), true, {sceneQueryTriangle({50.0, 50.0, 5.0}, 4.0)}},
    };
}

// Ericson's closest point on a triangle, as the oracle of the nearest query.
Vec3d sceneIndexClosestOnTriangle(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const auto sub = [](const Vec3d& u, const Vec3d& v) { return Vec3d{u.x - v.x, u.y - v.y, u.z - v.z}; };
    const auto dot = [](const Vec3d& u, const Vec3d& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    const auto along = [](const Vec3d& o, const Vec3d& d, double t) {
        return Vec3d{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
    };
    const Vec3d ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    const Vec3d bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return along(a, ab, d1 / (d1 - d3));
    const Vec3d cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return along(a, ac, d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    return Vec3d{a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w};
}

TEST(SceneGeometry3DIndexTest, NoDrawRecordsGiveAnEmptyIndex)
{
    const TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), {});
    const SceneGeometry3DIndex index = sceneIndexBuild(mesh);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.reservationBytes(), 168u);
    EXPECT_EQ(index.reference(), mesh.reference);
    EXPECT_FALSE(index.nearestEnu({1.0, 2.0, 3.0}, {}));
    EXPECT_TRUE(index.intersectingSphereEnu({0.0, 0.0, 0.0}, 1e6, {}).empty());
    EXPECT_TRUE(index.sphereFeaturesEnu({0.0, 0.0, 0.0}, 1e6, {}).empty());
}

TEST(SceneGeometry3DIndexTest, IndexesEverySelectedPartWithItsEstimate)
{
    const TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), sceneIndexParts());
    const SceneGeometry3DIndex all = sceneIndexBuild(mesh);
    EXPECT_EQ(all.size(), 4u);
    // 168 + (1024 + 256 x 3) x 3 + (1024 + 256 x 6).
    EXPECT_EQ(all.reservationBytes(), 168u + 3u * (1024u + 768u) + (1024u + 1536u));

    // Only the building; the extra bytes do not enter the estimate.
    SceneGeometryPreparation preparation;
    preparation.additionalReservedBytes = 5000;
    const SceneGeometry3DIndex house = sceneIndexBuild(mesh, {0, 0, 0, 1}, preparation);
    EXPECT_EQ(house.size(), 1u);
    EXPECT_EQ(house.reservationBytes(), 168u + 1024u + 768u);
    const std::optional<Vantrel3D::SceneGeometryHit3D> hit = house.nearestEnu({0.0, 0.0, 0.0}, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->sceneId, QStringLiteral("scene-under-test"));
    EXPECT_EQ(hit->layerName, Vantrel3D::Testing::sceneQueryBuildingLayer());
    EXPECT_EQ(hit->featureId, QStringLiteral("house"));
    EXPECT_EQ(hit->drawIndex, 3u);
    EXPECT_EQ(hit->elementIndex, 0u);
    EXPECT_NEAR(hit->point.x, 50.0, 1e-4);
    EXPECT_NEAR(hit->point.y, 50.0, 1e-4);
    EXPECT_NEAR(hit->point.z, 5.0, 1e-4);
    EXPECT_NEAR(hit->distance, std::sqrt(50.0 * 50.0 * 2 + 25.0), 1e-4);
}

TEST(SceneGeometry3DIndexTest, ZeroFilterIndexesNothingButStillChecksEveryRecord)
{
    TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), sceneIndexParts());
    const SceneGeometry3DIndex none = sceneIndexBuild(mesh, {0, 0, 0, 0});
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.reservationBytes(), 168u);

    mesh.featureRanges[1].featureId = QStringLiteral("not-in-the-scene");
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh, {0, 0, 0, 0}); }),
              "Draw range does not resolve to a scene feature");
}

TEST(SceneGeometry3DIndexTest, RefusesInvalidOrOverlappingDrawRanges)
{
    struct Case {
        const char* name;
        std::function<void(TerrainMesh&)> change;
    };
    const Case cases[] = {
        {"first vertex inside the terrain", [](TerrainMesh& m) { m.featureRanges[0].firstVertex = 0; }},
        {"overlapping records", [](TerrainMesh& m) { m.featureRanges[1].firstVertex = m.featureRanges[0].firstVertex; }},
        {"four vertices", [](TerrainMesh& m) { m.featureRanges[0].vertexCount = 4; }},
        {"past the vector vertices",
         [](TerrainMesh& m) { m.featureRanges[3].vertexCount = 6; }},
        {"start off the triangle grid", [](TerrainMesh& m) {
             m.featureRanges[0].firstVertex += 1;
             m.featureRanges[0].vertexCount = 0;
         }},
    };
    for (const Case& row : cases) {
        TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), sceneIndexParts());
        row.change(mesh);
        EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh); }), "Invalid or overlapping feature draw range")
            << row.name;
        // The filter does not spare a record the check.
        EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh, {0, 0, 0, 0}); }),
                  "Invalid or overlapping feature draw range")
            << row.name;
    }
}

TEST(SceneGeometry3DIndexTest, ChecksTheSceneBindingInOrder)
{
    struct Case {
        const char* name;
        std::function<void(TerrainMesh&)> change;
        std::vector<std::uint8_t> filter;
        const char* message;
    };
    const auto scaled = [](double scale) {
        return [scale](TerrainMesh& m) {
            auto reference = std::make_shared<Vantrel3D::SceneReference>(*m.reference);
            reference->renderScale = scale;
            m.reference = reference;
        };
    };
    const Case cases[] = {
        {"no scene", [](TerrainMesh& m) { m.scene.reset(); }, {}, "Scene geometry queries require a scene and metric reference"},
        {"empty scene id",
         [](TerrainMesh& m) {
             auto scene = std::make_shared<Vantrel3D::Scene>(*m.scene);
             scene->sceneId.clear();
             m.scene = scene;
         },
         {}, "Scene geometry queries require a scene and metric reference"},
        {"no reference", [](TerrainMesh& m) { m.reference.reset(); }, {}, "Scene geometry queries require a scene and metric reference"},
        {"zero scale", scaled(0.0), {}, "Invalid scene render scale"},
        {"NaN scale", scaled(std::numeric_limits<double>::quiet_NaN()), {}, "Invalid scene render scale"},
        {"stale filter", [](TerrainMesh&) {}, {1, 1, 1}, "Stale scene geometry filter"},
        {"vector vertices gone",
         [](TerrainMesh& m) { m.vertices.resize(m.firstVectorVertex); },
         {}, "Vector source is unavailable"},
    };
    for (const Case& row : cases) {
        TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), sceneIndexParts());
        row.change(mesh);
        EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh, row.filter); }), row.message) << row.name;
    }
}

TEST(SceneGeometry3DIndexTest, ReadsVectorVerticesFromTheCurrentRetainedSource)
{
    TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), sceneIndexParts());
    const SceneGeometry3DIndex fromArray = sceneIndexBuild(mesh);

    auto source = std::make_shared<Vantrel3D::TerrainVectorSource>();
    source->revision = mesh.revision;
    source->firstVectorVertex = mesh.firstVectorVertex;
    source->roadVertexCount = mesh.roadVertexCount;
    source->buildingVertexCount = mesh.buildingVertexCount;
    source->vertices.assign(mesh.vertices.begin() + mesh.firstVectorVertex, mesh.vertices.end());
    mesh.vectorSource = source;
    mesh.vertices.resize(mesh.firstVectorVertex);
    const SceneGeometry3DIndex fromSource = sceneIndexBuild(mesh);

    ASSERT_EQ(fromSource.size(), fromArray.size());
    for (const Vec3d point : {Vec3d{3.0, 3.0, 9.0}, Vec3d{118.0, 4.0, -2.0}, Vec3d{51.0, 49.0, 20.0}}) {
        const auto a = fromArray.nearestEnu(point, {});
        const auto b = fromSource.nearestEnu(point, {});
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->drawIndex, b->drawIndex);
        EXPECT_EQ(a->distance, b->distance);
    }

    // A source of another revision is not read.
    source->revision += 1;
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh); }), "Vector source is unavailable");
}

TEST(SceneGeometry3DIndexTest, RefusesASelectionOverTheCpuBudgets)
{
    const std::vector<std::array<Vec3d, 3>> triangles(333, sceneQueryTriangle({0.0, 0.0, 0.0}));
    std::vector<SceneQueryTestPart> parts{{QStringLiteral("long-road"), false, triangles}};
    for (std::size_t i = 0; i < triangles.size(); ++i)
        parts[0].triangles[i] = sceneQueryTriangle({double(i) * 20.0, 0.0, 0.0});
    TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), parts);

    // 9.9 MiB of a 10 MiB geometry limit are in use: 168 + 1024 + 256 x 999
    // bytes do not fit the remaining 0.1 MiB.
    constexpr std::uint64_t mib = 1024 * 1024;
    mesh.cpuGeometryLimitBytes = 10 * mib;
    mesh.lodSourceCpuBytes = 0;
    mesh.lodSourceCpuBytes = 99 * mib / 10 - Vantrel3D::terrainGeometryCpuBytes(mesh);
    ASSERT_EQ(Vantrel3D::terrainGeometryCpuBytes(mesh), 99 * mib / 10);
    const char* budget = "Scene query memory budget exceeded. Reduce the selection or increase the CPU budget.";
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh); }), budget);
    // Leaving the road out fits.
    EXPECT_EQ(sceneIndexBuild(mesh, {0}).size(), 0u);

    // The caller's extra bytes count too, and so does the total limit.
    SceneGeometryPreparation extra;
    extra.additionalReservedBytes = mib / 10;
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh, {0}, extra); }), budget);
    mesh.cpuGeometryLimitBytes = 1024 * mib;
    mesh.cpuBudgetBytes = Vantrel3D::terrainCpuBytes(mesh) + 1000;
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh); }), budget);
    mesh.cpuBudgetBytes = 1152 * mib;
    EXPECT_EQ(sceneIndexBuild(mesh).size(), 1u);

    // Byte figures that cannot be added are refused as such.
    extra.additionalReservedBytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh, {}, extra); }), "Scene query reservation overflow");
    // A record's own term 1024 + 256 x count wraps from 2^56 - 4 on; one below
    // still adds up, and is over the budget.
    const std::uint64_t limit = std::uint64_t{1} << 56;
    const struct {
        std::uint64_t count;
        const char* message;
    } counts[] = {
        {limit - 5, budget},
        {limit - 4, "Scene query reservation overflow"},
        {limit - 3, "Scene query reservation overflow"},
        {limit - 2, "Scene query reservation overflow"},
        {limit - 1, "Scene query reservation overflow"},
        {limit, "Scene query reservation overflow"},
        {std::numeric_limits<std::uint64_t>::max(), "Scene query reservation overflow"},
    };
    for (const auto& c : counts) {
        mesh.featureRanges[0].vertexCount = c.count;
        EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh); }), c.message) << c.count;
    }
}

TEST(SceneGeometry3DIndexTest, CancelThrowingAtOnceFailsBeforeAnyCheck)
{
    TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), sceneIndexParts());
    mesh.scene.reset();
    SceneGeometryPreparation preparation;
    preparation.cancel = [] { throw std::runtime_error("stop here"); };
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh, {}, preparation); }), "stop here");
}

TEST(SceneGeometry3DIndexTest, CancelStopsTheBuildAtEveryLaterPoll)
{
    const TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), sceneIndexParts());
    int calls = 0;
    SceneGeometryPreparation counting;
    counting.cancel = [&calls] { ++calls; };
    sceneIndexBuild(mesh, {}, counting);
    ASSERT_GT(calls, 6);
    for (int stopAt = 1; stopAt <= calls; ++stopAt) {
        int seen = 0;
        SceneGeometryPreparation preparation;
        preparation.cancel = [&seen, stopAt] {
            if (++seen == stopAt)
                throw std::runtime_error("cancelled");
        };
        EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { sceneIndexBuild(mesh, {}, preparation); }), "cancelled") << stopAt;
    }
}

TEST(SceneGeometry3DIndexTest, SphereFeaturesGroupPartsOfOneFeature)
{
    const TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), sceneIndexParts());
    const SceneGeometry3DIndex index = sceneIndexBuild(mesh);

    // Both parts of road-a lie within reach, the second one nearer.
    const Vec3d centre{2.0, 32.0, 1.0};
    const std::vector<Vantrel3D::SceneGeometryHit3D> hits = index.intersectingSphereEnu(centre, 40.0, {});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].drawIndex, 0u);
    EXPECT_EQ(hits[1].drawIndex, 2u);

    const std::vector<Vantrel3D::SceneSphereFeature3D> features = index.sphereFeaturesEnu(centre, 40.0, {});
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].featureId, QStringLiteral("road-a"));
    EXPECT_EQ(features[0].drawIndices, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(features[0].drawIndex, 2u);
    EXPECT_EQ(features[0].distance, hits[1].distance);
    EXPECT_NEAR(features[0].distance, 1.0, 1e-4);

    // A wide sphere lists every feature in order of first appearance.
    const auto everything = index.sphereFeaturesEnu({60.0, 20.0, 0.0}, 1000.0, {});
    ASSERT_EQ(everything.size(), 3u);
    EXPECT_EQ(everything[0].featureId, QStringLiteral("road-a"));
    EXPECT_EQ(everything[1].featureId, QStringLiteral("road-b"));
    EXPECT_EQ(everything[2].featureId, QStringLiteral("house"));
    EXPECT_EQ(everything[1].drawIndices, (std::vector<std::uint64_t>{1}));

    // On a tie the earlier part stays the feature's hit.
    const auto tie = index.sphereFeaturesEnu({0.0, 20.0, 0.0}, 40.0, {});
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0].drawIndices, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(tie[0].drawIndex, 0u);
    EXPECT_EQ(tie[0].distance, 10.0);

    // The cancel callback runs before every grouped hit, and queries pass
    // bad input failures through.
    int calls = 0;
    index.sphereFeaturesEnu(centre, 40.0, [&calls] { ++calls; });
    EXPECT_GE(calls, 2);
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { index.nearestEnu({std::nan(""), 0.0, 0.0}, {}); }),
              "Non-finite distance coordinate");
}

TEST(SceneGeometry3DIndexTest, NearestMatchesABruteForceSearch)
{
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> place(-500.0, 500.0);
    std::uniform_real_distribution<double> offset(-15.0, 15.0);
    std::vector<SceneQueryTestPart> parts;
    for (int f = 0; f < 120; ++f) {
        SceneQueryTestPart part{QStringLiteral("feature-%1").arg(f % 90), f >= 70, {}};
        const Vec3d base{place(random), place(random), place(random) / 10.0};
        const int triangles = 1 + f % 7;
        for (int t = 0; t < triangles; ++t) {
            const Vec3d a{base.x + offset(random), base.y + offset(random), base.z + offset(random)};
            part.triangles.push_back({a, Vec3d{a.x + offset(random), a.y + offset(random), a.z},
                                      Vec3d{a.x + offset(random), a.y + offset(random), a.z + offset(random)}});
        }
        parts.push_back(part);
    }
    const TerrainMesh mesh = sceneQueryTestMesh(sceneQueryTestReference(), parts);
    const SceneGeometry3DIndex index = sceneIndexBuild(mesh);
    ASSERT_EQ(index.size(), mesh.featureRanges.size());

    for (int q = 0; q < 300; ++q) {
        const Vec3d point{place(random) * 1.2, place(random) * 1.2, place(random) / 5.0};
        double best = std::numeric_limits<double>::infinity();
        std::uint64_t bestRecord = 0;
        for (std::size_t r = 0; r < mesh.featureRanges.size(); ++r) {
            const FeatureDrawRange& range = mesh.featureRanges[r];
            for (std::uint64_t v = range.firstVertex; v < range.firstVertex + range.vertexCount; v += 3) {
                Vec3d corner[3];
                for (int k = 0; k < 3; ++k) {
                    const float* p = mesh.vertices[v + k].position;
                    corner[k] = mesh.reference->fromRender({p[0], p[1], p[2]}, 1.0);
                }
                const Vec3d c = sceneIndexClosestOnTriangle(point, corner[0], corner[1], corner[2]);
                const double d = std::hypot(c.x - point.x, c.y - point.y, c.z - point.z);
                if (d < best) {
                    best = d;
                    bestRecord = r;
                }
            }
        }
        const auto hit = index.nearestEnu(point, {});
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->distance, best, 1e-9) << q;
        EXPECT_EQ(hit->drawIndex, bestRecord) << q;
        EXPECT_EQ(hit->featureId, mesh.featureRanges[bestRecord].featureId);
        EXPECT_NEAR(std::hypot(hit->point.x - point.x, hit->point.y - point.y, hit->point.z - point.z),
                    hit->distance, 1e-9);
    }
}

} // namespace
