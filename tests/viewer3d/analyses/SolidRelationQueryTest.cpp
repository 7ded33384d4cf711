#include "SolidWorkerFixtures.h"

#include "viewer3d/analyses/SolidRelationQuery.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::BooleanJobState;
using Vantrel3D::Geometry3D;
using Vantrel3D::Geometry3DKind;
using Vantrel3D::SolidPairRelationResult;
using Vantrel3D::SolidRelationQuery;
using Vantrel3D::SolidRelationRuntime;
using Vantrel3D::Vec3d;
using Vantrel3DTest::SolidWorker::Outcome;
using Vantrel3DTest::SolidWorker::box;
using Vantrel3DTest::SolidWorker::current;
using Vantrel3DTest::SolidWorker::point;
using Vantrel3DTest::SolidWorker::recorder;
using Vantrel3DTest::SolidWorker::script;

SolidRelationRuntime solidRelationQueryRuntime()
{
    SolidRelationRuntime runtime;
    runtime.interpreter = "/usr/bin/python3";
    runtime.pairWorker = script("solid_pair_worker.py");
    runtime.pointWorker = script("solid_point_worker.py");
    return runtime;
}

const Geometry3D& solidRelationQueryCube()
{
    static const Geometry3D cube = box({0, 0, 0}, {10, 10, 10});
    return cube;
}

// Runs one query to its end; the result as the query reports it.
struct SolidRelationQueryRun {
    Outcome outcome;
    BooleanJobState stateInside = BooleanJobState::Idle;
    bool resultInside = false;
    std::optional<SolidPairRelationResult> result;
};

SolidRelationQueryRun solidRelationQueryRun(const Geometry3D& first, const Geometry3D& second)
{
    SolidRelationQueryRun run;
    SolidRelationQuery query;
    query.start(solidRelationQueryRuntime(), first, second, current(),
        [&run, &query](BooleanJobState state, const QString& message) {
            ++run.outcome.calls;
            run.outcome.state = state;
            run.outcome.message = message;
            run.stateInside = query.state();
            run.resultInside = query.result().has_value();
        },
        {});
    EXPECT_EQ(query.state(), BooleanJobState::Running);
    EXPECT_FALSE(query.result().has_value());
    EXPECT_TRUE(Vantrel3DTest::SolidWorker::wait(run.outcome));
    EXPECT_EQ(run.outcome.calls, 1);
    run.result = query.result();
    return run;
}

void solidRelationQueryExpect(const SolidPairRelationResult& actual, const SolidPairRelationResult& expected)
{
    EXPECT_EQ(actual.contains, expected.contains);
    EXPECT_EQ(actual.within, expected.within);
    EXPECT_EQ(actual.equals, expected.equals);
    EXPECT_EQ(actual.intersects, expected.intersects);
    EXPECT_EQ(actual.disjoint, expected.disjoint);
    EXPECT_EQ(actual.touches, expected.touches);
    EXPECT_EQ(actual.overlaps, expected.overlaps);
    EXPECT_EQ(actual.intersectionDimension, expected.intersectionDimension);
}

// The relation of two closed boxes by interval arithmetic.
SolidPairRelationResult solidRelationQueryBoxes(Vec3d aLow, Vec3d aHigh, Vec3d bLow, Vec3d bHigh)
{
    const double al[3] {aLow.x, aLow.y, aLow.z};
    const double ah[3] {aHigh.x, aHigh.y, aHigh.z};
    const double bl[3] {bLow.x, bLow.y, bLow.z};
    const double bh[3] {bHigh.x, bHigh.y, bHigh.z};
    int dimension = 0;
    bool intersects = true;
    bool aInB = true;
    bool bInA = true;
    for (int k = 0; k < 3; ++k) {
        const double low = std::max(al[k], bl[k]);
        const double high = std::min(ah[k], bh[k]);
        if (high < low)
            intersects = false;
        else if (high > low)
            ++dimension;
        aInB = aInB && bl[k] <= al[k] && ah[k] <= bh[k];
        bInA = bInA && al[k] <= bl[k] && bh[k] <= ah[k];
    }
    SolidPairRelationResult r;
    r.intersects = intersects;
    r.disjoint = !intersects;
    r.touches = intersects && dimension < 3;
    r.contains = intersects && dimension == 3 && bInA;
    r.within = intersects && dimension == 3 && aInB;
    r.equals = *r.contains && *r.within;
    r.overlaps = intersects && !*r.contains && !*r.within && !*r.touches;
    // Disjoint boundaries (apart, or strictly nested) leave it open.
    bool strictlyNested = dimension == 3;
    for (int k = 0; k < 3 && strictlyNested; ++k) {
        strictlyNested = (al[k] < bl[k] && bh[k] < ah[k]) || (bl[k] < al[k] && ah[k] < bh[k]);
        if (k > 0)
            strictlyNested = strictlyNested && ((al[0] < bl[0]) == (al[k] < bl[k]));
    }
    if (intersects && !strictlyNested)
        r.intersectionDimension = dimension;
    return r;
}

TEST(SolidRelationQueryTest, SupportedKindPairs)
{
    const Geometry3DKind kinds[] {
        Geometry3DKind::Point, Geometry3DKind::Polyline, Geometry3DKind::Surface, Geometry3DKind::Solid};
    for (const Geometry3DKind first : kinds) {
        for (const Geometry3DKind second : kinds) {
            const bool expected = (first == Geometry3DKind::Solid
                                      && (second == Geometry3DKind::Solid || second == Geometry3DKind::Point))
                || (first == Geometry3DKind::Point && second == Geometry3DKind::Solid);
            EXPECT_EQ(SolidRelationQuery::supports(first, second), expected)
                << static_cast<int>(first) << "/" << static_cast<int>(second);
        }
    }

    Geometry3D surface = solidRelationQueryCube();
    surface.kind = Geometry3DKind::Surface;
    Geometry3D line;
    line.kind = Geometry3DKind::Polyline;
    line.positions = {{0, 0, 0}, {1, 1, 1}};
    const std::pair<Geometry3D, Geometry3D> refused[] {{solidRelationQueryCube(), surface},
        {surface, solidRelationQueryCube()}, {point({1, 1, 1}), point({1, 1, 1})}, {line, solidRelationQueryCube()},
        {solidRelationQueryCube(), line}};
    for (const auto& pair : refused) {
        SolidRelationQuery query;
        Outcome outcome;
        try {
            query.start(solidRelationQueryRuntime(), pair.first, pair.second, current(), recorder(outcome), {});
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Supported solid relations: Solid/Solid, Solid/Point, Point/Solid");
        }
        EXPECT_EQ(query.state(), BooleanJobState::Idle);
        EXPECT_EQ(outcome.calls, 0);
    }
}

class SolidRelationQueryWorkerTest : public Vantrel3DTest::SolidWorker::Environment { };

TEST_F(SolidRelationQueryWorkerTest, PointLocationsReadAsRelations)
{
    const Geometry3D inside = point({2, 3, 4});
    const SolidRelationQueryRun pointFirst = solidRelationQueryRun(inside, solidRelationQueryCube());
    EXPECT_EQ(pointFirst.outcome.state, BooleanJobState::Succeeded) << pointFirst.outcome.message.toStdString();
    EXPECT_EQ(pointFirst.outcome.message, "inside");
    EXPECT_EQ(pointFirst.stateInside, BooleanJobState::Succeeded) << "final when onFinished runs";
    EXPECT_TRUE(pointFirst.resultInside);
    ASSERT_TRUE(pointFirst.result.has_value());
    EXPECT_EQ(pointFirst.result->within, true);
    EXPECT_EQ(pointFirst.result->contains, false);
    EXPECT_EQ(pointFirst.result->intersectionDimension, 0);

    const SolidRelationQueryRun solidFirst = solidRelationQueryRun(solidRelationQueryCube(), inside);
    ASSERT_TRUE(solidFirst.result.has_value());
    EXPECT_EQ(solidFirst.result->contains, true);
    EXPECT_EQ(solidFirst.result->within, false);

    const SolidRelationQueryRun boundary = solidRelationQueryRun(point({10, 3, 4}), solidRelationQueryCube());
    EXPECT_EQ(boundary.outcome.message, "boundary");
    ASSERT_TRUE(boundary.result.has_value());
    solidRelationQueryExpect(*boundary.result, {false, false, false, true, false, true, false, 0});

    const SolidRelationQueryRun outside = solidRelationQueryRun(solidRelationQueryCube(), point({10, 3, 11}));
    EXPECT_EQ(outside.outcome.message, "outside");
    ASSERT_TRUE(outside.result.has_value());
    solidRelationQueryExpect(*outside.result, {false, false, false, false, true, false, false, std::nullopt});
}

TEST_F(SolidRelationQueryWorkerTest, RefusedSnapshotLeavesTheQueryIdle)
{
    Geometry3D huge;
    huge.kind = Geometry3DKind::Solid;
    huge.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    huge.triangles.assign(10001, {0, 1, 2});
    SolidRelationQuery query;
    Outcome outcome;
    EXPECT_THROW(query.start(solidRelationQueryRuntime(), huge, solidRelationQueryCube(), current(), recorder(outcome),
                     {}),
        std::invalid_argument);
    EXPECT_THROW(query.start(solidRelationQueryRuntime(), solidRelationQueryCube(), point({0, 0, 0}), nullptr,
                     recorder(outcome), {}),
        std::invalid_argument);
    EXPECT_THROW(query.start(solidRelationQueryRuntime(), point({0, 0, 0}), solidRelationQueryCube(), current(),
                     recorder(outcome), [] { throw std::runtime_error("stop"); }),
        std::runtime_error);
    EXPECT_EQ(query.state(), BooleanJobState::Idle);
    EXPECT_EQ(outcome.calls, 0);

    query.start(
        solidRelationQueryRuntime(), solidRelationQueryCube(), box({2, 2, 2}, {3, 3, 3}), current(), recorder(outcome), {});
    ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
    EXPECT_EQ(outcome.state, BooleanJobState::Succeeded) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, QString());
    ASSERT_TRUE(query.result().has_value());
    EXPECT_EQ(query.result()->contains, true);

    try {
        query.start(solidRelationQueryRuntime(), solidRelationQueryCube(), solidRelationQueryCube(), current(),
            recorder(outcome), {});
        ADD_FAILURE() << "restarted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Solid relation query is one-shot");
    }
}

TEST_F(SolidRelationQueryWorkerTest, WorkerRefusalsAndEndsLeaveNoResult)
{
    // A refusal by the worker's own start ends the query at once.
    for (const bool pointQuery : {false, true}) {
        SCOPED_TRACE(pointQuery);
        SolidRelationRuntime runtime = solidRelationQueryRuntime();
        runtime.pairWorker = "solid_pair_worker.py";
        runtime.pointWorker = "solid_point_worker.py";
        SolidRelationQuery query;
        Outcome outcome;
        query.start(runtime, solidRelationQueryCube(), pointQuery ? point({1, 1, 1}) : solidRelationQueryCube(),
            current(), recorder(outcome), {});
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.state, BooleanJobState::Failed);
        EXPECT_EQ(outcome.message,
            pointQuery ? "Point runtime paths must be absolute." : "Solid relation runtime paths must be absolute.");
        EXPECT_EQ(query.state(), BooleanJobState::Failed);
        EXPECT_FALSE(query.result().has_value());
        EXPECT_THROW(query.start(solidRelationQueryRuntime(), solidRelationQueryCube(), solidRelationQueryCube(),
                         current(), recorder(outcome), {}),
            std::logic_error);
    }

    // A stale scene found by the worker's start.
    {
        SolidRelationQuery query;
        Outcome outcome;
        query.start(solidRelationQueryRuntime(), point({1, 1, 1}), solidRelationQueryCube(), [] { return false; },
            recorder(outcome), {});
        EXPECT_EQ(outcome.state, BooleanJobState::Stale);
        EXPECT_EQ(query.state(), BooleanJobState::Stale);
        EXPECT_FALSE(query.result().has_value());
    }

    // Cancel and time-out reach whichever worker runs.
    for (const bool pointQuery : {false, true}) {
        for (const bool timeOut : {false, true}) {
            SCOPED_TRACE(pointQuery * 2 + timeOut);
            clearLog();
            setMode("hang");
            SolidRelationRuntime runtime = solidRelationQueryRuntime();
            if (timeOut)
                runtime.timeoutMs = 3000;
            SolidRelationQuery query;
            Outcome outcome;
            query.start(runtime, pointQuery ? point({1, 1, 1}) : solidRelationQueryCube(), solidRelationQueryCube(),
                current(), recorder(outcome), {});
            ASSERT_TRUE(Vantrel3DTest::SolidWorker::spin([this] { return childForked(); }));
            EXPECT_EQ(query.state(), BooleanJobState::Running);
            if (!timeOut)
                query.cancel();
            ASSERT_TRUE(Vantrel3DTest::SolidWorker::wait(outcome));
            EXPECT_EQ(outcome.calls, 1);
            EXPECT_EQ(query.state(), timeOut ? BooleanJobState::TimedOut : BooleanJobState::Cancelled);
            EXPECT_FALSE(query.result().has_value());
            expectWorkerGone();
        }
    }

    // Destroying a running query kills its worker and calls nothing.
    clearLog();
    setMode("hang");
    Outcome outcome;
    {
        SolidRelationQuery query;
        query.start(solidRelationQueryRuntime(), solidRelationQueryCube(), point({1, 1, 1}), current(),
            recorder(outcome), {});
        ASSERT_TRUE(Vantrel3DTest::SolidWorker::spin([this] { return childForked(); }));
    }
    EXPECT_EQ(outcome.calls, 0);
    expectWorkerGone();
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(SolidRelationQueryWorkerTest, BoxMatrixAgreesWithIntervalArithmeticAndCgal)
{
    const Vec3d low {0, 0, 0};
    const Vec3d high {10, 10, 10};
    const struct {
        const char* name;
        Vec3d low;
        Vec3d high;
    } boxes[] {
        {"disjoint", {20, 0, 0}, {25, 5, 5}},
        {"strictly nested", {2, 3, 4}, {5, 6, 7}},
        {"nested on a face", {0, 3, 4}, {5, 6, 7}},
        {"touching in a face", {10, 2, 2}, {12, 4, 4}},
        {"touching in an edge", {10, 10, 2}, {12, 12, 4}},
        {"touching in a corner", {10, 10, 10}, {11, 11, 11}},
        {"overlapping", {5, 5, 5}, {15, 15, 15}},
        {"equal", {0, 0, 0}, {10, 10, 10}},
    };
    for (const auto& other : boxes) {
        SCOPED_TRACE(other.name);
        const SolidRelationQueryRun run = solidRelationQueryRun(box(low, high), box(other.low, other.high));
        EXPECT_EQ(run.outcome.state, BooleanJobState::Succeeded) << run.outcome.message.toStdString();
        ASSERT_TRUE(run.result.has_value());
        solidRelationQueryExpect(*run.result, solidRelationQueryBoxes(low, high, other.low, other.high));
    }

    // The points against the cube, beside CGAL's side-of-mesh test.
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
    Mesh mesh;
    const Geometry3D cube = box(low, high);
    std::vector<Mesh::Vertex_index> vertices;
    for (const Vec3d& p : cube.positions)
        vertices.push_back(mesh.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
    for (const auto& t : cube.triangles)
        ASSERT_TRUE(mesh.add_face(vertices[t[0]], vertices[t[1]], vertices[t[2]]) != Mesh::null_face());
    const CGAL::Side_of_triangle_mesh<Mesh, Kernel> side(mesh);
    const Vec3d points[] {{5, 5, 5}, {10, 5, 5}, {10, 10, 5}, {0, 0, 0}, {10.5, 5, 5}, {-1, -1, -1}};
    for (const Vec3d& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
        const CGAL::Bounded_side expected = side(Kernel::Point_3(p.x, p.y, p.z));
        const SolidRelationQueryRun run = solidRelationQueryRun(cube, point(p));
        EXPECT_EQ(run.outcome.state, BooleanJobState::Succeeded) << run.outcome.message.toStdString();
        ASSERT_TRUE(run.result.has_value());
        EXPECT_EQ(run.result->contains, expected == CGAL::ON_BOUNDED_SIDE);
        EXPECT_EQ(run.result->touches, expected == CGAL::ON_BOUNDARY);
        EXPECT_EQ(run.result->disjoint, expected == CGAL::ON_UNBOUNDED_SIDE);
        EXPECT_EQ(run.outcome.message,
            expected == CGAL::ON_BOUNDED_SIDE ? "inside" : expected == CGAL::ON_BOUNDARY ? "boundary" : "outside");
    }
}

} // namespace
