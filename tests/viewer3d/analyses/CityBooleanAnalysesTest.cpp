#include "support/viewer3d/analyses/BooleanResultFixtures.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/analyses/CityBooleanAnalyses.h"
#include "viewer3d/geometry/SceneReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using Vantrel3D::CityBooleanAnalyses;
using Vantrel3D::CityBooleanSubmission;
using Vantrel3D::Vec3d;
using Vantrel3DTest::BooleanMesh;

constexpr std::uint64_t kAnalysesRevision = 41;

// An n-gon bipyramid: a closed outward surface of 2n triangles.
BooleanMesh analysesBipyramid(int n)
{
    BooleanMesh mesh;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < n; ++k)
        mesh.positions.push_back({10.0 * std::cos(2.0 * pi * k / n), 10.0 * std::sin(2.0 * pi * k / n), 0.0});
    mesh.positions.push_back({0.0, 0.0, 5.0});
    mesh.positions.push_back({0.0, 0.0, -5.0});
    const std::uint64_t top = n;
    const std::uint64_t bottom = n + 1;
    for (int k = 0; k < n; ++k) {
        const std::uint64_t a = k;
        const std::uint64_t b = (k + 1) % n;
        mesh.triangles.push_back({a, b, top});
        mesh.triangles.push_back({b, a, bottom});
    }
    return mesh;
}

double analysesVolume(const BooleanMesh& mesh)
{
    double sum = 0.0;
    for (const auto& t : mesh.triangles) {
        const Vec3d& a = mesh.positions[t[0]];
        const Vec3d& b = mesh.positions[t[1]];
        const Vec3d& c = mesh.positions[t[2]];
        sum += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
    }
    return sum;
}

// A submission whose operands have `countA` and `countB` triangles; snapshot
// face t of A is (100 + t, t), of B (200 + t, 2t).
CityBooleanSubmission analysesSubmission(
    std::uint64_t countA, std::uint64_t countB, const QString& operation = QStringLiteral("union"))
{
    CityBooleanSubmission submission;
    submission.sceneId = QStringLiteral("scene-1");
    submission.revision = kAnalysesRevision;
    submission.expectation = Vantrel3DTest::booleanExpectation(operation, countA, countB, false);
    const auto reference = std::make_shared<const Vantrel3D::SceneReference>(Vantrel3D::Geodetic {9.0, 50.0, 100.0});
    for (std::size_t i = 0; i < 2; ++i) {
        submission.snapshots[i].sha256 = submission.expectation.sources[i].sha256;
        submission.snapshots[i].triangleCount = submission.expectation.sources[i].count;
        submission.snapshots[i].reference = reference;
        for (std::uint64_t t = 0; t < submission.snapshots[i].triangleCount; ++t)
            submission.snapshots[i].faces.emplace_back((i + 1) * 100 + t, (i + 1) * t);
    }
    return submission;
}

// A valid result of `mesh` for a submission of half its triangles from each operand.
struct AnalysesCase {
    CityBooleanSubmission submission;
    QByteArray bytes;
};

AnalysesCase analysesCase(const BooleanMesh& mesh)
{
    const std::uint64_t count = mesh.triangles.size();
    AnalysesCase made {analysesSubmission(count / 2, count - count / 2), {}};
    made.bytes = Vantrel::Core::Serialization::JsonText::write(
        QJsonDocument(Vantrel3DTest::booleanResultObject(mesh, made.submission.expectation, analysesVolume(mesh))),
        QJsonDocument::Compact);
    return made;
}

CityBooleanAnalyses::SceneRevision analysesCurrent()
{
    return [] { return std::pair<QString, std::uint64_t>(QStringLiteral("scene-1"), kAnalysesRevision); };
}

std::string analysesCommit(CityBooleanAnalyses& analyses, const AnalysesCase& made,
    const CityBooleanAnalyses::SceneRevision& revision = analysesCurrent())
{
    try {
        analyses.commit(made.submission, made.bytes, revision, {});
    } catch (const std::exception& error) {
        return error.what();
    }
    return "committed";
}

} // namespace

TEST(CityBooleanAnalyses, CommitMakesAnImmutableLayer)
{
    const AnalysesCase made = analysesCase(analysesBipyramid(5));
    CityBooleanAnalyses analyses;
    int cancels = 0;
    analyses.commit(made.submission, made.bytes, analysesCurrent(), [&cancels] { ++cancels; });
    EXPECT_GE(cancels, 13);
    ASSERT_EQ(analyses.layers().size(), 1u);
    const auto& layer = *analyses.layers().front();
    EXPECT_EQ(layer.id.size(), 36);
    EXPECT_FALSE(layer.id.startsWith(QLatin1Char('{')));
    EXPECT_EQ(layer.sceneId, "scene-1");
    EXPECT_EQ(layer.operation, "union");
    EXPECT_EQ(layer.revision, kAnalysesRevision);
    EXPECT_EQ(layer.reference, made.submission.snapshots[0].reference);
    EXPECT_EQ(layer.resultBytes, made.bytes);
    EXPECT_EQ(layer.expectation.sources[1].sha256, made.submission.expectation.sources[1].sha256);
    EXPECT_EQ(layer.sourceSha256[0], made.submission.snapshots[0].sha256);
    EXPECT_EQ(layer.sourceSha256[1], made.submission.snapshots[1].sha256);
    ASSERT_EQ(layer.result.geometry.triangles.size(), 10u);

    // Each triangle names the city face the worker reported as its source.
    ASSERT_EQ(layer.faces.size(), 10u);
    for (std::size_t t = 0; t < 10; ++t) {
        SCOPED_TRACE(t);
        const auto& entry = layer.result.provenance[t];
        EXPECT_EQ(entry.operand, t < 5 ? 0u : 1u);
        EXPECT_EQ(layer.faces[t], made.submission.snapshots[entry.operand].faces[entry.sourceTriangle]);
    }
    EXPECT_EQ(layer.faces[7], (std::pair<std::uint64_t, std::uint64_t>(202, 4)));

    // A second commit gets its own id.
    analyses.commit(made.submission, made.bytes, analysesCurrent(), {});
    ASSERT_EQ(analyses.layers().size(), 2u);
    EXPECT_NE(analyses.layers()[0]->id, analyses.layers()[1]->id);
}

TEST(CityBooleanAnalyses, RefusedCommitsChangeNothing)
{
    const AnalysesCase made = analysesCase(analysesBipyramid(3));
    CityBooleanAnalyses analyses;
    ASSERT_EQ(analysesCommit(analyses, made), "committed");
    const auto kept = analyses.layers().front();

    // The scene answer at each call: stale from call `staleFrom` on.
    const auto staleFrom = [](int from, std::pair<QString, std::uint64_t> stale) {
        auto calls = std::make_shared<int>(0);
        return CityBooleanAnalyses::SceneRevision([calls, from, stale] {
            return ++*calls >= from ? stale : std::pair<QString, std::uint64_t>(QStringLiteral("scene-1"), kAnalysesRevision);
        });
    };
    const struct {
        const char* name;
        CityBooleanAnalyses::SceneRevision revision;
        std::string message;
    } rows[] = {
        {"no provider", {}, "Missing Boolean scene revision provider"},
        {"higher revision", staleFrom(1, {QStringLiteral("scene-1"), kAnalysesRevision + 1}),
            "Boolean result belongs to a stale scene"},
        {"other scene", staleFrom(1, {QStringLiteral("Scene-1"), kAnalysesRevision}),
            "Boolean result belongs to a stale scene"},
        {"during verification", staleFrom(2, {QStringLiteral("scene-1"), 0}), "Boolean result belongs to a stale scene"},
        {"fourth call", staleFrom(4, {QStringLiteral("scene-1"), 0}), "Boolean result belongs to a stale scene"},
        {"eighth call", staleFrom(8, {QStringLiteral("scene-1"), 0}), "Boolean result belongs to a stale scene"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(analysesCommit(analyses, made, row.revision), row.message);
        ASSERT_EQ(analyses.layers().size(), 1u);
        EXPECT_EQ(analyses.layers().front(), kept);
    }
    // The provider is asked once before, once per verification poll, once per
    // triangle and once at the end: the last call decides.
    int calls = 0;
    analyses.commit(made.submission, made.bytes,
        [&calls] {
            ++calls;
            return std::pair<QString, std::uint64_t>(QStringLiteral("scene-1"), kAnalysesRevision);
        },
        {});
    analyses.clear();
    EXPECT_EQ(analysesCommit(analyses, made, staleFrom(calls, {QStringLiteral("scene-1"), 0})),
        "Boolean result belongs to a stale scene");
    EXPECT_TRUE(analyses.layers().empty());
    EXPECT_EQ(analysesCommit(analyses, made, staleFrom(calls + 1, {QStringLiteral("scene-1"), 0})), "committed");

    // Refused bytes pass the verification's text; a short face list fails by index.
    AnalysesCase broken = made;
    broken.bytes = "{";
    EXPECT_EQ(analysesCommit(analyses, broken), "Invalid Boolean JSON");
    AnalysesCase shortFaces = made;
    shortFaces.submission.snapshots[1].faces.pop_back();
    EXPECT_THROW(analyses.commit(shortFaces.submission, shortFaces.bytes, analysesCurrent(), {}), std::out_of_range);
    // Whatever cancel throws passes through.
    EXPECT_THROW(analyses.commit(made.submission, made.bytes, analysesCurrent(), [] { throw std::logic_error("stop"); }),
        std::logic_error);
    EXPECT_EQ(analyses.layers().size(), 1u);
}

TEST(CityBooleanAnalyses, LayerBudget)
{
    const AnalysesCase tiny = analysesCase(analysesBipyramid(3));
    CityBooleanAnalyses analyses;
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(analysesCommit(analyses, tiny), "committed") << i;
    EXPECT_EQ(analysesCommit(analyses, tiny), "Boolean analysis collection budget exceeded");
    EXPECT_EQ(analyses.layers().size(), 32u);
}

TEST(CityBooleanAnalyses, TriangleBudget)
{
    // 30 layers of 3226 triangles and one of 3210: 99990 in 31 layers.
    const AnalysesCase large = analysesCase(analysesBipyramid(1613));
    const AnalysesCase last = analysesCase(analysesBipyramid(1605));
    CityBooleanAnalyses analyses;
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(analysesCommit(analyses, large), "committed") << i;
    ASSERT_EQ(analysesCommit(analyses, last), "committed");
    std::uint64_t held = 0;
    for (const auto& layer : analyses.layers())
        held += layer->result.geometry.triangles.size();
    ASSERT_EQ(held, 99990u);
    ASSERT_EQ(analyses.layers().size(), 31u);

    // A closed result has an even number of triangles: 12 is the smallest
    // result above the 10 that still fit.
    CityBooleanAnalyses copy = analyses;
    EXPECT_EQ(analysesCommit(copy, analysesCase(analysesBipyramid(6))), "Boolean analysis collection budget exceeded");
    EXPECT_EQ(copy.layers().size(), 31u);
    EXPECT_EQ(analysesCommit(copy, analysesCase(analysesBipyramid(5))), "committed");
    EXPECT_EQ(copy.layers().size(), 32u);
    EXPECT_EQ(analyses.layers().size(), 31u);
}

TEST(CityBooleanAnalyses, CopiesShareLayers)
{
    const AnalysesCase made = analysesCase(analysesBipyramid(4));
    CityBooleanAnalyses original;
    original.commit(made.submission, made.bytes, analysesCurrent(), {});
    original.commit(made.submission, made.bytes, analysesCurrent(), {});
    CityBooleanAnalyses copy(original);
    ASSERT_EQ(copy.layers().size(), 2u);
    EXPECT_EQ(copy.layers()[0].get(), original.layers()[0].get());
    EXPECT_EQ(copy.layers()[1].get(), original.layers()[1].get());
    copy.clear();
    EXPECT_TRUE(copy.layers().empty());
    ASSERT_EQ(original.layers().size(), 2u);
    EXPECT_EQ(original.layers()[0]->faces.size(), 8u);

    CityBooleanAnalyses assigned;
    assigned = original;
    EXPECT_EQ(assigned.layers()[1].get(), original.layers()[1].get());
    CityBooleanAnalyses moved(std::move(assigned));
    EXPECT_EQ(moved.layers().size(), 2u);
}
