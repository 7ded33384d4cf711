#include "SolidWorkerFixtures.h"

#include "viewer3d/analyses/SolidPointWorker.h"
#include "viewer3d/analyses/SolidSnapshot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::BooleanJobState;
using Vantrel3D::SolidPointLocation;
using Vantrel3D::SolidPointRequest;
using Vantrel3D::SolidPointWorker;
using Vantrel3DTest::SolidWorker::Outcome;
using Vantrel3DTest::SolidWorker::box;
using Vantrel3DTest::SolidWorker::current;
using Vantrel3DTest::SolidWorker::recorder;
using Vantrel3DTest::SolidWorker::script;

SolidPointRequest solidPointWorkerRequest(Vantrel3D::Vec3d point = {5, 5, 5})
{
    SolidPointRequest request;
    request.interpreter = "/usr/bin/python3";
    request.worker = script("solid_point_worker.py");
    request.solid = Vantrel3D::snapshotSolidGeometry3D(box({0, 0, 0}, {10, 10, 10}), {});
    request.point = point;
    return request;
}

// A valid result for the request, as a worker writes it.
QJsonObject solidPointWorkerAnswer(const SolidPointRequest& request, const char* location)
{
    const QString where = QString::fromLatin1(location);
    return QJsonObject {
        {"schema", "vantrel.solid-point-relation/1"},
        {"inputSha256", QString::fromLatin1(QCryptographicHash::hash(request.solid, QCryptographicHash::Sha256).toHex())},
        {"point", QJsonArray {request.point.x, request.point.y, request.point.z}},
        {"location", where},
        {"contains", where == "inside"},
        {"within", where == "inside"},
        {"intersects", where != "outside"},
        {"boundaryExcludedFromContainment", true},
        {"coordinatePolicy", "exact-rational-of-binary64; shared Cartesian frame"},
        {"shellRule", "even-odd-outward-material"},
        {"validation", QJsonObject {{"status", "oriented-solid-boundary"}}},
    };
}

QByteArray solidPointWorkerBytes(const QJsonObject& object)
{
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
}

class SolidPointWorkerTest : public Vantrel3DTest::SolidWorker::Environment { };

TEST_F(SolidPointWorkerTest, ResultVerificationTable)
{
    const SolidPointRequest request = solidPointWorkerRequest({0.1, -2.5, 1e300});
    for (const char* location : {"inside", "boundary", "outside"})
        EXPECT_EQ(SolidPointWorker::readResult(solidPointWorkerBytes(solidPointWorkerAnswer(request, location)), request),
            QString::fromLatin1(location));

    const double ulpUp = std::nextafter(0.1, 1.0);
    const struct {
        const char* name;
        std::function<void(QJsonObject&)> change;
    } rows[] = {
        {"schema", [](QJsonObject& o) { o["schema"] = "vantrel.solid-point-relation/2"; }},
        {"hash of another solid", [](QJsonObject& o) { o["inputSha256"] = QString(64, QChar('0')); }},
        {"hash upper case", [](QJsonObject& o) { o["inputSha256"] = o["inputSha256"].toString().toUpper(); }},
        {"hash as array", [](QJsonObject& o) { o["inputSha256"] = QJsonArray {o["inputSha256"]}; }},
        {"point one ulp off", [ulpUp](QJsonObject& o) { o["point"] = QJsonArray {ulpUp, -2.5, 1e300}; }},
        {"point of two", [](QJsonObject& o) { o["point"] = QJsonArray {0.1, -2.5}; }},
        {"point of four", [](QJsonObject& o) { o["point"] = QJsonArray {0.1, -2.5, 1e300, 0}; }},
        {"point as text", [](QJsonObject& o) { o["point"] = QJsonArray {"0.1", -2.5, 1e300}; }},
        {"location", [](QJsonObject& o) { o["location"] = "on"; }},
        {"outside but intersects", [](QJsonObject& o) { o["intersects"] = true; }},
        {"outside but contains", [](QJsonObject& o) { o["contains"] = true; }},
        {"within missing", [](QJsonObject& o) { o.remove("within"); }},
        {"boundary included", [](QJsonObject& o) { o["boundaryExcludedFromContainment"] = false; }},
        {"flag as number", [](QJsonObject& o) { o["boundaryExcludedFromContainment"] = 1; }},
        {"coordinate policy", [](QJsonObject& o) { o["coordinatePolicy"] = "binary64"; }},
        {"shell rule", [](QJsonObject& o) { o["shellRule"] = "nonzero"; }},
        {"validation", [](QJsonObject& o) { o["validation"] = QJsonObject {{"status", "unchecked"}}; }},
        {"validation as array", [](QJsonObject& o) {
             o["validation"] = QJsonArray {QJsonObject {{"status", "oriented-solid-boundary"}}};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject answer = solidPointWorkerAnswer(request, "outside");
        row.change(answer);
        try {
            SolidPointWorker::readResult(solidPointWorkerBytes(answer), request);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid or mismatched point query result.");
        }
    }
    for (const QByteArray& bytes : {QByteArray(), QByteArray("[]"), QByteArray("{\"schema\":"),
             solidPointWorkerBytes(solidPointWorkerAnswer(request, "inside")) + QByteArray(1048576, ' ')})
        EXPECT_THROW(SolidPointWorker::readResult(bytes, request), std::runtime_error);

    // Negative zero and zero are the same coordinate; other keys are ignored.
    const SolidPointRequest zero = solidPointWorkerRequest({0.0, -0.0, 3});
    QJsonObject answer = solidPointWorkerAnswer(zero, "boundary");
    answer["point"] = QJsonArray {-0.0, 0.0, 3};
    answer["extra"] = "ignored";
    EXPECT_EQ(SolidPointWorker::readResult(solidPointWorkerBytes(answer), zero), "boundary");
}

TEST(SolidPointWorkerSeeds, FuzzSeedsAreValidResults)
{
    // The seeds answer the fuzz target's fixed request.
    SolidPointRequest request;
    request.solid = QByteArray("solid-point-fuzz-solid");
    request.point = {1.5, -0.0, 2.0};
    const QDir corpus(VANTREL_SOLID_POINT_CORPUS);
    const QStringList seeds = corpus.entryList(QDir::Files);
    ASSERT_EQ(seeds.size(), 3);
    for (const QString& seed : seeds) {
        QFile file(corpus.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(SolidPointWorker::readResult(file.readAll(), request) + ".json", seed);
    }
}

TEST_F(SolidPointWorkerTest, BoundaryPointSucceedsThroughTheWorker)
{
    const SolidPointRequest request = solidPointWorkerRequest({10, 0.1, -0.0});
    SolidPointWorker worker;
    Outcome outcome;
    worker.start(request, current(), recorder(outcome));
    EXPECT_FALSE(worker.typedResult().has_value());
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.state, BooleanJobState::Succeeded) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, "boundary");
    ASSERT_TRUE(worker.typedResult().has_value());
    EXPECT_EQ(worker.typedResult()->location, SolidPointLocation::Boundary);

    const QJsonArray argv = runLog().value("argv").toArray();
    ASSERT_EQ(argv.size(), 8) << "the script and its seven arguments";
    const QString folder = QFileInfo(argv[1].toString()).path();
    const QStringList expected {request.worker, folder + "/mesh.json", "--point-json", "[10,0.1,-0.0]", "--output",
        folder + "/result.json", "--failure-output", folder + "/failure.json"};
    for (qsizetype i = 0; i < argv.size(); ++i)
        EXPECT_EQ(argv[i].toString(), expected[i]) << i;
    EXPECT_TRUE(leftInTmp().isEmpty());
    expectWorkerGone();
}

TEST_F(SolidPointWorkerTest, PointsOnEitherSideAndAwkwardNumbers)
{
    const struct {
        Vantrel3D::Vec3d point;
        SolidPointLocation location;
        const char* message;
    } rows[] = {
        {{5, 5, 5}, SolidPointLocation::Inside, "inside"},
        {{std::nextafter(10.0, 11.0), 5, 5}, SolidPointLocation::Outside, "outside"},
        {{std::nextafter(10.0, 0.0), 0.1, 1e-300}, SolidPointLocation::Inside, "inside"},
        {{0.1 + 0.2, 1e300, 5}, SolidPointLocation::Outside, "outside"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        SolidPointWorker worker;
        Outcome outcome;
        worker.start(solidPointWorkerRequest(row.point), current(), recorder(outcome));
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
        EXPECT_EQ(outcome.state, BooleanJobState::Succeeded) << outcome.message.toStdString();
        EXPECT_EQ(outcome.message, row.message);
        ASSERT_TRUE(worker.typedResult().has_value());
        EXPECT_EQ(worker.typedResult()->location, row.location);
    }
}

TEST_F(SolidPointWorkerTest, RefusalsDuringStart)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    enum class Change { Timeout0, EmptySolid, HugeSolid, NoOnFinished, Stale, RelativeWorker, NaN, Infinite };
    const struct {
        Change change;
        BooleanJobState state;
        const char* message;
    } rows[] = {
        {Change::Timeout0, BooleanJobState::Failed, "Invalid point query request."},
        {Change::EmptySolid, BooleanJobState::Failed, "Invalid point query request."},
        {Change::HugeSolid, BooleanJobState::Failed, "Invalid point query request."},
        {Change::Stale, BooleanJobState::Stale, "Scene changed. Reopen the query."},
        {Change::RelativeWorker, BooleanJobState::Failed, "Point runtime paths must be absolute."},
        {Change::NaN, BooleanJobState::Failed, "Point coordinates must be finite."},
        {Change::Infinite, BooleanJobState::Failed, "Point coordinates must be finite."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        clearLog();
        SolidPointRequest request = solidPointWorkerRequest();
        std::function<bool()> isCurrent = current();
        switch (row.change) {
        case Change::Timeout0: request.timeoutMs = 0; break;
        case Change::EmptySolid: request.solid.clear(); break;
        case Change::HugeSolid: request.solid = QByteArray(16777217, ' '); break;
        case Change::Stale: isCurrent = [] { return false; }; break;
        case Change::RelativeWorker: request.worker = "solid_point_worker.py"; break;
        case Change::NaN: request.point.y = nan; break;
        case Change::Infinite: request.point.z = -inf; break;
        case Change::NoOnFinished: break;
        }
        SolidPointWorker worker;
        Outcome outcome;
        worker.start(request, isCurrent, recorder(outcome));
        EXPECT_EQ(outcome.calls, 1) << "delivered before start returns";
        EXPECT_EQ(outcome.state, row.state);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_FALSE(worker.typedResult().has_value());
        EXPECT_TRUE(leftInTmp().isEmpty());
        EXPECT_FALSE(QFile::exists(logPath()));
        try {
            worker.start(solidPointWorkerRequest(), current(), recorder(outcome));
            ADD_FAILURE() << "restarted";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Point worker is one-shot");
        }
        EXPECT_EQ(outcome.calls, 1);
    }
}

TEST_F(SolidPointWorkerTest, StartGeometryOperandRefusalsLeaveTheWorkerIdle)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vantrel3D::Geometry3D solid = box({0, 0, 0}, {10, 10, 10});
    Vantrel3D::Geometry3D twoPoints = Vantrel3DTest::SolidWorker::point({1, 1, 1});
    twoPoints.positions.push_back({2, 2, 2});
    SolidPointWorker worker;
    Outcome outcome;
    try {
        worker.startGeometry(solidPointWorkerRequest(), solid, solid, current(), recorder(outcome), {});
        ADD_FAILURE() << "accepted a Solid as the point";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Solid point query requires explicit Point operand");
    }
    for (const Vantrel3D::Geometry3D& point : {Vantrel3DTest::SolidWorker::point({nan, 1, 1}), twoPoints})
        EXPECT_THROW(worker.startGeometry(solidPointWorkerRequest(), solid, point, current(), recorder(outcome), {}),
            std::invalid_argument);
    EXPECT_THROW(worker.startGeometry(solidPointWorkerRequest(), Vantrel3DTest::SolidWorker::point({1, 1, 1}),
                     Vantrel3DTest::SolidWorker::point({1, 1, 1}), current(), recorder(outcome), {}),
        std::invalid_argument);
    EXPECT_EQ(worker.state(), BooleanJobState::Idle);
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_TRUE(leftInTmp().isEmpty());

    worker.startGeometry(solidPointWorkerRequest({99, 99, 99}), solid, Vantrel3DTest::SolidWorker::point({2, 3, 4}),
        current(), recorder(outcome), {});
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Succeeded) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, "inside");
    EXPECT_THROW(worker.startGeometry(solidPointWorkerRequest(), solid, Vantrel3DTest::SolidWorker::point({2, 3, 4}),
                     current(), recorder(outcome), {}),
        std::logic_error);
}

TEST_F(SolidPointWorkerTest, EndsOtherThanAnAnswer)
{
    const QString generic = "Cannot complete query. The calculation runtime failed or returned an unrecognized "
                            "report; no geometry diagnosis is available.";
    const struct {
        const char* mode;
        BooleanJobState state;
        QString message;
    } rows[] = {
        {"noresult", BooleanJobState::Failed, "Missing point query result."},
        {"fifo", BooleanJobState::Failed, "Missing point query result."},
        {"foreign", BooleanJobState::Failed, generic},
        {"crash", BooleanJobState::Failed, generic},
        {"fork", BooleanJobState::Succeeded, "inside"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        clearLog();
        setMode(row.mode);
        SolidPointWorker worker;
        Outcome outcome;
        worker.start(solidPointWorkerRequest(), current(), recorder(outcome));
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, row.state);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(worker.typedResult().has_value(), row.state == BooleanJobState::Succeeded);
        expectWorkerGone();
        EXPECT_TRUE(leftInTmp().isEmpty());
    }
}

TEST_F(SolidPointWorkerTest, GeometryFailureNamesThisSolid)
{
    SolidPointRequest request = solidPointWorkerRequest();
    request.solid = Vantrel3D::snapshotSolidGeometry3D(Vantrel3DTest::SolidWorker::tetrahedron(), {});
    SolidPointWorker worker;
    Outcome outcome;
    worker.start(request, current(), recorder(outcome));
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Failed);
    EXPECT_EQ(outcome.message,
        "Cannot classify this solid. The surface has open edges or edges shared by more than two faces. No result "
        "was produced. The source was not changed.");
    EXPECT_FALSE(worker.typedResult().has_value());
}

TEST_F(SolidPointWorkerTest, CancelAndTimeOut)
{
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        clearLog();
        setMode("hang");
        SolidPointRequest request = solidPointWorkerRequest();
        if (way == 1)
            request.timeoutMs = 3000;
        SolidPointWorker worker;
        worker.cancel();
        EXPECT_EQ(worker.state(), BooleanJobState::Idle);
        Outcome outcome;
        worker.start(request, current(), recorder(outcome));
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::spin([this] { return childForked(); }));
        if (way == 0)
            worker.cancel();
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, way == 0 ? BooleanJobState::Cancelled : BooleanJobState::TimedOut);
        EXPECT_EQ(outcome.message, way == 0 ? "Point query cancelled." : "Point query timed out.");
        EXPECT_FALSE(worker.typedResult().has_value());
        worker.cancel();
        EXPECT_EQ(outcome.calls, 1);
        expectWorkerGone();
        EXPECT_TRUE(leftInTmp().isEmpty());
    }
}

} // namespace
