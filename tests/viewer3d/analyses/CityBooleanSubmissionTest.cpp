#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/analyses/CityBooleanSubmission.h"
#include "viewer3d/geometry/SceneReference.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::CityBooleanSnapshot;
using Vantrel3D::Vec3d;

// A snapshot carrying only what preparation reads.
CityBooleanSnapshot submissionSnapshot(const std::vector<Vec3d>& positions,
    std::shared_ptr<const Vantrel3D::SceneReference> reference, const QString& name)
{
    CityBooleanSnapshot snapshot;
    QJsonArray array;
    for (const Vec3d& p : positions)
        array.append(QJsonArray {p.x, p.y, p.z});
    snapshot.json = Vantrel::Core::Serialization::JsonText::write(
        QJsonDocument(QJsonObject {{"positions", array}}), QJsonDocument::Compact);
    snapshot.sha256 = QString(64, name.at(0));
    snapshot.triangleCount = positions.size();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        snapshot.features.emplace_back("city", name);
        snapshot.faces.emplace_back(i, 0);
    }
    snapshot.reference = std::move(reference);
    snapshot.origin = positions.front();
    return snapshot;
}

std::shared_ptr<const Vantrel3D::SceneReference> submissionReference()
{
    return std::make_shared<const Vantrel3D::SceneReference>(Vantrel3D::Geodetic {9.0, 50.0, 100.0});
}

std::string submissionMessage(const QString& sceneId, const QString& operation, CityBooleanSnapshot a,
    CityBooleanSnapshot b)
{
    try {
        Vantrel3D::prepareCityBoolean(sceneId, 3, operation, {std::move(a), std::move(b)});
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "prepared";
}

} // namespace

TEST(CityBooleanSubmission, RefusedPreparations)
{
    const auto reference = submissionReference();
    const std::vector<Vec3d> box {{1, 2, 3}, {4, 5, 6}};
    const auto a = submissionSnapshot(box, reference, "A");
    const auto b = submissionSnapshot(box, reference, "B");
    const std::string sameReference = "Boolean operands require the same scene coordinate reference";
    EXPECT_EQ(submissionMessage("s", "union", a, b), "prepared");
    // Equal but separate reference objects are two frames to the library.
    EXPECT_EQ(submissionMessage("s", "union", a, submissionSnapshot(box, submissionReference(), "B")), sameReference);
    EXPECT_EQ(submissionMessage("", "union", a, b), sameReference);
    EXPECT_EQ(submissionMessage("s", "union", submissionSnapshot(box, nullptr, "A"), submissionSnapshot(box, nullptr, "B")),
        sameReference);
    EXPECT_EQ(submissionMessage("s", "union", a, submissionSnapshot(box, nullptr, "B")), sameReference);
    for (const char* operation : {"Union", "", "union ", "xor", "subtract"})
        EXPECT_EQ(submissionMessage("s", operation, a, b), "Unknown Boolean operation") << operation;
    for (const char* operation : {"union", "intersection", "difference"})
        EXPECT_EQ(submissionMessage("s", operation, a, b), "prepared") << operation;
}

TEST(CityBooleanSubmission, LocalOriginRule)
{
    const auto reference = submissionReference();
    const Vec3d first {1001.25, -2002.5, 35.125};
    const std::vector<Vec3d> a {first, {1011.25, -1992.5, 45.125}, {1001.25, -1992.5, 35.125}};
    const struct {
        const char* name;
        std::vector<Vec3d> b;
        bool kept;
    } rows[] = {
        {"every subtraction exact", {{1003.5, -2000.25, 36.0}, {1005.0, -1998.0, 37.0}}, true},
        {"far but exact", {{1.0e6, -2.0e6, 512.0}}, true},
        {"one coordinate of B loses a bit", {{1003.5, -2000.25, 36.0}, {1005.0, -1998.0, 1e-30}}, false},
        {"a huge coordinate of B", {{1.7e308, -2000.25, 36.0}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto submission = Vantrel3D::prepareCityBoolean(
            "scene", 9, "difference", {submissionSnapshot(a, reference, "A"), submissionSnapshot(row.b, reference, "B")});
        const Vec3d& origin = submission.expectation.origin;
        const Vec3d expected = row.kept ? first : Vec3d {};
        EXPECT_EQ(origin.x, expected.x);
        EXPECT_EQ(origin.y, expected.y);
        EXPECT_EQ(origin.z, expected.z);
    }

    // A position that is not an array of three numbers gives (0, 0, 0).
    for (const char* positions : {R"([[1001.25,-2002.5,35.125],[1,2]])", R"([[1001.25,-2002.5,35.125],5])",
             R"([[1001.25,-2002.5,35.125],[1,2,3,4]])", R"([[1001.25,-2002.5,35.125],[1,"2",3]])"}) {
        SCOPED_TRACE(positions);
        CityBooleanSnapshot odd = submissionSnapshot(a, reference, "B");
        odd.json = QByteArray(R"({"positions":)") + positions + "}";
        const auto submission
            = Vantrel3D::prepareCityBoolean("scene", 9, "union", {submissionSnapshot(a, reference, "A"), odd});
        EXPECT_EQ(submission.expectation.origin.x, 0.0);
        EXPECT_EQ(submission.expectation.origin.y, 0.0);
        EXPECT_EQ(submission.expectation.origin.z, 0.0);
    }
}

TEST(CityBooleanSubmission, FieldsAndWorkerRequest)
{
    const auto reference = submissionReference();
    auto a = submissionSnapshot({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, reference, "A");
    auto b = submissionSnapshot({{1, 1, 1}}, reference, "B");
    const QByteArray jsonA = a.json;
    const QByteArray jsonB = b.json;
    const auto submission = Vantrel3D::prepareCityBoolean("scene-7", 12, "intersection", {a, b});
    EXPECT_EQ(submission.sceneId, "scene-7");
    EXPECT_EQ(submission.revision, 12u);
    EXPECT_EQ(submission.snapshots[0].json, jsonA);
    EXPECT_EQ(submission.snapshots[1].reference, reference);
    EXPECT_EQ(submission.expectation.operation, "intersection");
    EXPECT_EQ(submission.expectation.origin.z, 3.0);
    EXPECT_EQ(submission.expectation.sources[0].sha256, a.sha256);
    EXPECT_EQ(submission.expectation.sources[0].count, 3u);
    EXPECT_EQ(submission.expectation.sources[1].count, 1u);
    EXPECT_EQ(submission.expectation.sources[1].features, b.features);

    const auto request = Vantrel3D::cityBooleanWorkerRequest(
        submission, "/usr/bin/python3", "/opt/worker.py", {"/opt/modules", "/opt/more"});
    EXPECT_EQ(request.interpreter, "/usr/bin/python3");
    EXPECT_EQ(request.worker, "/opt/worker.py");
    EXPECT_EQ(request.modulePaths, QStringList({"/opt/modules", "/opt/more"}));
    EXPECT_EQ(request.inputs[0], jsonA);
    EXPECT_EQ(request.inputs[1], jsonB);
    EXPECT_EQ(request.expectation.operation, "intersection");
    EXPECT_EQ(request.expectation.sources[0].sha256, a.sha256);
    EXPECT_EQ(request.revision, 12u);
    EXPECT_EQ(request.timeoutMs, 60000);
    // Nothing is checked here: an empty submission still makes a request.
    const auto unchecked = Vantrel3D::cityBooleanWorkerRequest({}, {}, {}, {});
    EXPECT_TRUE(unchecked.interpreter.isEmpty());
    EXPECT_EQ(unchecked.timeoutMs, 60000);
}
