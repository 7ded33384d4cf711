#include "support/viewer3d/analyses/BooleanResultFixtures.h"

#include "viewer3d/analyses/ValidatedBooleanResult.h"
#include "viewer3d/geometry/SurfaceTopologyAnalysis3D.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::BooleanResultExpectation;
using Vantrel3DTest::BooleanMesh;

std::string validatedBooleanMessage(const QByteArray& bytes, const BooleanResultExpectation& expectation)
{
    try {
        Vantrel3D::readValidatedBooleanResult(bytes, expectation, {});
    } catch (const std::runtime_error& error) {
        return error.what();
    } catch (const std::invalid_argument& error) {
        return std::string("invalid argument: ") + error.what();
    }
    return "accepted";
}

QJsonObject validatedBooleanPatch(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

// Replaces one member of the provenance entry or geometry array element t.
QJsonObject validatedBooleanEntry(QJsonObject object, qsizetype t, const QString& key, const QJsonValue& value)
{
    QJsonArray provenance = object.value("triangleProvenance").toArray();
    QJsonObject entry = provenance[t].toObject();
    if (value.isUndefined())
        entry.remove(key);
    else
        entry.insert(key, value);
    provenance[t] = entry;
    object.insert("triangleProvenance", provenance);
    return object;
}

QJsonObject validatedBooleanTriangle(QJsonObject object, qsizetype t, const QJsonValue& value)
{
    QJsonObject geometry = object.value("geometry").toObject();
    QJsonArray triangles = geometry.value("triangles").toArray();
    triangles[t] = value;
    geometry.insert("triangles", triangles);
    object.insert("geometry", geometry);
    return object;
}

double validatedBooleanCgalVolume(const BooleanMesh& mesh, bool* closed)
{
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
    std::vector<Kernel::Point_3> points;
    for (const Vantrel3D::Vec3d& p : mesh.positions)
        points.emplace_back(p.x, p.y, p.z);
    std::vector<std::vector<std::size_t>> polygons;
    for (const auto& t : mesh.triangles)
        polygons.push_back({t[0], t[1], t[2]});
    Mesh surface;
    CGAL::Polygon_mesh_processing::polygon_soup_to_polygon_mesh(points, polygons, surface);
    *closed = CGAL::is_closed(surface);
    return CGAL::Polygon_mesh_processing::volume(surface);
}

} // namespace

TEST(ValidatedBooleanResult, UnitCubeIsReadWithProvenanceAndFeatures)
{
    BooleanMesh cube;
    cube.cube({0, 0, 0}, 1.0);
    const BooleanResultExpectation expectation = Vantrel3DTest::booleanExpectation("union", 12, 4, true);
    const auto result = Vantrel3D::readValidatedBooleanResult(
        Vantrel3DTest::booleanResultBytes(Vantrel3DTest::booleanResultObject(cube, expectation, 1.0)), expectation, {});
    EXPECT_FALSE(result.empty);
    EXPECT_EQ(result.geometry.kind, Vantrel3D::Geometry3DKind::Surface);
    EXPECT_EQ(result.geometry.positions.size(), 8u);
    ASSERT_EQ(result.geometry.triangles.size(), 12u);
    EXPECT_EQ(result.geometry.triangles[3], cube.triangles[3]);
    EXPECT_EQ(result.origin.x, expectation.origin.x);
    EXPECT_EQ(result.volumeCubicMetres, 1.0);
    ASSERT_EQ(result.provenance.size(), 12u);
    EXPECT_EQ(result.provenance[5].operand, 0u);
    EXPECT_EQ(result.provenance[5].sourceTriangle, 5u);
    EXPECT_FALSE(result.provenance[5].reversed);
    ASSERT_TRUE(result.provenance[5].sourceFeature);
    EXPECT_EQ(result.provenance[5].sourceFeature->second, "A2");
}

TEST(ValidatedBooleanResult, CavityInDifferenceReversesEveryBTriangleAndMatchesCgal)
{
    BooleanMesh mesh;
    mesh.cube({0, 0, 0}, 2.0).cube({0.5, 0.5, 0.5}, 1.0, true);
    bool closed = false;
    const double cgal = validatedBooleanCgalVolume(mesh, &closed);
    EXPECT_TRUE(closed);
    EXPECT_NEAR(cgal, 7.0, 1e-12);
    const BooleanResultExpectation expectation = Vantrel3DTest::booleanExpectation("difference", 12, 12, false);
    const QJsonObject document = Vantrel3DTest::booleanResultObject(mesh, expectation, cgal);
    const auto result
        = Vantrel3D::readValidatedBooleanResult(Vantrel3DTest::booleanResultBytes(document), expectation, {});
    EXPECT_TRUE(result.provenance[12].reversed);
    EXPECT_FALSE(result.provenance[11].reversed);
    EXPECT_FALSE(result.provenance[12].sourceFeature);

    // An A triangle turned over, or a B triangle left as it was, is refused.
    EXPECT_EQ(validatedBooleanMessage(Vantrel3DTest::booleanResultBytes(validatedBooleanEntry(document, 0, "reversed", true)), expectation),
        "Unexpected Boolean face direction");
    EXPECT_EQ(validatedBooleanMessage(Vantrel3DTest::booleanResultBytes(validatedBooleanEntry(document, 13, "reversed", false)), expectation),
        "Unexpected Boolean face direction");
}

TEST(ValidatedBooleanResult, VerifiedVolumeOfLargeClosedMeshesMatchesCgal)
{
    BooleanMesh sphere;
    sphere.sphere(3.0, 50, 51);
    ASSERT_EQ(sphere.triangles.size(), 5000u);
    BooleanMesh cavity;
    cavity.cube({0, 0, 0}, 2.0).cube({0.5, 0.5, 0.5}, 1.0, true);
    for (const BooleanMesh* mesh : {&sphere, &cavity}) {
        bool closed = false;
        const double cgal = validatedBooleanCgalVolume(*mesh, &closed);
        ASSERT_TRUE(closed);
        const BooleanResultExpectation expectation
            = Vantrel3DTest::booleanExpectation("union", mesh->triangles.size(), 1, false);
        const auto result = Vantrel3D::readValidatedBooleanResult(
            Vantrel3DTest::booleanResultBytes(Vantrel3DTest::booleanResultObject(*mesh, expectation, cgal)),
            expectation, {});
        // The sum the check accepted, taken again from the same surface.
        const auto topology = Vantrel3D::inspectSurfaceTopology3D(result.geometry, 10000, {});
        double verified = 0.0;
        for (const auto& component : topology.components)
            verified += *component.signedVolumeCubicMetres;
        EXPECT_NEAR(verified / cgal, 1.0, 1e-9);
        EXPECT_EQ(validatedBooleanMessage(Vantrel3DTest::booleanResultBytes(
                                              Vantrel3DTest::booleanResultObject(*mesh, expectation, cgal * (1 + 2e-8))),
                      expectation),
            "Boolean reported volume disagrees with surface");
    }
}

TEST(ValidatedBooleanResult, EmptySolidIsReadOnlyWhenConsistent)
{
    const BooleanResultExpectation expectation = Vantrel3DTest::booleanExpectation("intersection", 12, 12, true);
    QJsonObject empty = Vantrel3DTest::booleanResultObject(BooleanMesh {}, expectation, 0.0);
    empty.insert("empty", true);
    empty.insert("outputValidation", QJsonObject{{"status", "empty-solid"}});
    const auto result = Vantrel3D::readValidatedBooleanResult(Vantrel3DTest::booleanResultBytes(empty), expectation, {});
    EXPECT_TRUE(result.empty);
    EXPECT_TRUE(result.geometry.positions.empty());
    EXPECT_EQ(result.origin.y, expectation.origin.y);

    QJsonObject onePosition = empty;
    onePosition.insert("geometry", QJsonObject{{"positions", QJsonArray{QJsonValue(QJsonArray{0, 0, 0})}}, {"triangles", QJsonArray{}}});
    EXPECT_EQ(validatedBooleanMessage(Vantrel3DTest::booleanResultBytes(onePosition), expectation),
        "Inconsistent empty Boolean result");
    EXPECT_EQ(validatedBooleanMessage(Vantrel3DTest::booleanResultBytes(validatedBooleanPatch(empty, "volumeCubicMetres", 1e-30)), expectation),
        "Inconsistent empty Boolean result");
    EXPECT_EQ(validatedBooleanMessage(Vantrel3DTest::booleanResultBytes(validatedBooleanPatch(empty, "outputValidation", QJsonObject{})), expectation),
        "Inconsistent empty Boolean result");
    // A non-empty answer that claims nothing was produced.
    QJsonObject claimed = empty;
    claimed.insert("empty", false);
    EXPECT_EQ(validatedBooleanMessage(Vantrel3DTest::booleanResultBytes(claimed), expectation), "Invalid nonempty Boolean result");
}

TEST(ValidatedBooleanResult, EveryViolationIsRefusedWithItsMessage)
{
    BooleanMesh cube;
    cube.cube({0, 0, 0}, 1.0);
    const BooleanResultExpectation plain = Vantrel3DTest::booleanExpectation("union", 12, 1, false);
    const BooleanResultExpectation named = Vantrel3DTest::booleanExpectation("union", 12, 1, true);
    const QJsonObject valid = Vantrel3DTest::booleanResultObject(cube, plain, 1.0);
    const QJsonObject validNamed = Vantrel3DTest::booleanResultObject(cube, named, 1.0);
    const double o = plain.origin.x;
    const double ulp = std::nextafter(o, std::numeric_limits<double>::infinity());
    const QJsonObject swapped = validatedBooleanPatch(valid, "sources",
        QJsonArray{QJsonObject{{"operand", "A"}, {"sha256", plain.sources[1].sha256}},
            QJsonObject{{"operand", "B"}, {"sha256", plain.sources[0].sha256}}});
    QJsonObject openEdge = valid;
    {
        QJsonObject geometry = openEdge.value("geometry").toObject();
        QJsonArray triangles = geometry.value("triangles").toArray();
        triangles.removeLast();
        geometry.insert("triangles", triangles);
        openEdge.insert("geometry", geometry);
        QJsonArray provenance = openEdge.value("triangleProvenance").toArray();
        provenance.removeLast();
        openEdge.insert("triangleProvenance", provenance);
    }
    BooleanMesh inward;
    inward.cube({0, 0, 0}, 1.0, true);
    BooleanResultExpectation badHash = plain;
    badHash.sources[1].sha256[3] = QLatin1Char('A');
    BooleanResultExpectation badCount = plain;
    badCount.sources[0].count = 10001;
    BooleanResultExpectation badFeatures = named;
    badFeatures.sources[1].features.emplace_back("x", "y");
    const BooleanResultExpectation validatedBooleanOne = Vantrel3DTest::booleanExpectation("union", 1, 1, false);
    BooleanMesh point;
    point.positions = {{0, 0, 0}};
    point.triangles = {{0, 0, 0}};
    const QJsonObject onePoint = Vantrel3DTest::booleanResultObject(point, validatedBooleanOne, 1.0);
    BooleanResultExpectation badOperation = plain;
    badOperation.operation = "Union";

    struct Case {
        const char* name;
        QJsonObject document;
        BooleanResultExpectation expectation;
        std::string message;
    };
    const std::vector<Case> cases {
        {"valid", valid, plain, "accepted"},
        {"valid with features", validNamed, named, "accepted"},
        {"other backend", validatedBooleanPatch(valid, "backend", "Manifold 3.5.4"), plain, "Boolean result contract mismatch"},
        {"other schema", validatedBooleanPatch(valid, "schema", "vantrel.validated-mesh-boolean/1"), plain, "Boolean result contract mismatch"},
        {"other operation", validatedBooleanPatch(valid, "operation", "intersection"), plain, "Boolean result contract mismatch"},
        {"origin one ulp off", validatedBooleanPatch(valid, "origin", QJsonArray{ulp, plain.origin.y, plain.origin.z}), plain, "Boolean origin changed"},
        {"origin of two", validatedBooleanPatch(valid, "origin", QJsonArray{o, o}), plain, "Invalid Boolean position"},
        {"origin as text", validatedBooleanPatch(valid, "origin", QJsonArray{o, "1", o}), plain, "Expected finite Boolean number"},
        {"swapped sources", swapped, plain, "Boolean source snapshot mismatch"},
        {"one source", validatedBooleanPatch(valid, "sources", QJsonArray{QJsonObject{}}), plain, "Missing Boolean source identities"},
        {"no empty flag", validatedBooleanPatch(valid, "empty", 0), plain, "Missing Boolean empty flag"},
        {"volume as text", validatedBooleanPatch(valid, "volumeCubicMetres", "1"), plain, "Expected finite Boolean number"},
        {"no geometry", validatedBooleanPatch(valid, "geometry", QJsonArray{}), plain, "Missing Boolean geometry"},
        {"no provenance", validatedBooleanPatch(valid, "triangleProvenance", QJsonObject{}), plain, "Missing Boolean arrays"},
        {"provenance short", validatedBooleanPatch(valid, "triangleProvenance", QJsonArray{}), plain, "Boolean array limit or provenance mismatch"},
        {"roles not validated", validatedBooleanPatch(valid, "outputValidation", QJsonObject{{"status", "oriented-solid-boundary"}, {"shellRule", "even-odd-outward-material"}, {"shellRolesValidated", "true"}}), plain, "Boolean validation did not finish"},
        {"no validation", validatedBooleanPatch(valid, "outputValidation", QJsonValue()), plain, "Boolean validation did not finish"},
        {"index 2.5", validatedBooleanTriangle(valid, 1, QJsonArray{0, 3, 2.5}), plain, "Invalid Boolean index"},
        {"index -1", validatedBooleanTriangle(valid, 1, QJsonArray{0, 3, -1}), plain, "Invalid Boolean index"},
        {"index equal to count", validatedBooleanTriangle(valid, 1, QJsonArray{0, 3, 8}), plain, "Invalid Boolean index"},
        {"index as text", validatedBooleanTriangle(valid, 1, QJsonArray{0, 3, "2"}), plain, "Expected finite Boolean number"},
        {"index 2^53", validatedBooleanTriangle(valid, 1, QJsonArray{0, 3, 9007199254740992.0}), plain, "Invalid Boolean index"},
        {"triangle of two", validatedBooleanTriangle(valid, 1, QJsonArray{0, 3}), plain, "Invalid Boolean triangle"},
        {"triangle not array", validatedBooleanTriangle(valid, 1, QJsonObject{}), plain, "Invalid Boolean triangle"},
        {"position of two", validatedBooleanPatch(onePoint, "geometry", QJsonObject{{"positions", QJsonArray{QJsonValue(QJsonArray{0, 0})}}, {"triangles", QJsonArray{QJsonValue(QJsonArray{0, 0, 0})}}}), validatedBooleanOne, "Invalid Boolean position"},
        {"provenance not object", validatedBooleanPatch(valid, "triangleProvenance", [&] { QJsonArray p = valid.value("triangleProvenance").toArray(); p[4] = 4; return p; }()), plain, "Invalid Boolean provenance"},
        {"operand C", validatedBooleanEntry(valid, 1, "operand", "C"), plain, "Unknown Boolean operand"},
        {"source triangle past B", validatedBooleanEntry(valid, 1, "operand", "B"), plain, "Invalid Boolean index"},
        {"no direction", validatedBooleanEntry(valid, 1, "reversed", QJsonValue::Undefined), plain, "Missing Boolean face direction"},
        {"reversed in union", validatedBooleanEntry(valid, 1, "reversed", true), plain, "Unexpected Boolean face direction"},
        {"feature not expected", validatedBooleanEntry(valid, 1, "sourceFeature", QJsonObject{{"layerId", "layer-a"}, {"featureId", "A1"}}), plain, "Unexpected Boolean feature metadata"},
        {"feature missing", validatedBooleanEntry(validNamed, 1, "sourceFeature", QJsonValue::Undefined), named, "Missing Boolean source feature"},
        {"feature third member", validatedBooleanEntry(validNamed, 1, "sourceFeature", QJsonObject{{"layerId", "layer-a"}, {"featureId", "A1"}, {"x", 1}}), named, "Boolean feature identity changed"},
        {"feature of other triangle", validatedBooleanEntry(validNamed, 1, "sourceFeature", QJsonObject{{"layerId", "layer-a"}, {"featureId", "A2"}}), named, "Boolean feature identity changed"},
        {"volume 1.00000002", validatedBooleanPatch(valid, "volumeCubicMetres", 1.00000002), plain, "Boolean reported volume disagrees with surface"},
        {"volume 1.000000005", validatedBooleanPatch(valid, "volumeCubicMetres", 1.000000005), plain, "accepted"},
        {"open edge", openEdge, plain, "Boolean output topology is invalid"},
        {"inward shell", Vantrel3DTest::booleanResultObject(inward, plain, 1.0), plain, "Boolean reported volume disagrees with surface"},
        {"expected hash upper case", valid, badHash, "Invalid expected Boolean source"},
        {"expected count 10001", valid, badCount, "Invalid expected Boolean source"},
        {"expected features short", validNamed, badFeatures, "Invalid expected source features"},
        {"expected operation", valid, badOperation, "Invalid expected Boolean operation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validatedBooleanMessage(Vantrel3DTest::booleanResultBytes(c.document), c.expectation), c.message) << c.name;

    // An index written as 2.0 is the integer 2.
    QByteArray text = Vantrel3DTest::booleanResultBytes(valid);
    ASSERT_EQ(text.count("[0,3,2]"), 1);
    EXPECT_EQ(validatedBooleanMessage(text.replace("[0,3,2]", "[0,3,2.0]"), plain), "accepted");

    EXPECT_EQ(validatedBooleanMessage("[1]", plain), "Invalid Boolean JSON");
    EXPECT_EQ(validatedBooleanMessage("{\"schema\":", plain), "Invalid Boolean JSON");
}

TEST(ValidatedBooleanResult, OversizedBytesAreRefusedBeforeParsing)
{
    BooleanMesh cube;
    cube.cube({0, 0, 0}, 1.0);
    const BooleanResultExpectation expectation = Vantrel3DTest::booleanExpectation("union", 12, 1, false);
    QByteArray bytes = Vantrel3DTest::booleanResultBytes(Vantrel3DTest::booleanResultObject(cube, expectation, 1.0));
    // White space keeps it valid JSON of exactly the limit, then one byte more.
    bytes.append(QByteArray(16 * 1024 * 1024 - bytes.size(), ' '));
    EXPECT_EQ(validatedBooleanMessage(bytes, expectation), "accepted");
    bytes.append(' ');
    EXPECT_EQ(bytes.size(), 16777217);
    EXPECT_EQ(validatedBooleanMessage(bytes, expectation), "Boolean result exceeds byte limit");
}

TEST(ValidatedBooleanResult, CancelStopsTheVerification)
{
    BooleanMesh cube;
    cube.cube({0, 0, 0}, 1.0);
    const BooleanResultExpectation expectation = Vantrel3DTest::booleanExpectation("union", 12, 1, false);
    const QByteArray bytes = Vantrel3DTest::booleanResultBytes(Vantrel3DTest::booleanResultObject(cube, expectation, 1.0));
    int calls = 0;
    Vantrel3D::readValidatedBooleanResult(bytes, expectation, [&calls] { ++calls; });
    EXPECT_GT(calls, 8 + 12);
    for (int stopAt : {1, 5, calls}) {
        int seen = 0;
        EXPECT_THROW(Vantrel3D::readValidatedBooleanResult(bytes, expectation,
                         [&seen, stopAt] {
                             if (++seen == stopAt)
                                 throw std::logic_error("stop");
                         }),
            std::logic_error);
    }
}

TEST(ValidatedBooleanResult, FuzzSeedsAreValidDocuments)
{
    // The fuzz target's fixed expectations: 12 triangles per operand, features alternating F0/F1.
    const auto expectation = [](const char* operation) {
        BooleanResultExpectation e = Vantrel3DTest::booleanExpectation(operation, 12, 12, false);
        e.sources[1].sha256 = QString(64, QLatin1Char('b'));
        for (auto& source : e.sources) {
            for (int t = 0; t < 12; ++t)
                source.features.emplace_back("layer", QStringLiteral("F%1").arg(t % 2));
        }
        return e;
    };
    const struct {
        const char* file;
        const char* operation;
        double volume;
    } seeds[] {{"unit_cube.json", "union", 1.0}, {"two_disjoint_cubes.json", "union", 2.0},
        {"cube_with_cavity.json", "difference", 7.0}, {"empty_solid.json", "difference", 0.0}};
    for (const auto& seed : seeds) {
        QFile file(QStringLiteral(VANTREL_BOOLEAN_RESULT_CORPUS "/") + seed.file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.file;
        const auto result = Vantrel3D::readValidatedBooleanResult(file.readAll(), expectation(seed.operation), {});
        EXPECT_EQ(result.volumeCubicMetres, seed.volume) << seed.file;
    }
}
