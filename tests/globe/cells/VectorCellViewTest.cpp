#include "CellResidencyTestSupport.h"

#include "globe/cells/VectorCellAdmission.h"
#include "globe/cells/VectorCellView.h"
#include "globe/cells/VectorCellViewAttributes.h"
#include "globe/vector/VectorCellViewMaterializer.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace CellTestSupport;
using Vantrel3D::GlobeRuntime::admitCellPage;
using Vantrel3D::GlobeRuntime::assignFeatureCells;
using Vantrel3D::GlobeRuntime::buildVectorCellView;
using Vantrel3D::GlobeRuntime::materializeVectorCellView;
using Vantrel3D::GlobeRuntime::VectorCellViewAttributes;
using Vantrel3D::GlobeRuntime::VectorPolygon;
using Vantrel3D::GlobeRuntime::vectorAttributeBytes;
using Vantrel3D::GlobeRuntime::vectorImportResultBytes;
using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;

constexpr std::uint64_t viewTestLimit = 134217728;

// A residency of whole cells under its own budget.
struct ViewFixture {
    std::shared_ptr<VectorSourceCacheBudget> budget
        = std::make_shared<VectorSourceCacheBudget>(viewTestLimit, nullptr);
    VectorCellResidency residency{viewTestLimit, 100, budget};
    VectorImportResult source;

    ViewFixture() { source.sourceKey = testSourceKey(); }

    void admit(const QString& cell, const VectorImportResult& page)
    {
        QString error;
        ASSERT_TRUE(admitCellPage(residency, cell, beginLoad(residency, cell), page, error)) << error.toStdString();
    }

    void admit(const QString& cell, std::initializer_list<const char*> keys)
    {
        admit(cell, cellPage(cell, features(keys)));
    }

    VectorImportResult view(const QList<QString>& cells, bool deferMeshes, QMap<QString, QString>* owners = nullptr,
        bool deferMetadata = false)
    {
        VectorImportResult out;
        QString error;
        EXPECT_TRUE(buildVectorCellView(
            residency, cells, source, out, error, viewTestLimit, deferMeshes, owners, deferMetadata))
            << error.toStdString();
        return out;
    }
};

QStringList featureKeys(const VectorRenderMesh& mesh)
{
    QStringList keys;
    for (const auto& record : mesh.features) {
        keys.append(record.featureKey);
    }
    return keys;
}

TEST(VectorCellViewTest, AMissingCellLeavesTheViewIncomplete)
{
    ViewFixture f;
    f.admit(cellKey(1, 1), {"1", "2"});
    for (const bool deferred : {true, false}) {
        SCOPED_TRACE(deferred);
        const VectorImportResult view = f.view({cellKey(1, 1), cellKey(9, 9)}, deferred);
        EXPECT_TRUE(view.hasMore);
        EXPECT_EQ(view.totalRecords, -1);
        EXPECT_EQ(view.recordCount, 2);
        EXPECT_EQ(view.completedCellKeys, QStringList{cellKey(1, 1)});
        EXPECT_EQ(view.cellKeys, (QStringList{cellKey(1, 1), cellKey(9, 9)}));
        EXPECT_EQ(view.cellView, deferred);
        EXPECT_EQ(view.cellSnapshots.size(), deferred ? 1u : 0u);
    }
}

TEST(VectorCellViewTest, TheSmallerCellOwnsASharedFeatureInEitherOrder)
{
    ViewFixture f;
    const QString a = cellKey(1, 1);
    const QString b = cellKey(2, 1);
    ASSERT_LT(a, b);
    f.admit(b, {"2", "3"});
    f.admit(a, {"1", "2"});
    for (const auto& cells : {QList<QString>{a, b}, QList<QString>{b, a}}) {
        SCOPED_TRACE(cells.constFirst().toStdString());
        QMap<QString, QString> owners;
        const VectorImportResult view = f.view(cells, true, &owners);
        EXPECT_EQ(owners.value(QStringLiteral("2")), a);
        EXPECT_EQ(owners.size(), 3);
        EXPECT_EQ(view.recordCount, 3);
        EXPECT_EQ(view.totalRecords, 3);
        EXPECT_EQ(view.attributes.size(), 3);
        EXPECT_EQ(view.attributes.value(QStringLiteral("2")).value(QStringLiteral("cell")).toString(), a);
        EXPECT_EQ(view.attributes.value(QStringLiteral("3")).value(QStringLiteral("cell")).toString(), b);
        // One metadata record per owned feature, without geometry.
        QStringList keys = featureKeys(*view.mesh);
        keys.sort();
        EXPECT_EQ(keys, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        for (const auto& record : view.mesh->features) {
            EXPECT_EQ(record.vertexCount, 0u);
        }
        EXPECT_EQ(view.mesh->vertices.vertexCount, 0u);
        EXPECT_FALSE(view.metadataDeferred);
    }
    const auto assigned = assignFeatureCells(f.residency, {b, a, b});
    EXPECT_EQ(assigned.value(QStringLiteral("2")), a);
    EXPECT_EQ(assigned.value(QStringLiteral("3")), b);
    EXPECT_EQ(assignFeatureCells(f.residency, {b}).value(QStringLiteral("2")), b);
}

TEST(VectorCellViewTest, DeferredMetadataCarriesSnapshotsNotRecords)
{
    ViewFixture f;
    VectorImportResult page = cellPage(cellKey(1, 1), features({"1"}));
    page.polygons.push_back(VectorPolygon(QStringLiteral("1"), {QList<Vec3>{Vec3{1, 0, 0}}}));
    f.admit(cellKey(1, 1), page);
    const VectorImportResult view = f.view({cellKey(1, 1)}, true, nullptr, true);
    EXPECT_TRUE(view.metadataDeferred);
    EXPECT_TRUE(view.snapshotGeometry);
    ASSERT_EQ(view.cellSnapshots.size(), 1u);
    EXPECT_EQ(view.cellSnapshots.front().get(), f.residency.currentSnapshot(cellKey(1, 1)).get());
    EXPECT_TRUE(view.mesh->features.isEmpty());
    EXPECT_TRUE(view.polygons.empty());
    EXPECT_EQ(view.attributes.size(), 1);
    EXPECT_EQ(view.recordCount, 1);
}

TEST(VectorCellViewTest, APreparedMembershipDecidesOwnership)
{
    ViewFixture f;
    const QString a = cellKey(1, 1);
    const QString b = cellKey(2, 1);
    f.admit(a, {"1", "2"});
    f.admit(b, {"2", "3"});
    // The prepared lists may give a shared feature to either cell.
    const QMap<QString, QList<QString>> prepared{{a, {QStringLiteral("1")}}, {b, {QStringLiteral("2"), QStringLiteral("3")}}};
    VectorImportResult out;
    QString error;
    ASSERT_TRUE(buildVectorCellView(f.residency, {a, b}, f.source, out, error, viewTestLimit, true, nullptr, true, &prepared));
    EXPECT_EQ(out.recordCount, 3);
    EXPECT_EQ(out.attributes.value(QStringLiteral("2")).value(QStringLiteral("cell")).toString(), b);

    struct Case {
        bool deferMeshes;
        bool deferMetadata;
        bool owners;
    };
    for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        QMap<QString, QString> owners;
        VectorImportResult untouched;
        EXPECT_FALSE(buildVectorCellView(f.residency, {a}, f.source, untouched, error, viewTestLimit, c.deferMeshes,
            c.owners ? &owners : nullptr, c.deferMetadata, &prepared));
        EXPECT_EQ(error, QStringLiteral("Prepared cell membership requires deferred metadata output."));
        EXPECT_FALSE(untouched.mesh);
    }
}

// Rows carried from an earlier view are taken only while every cell has the
// same snapshot and owned list; any change gives the rows a fresh build gives.
TEST(VectorCellViewTest, CarriedRowsServeOnlyTheSameCellsSnapshotsAndLists)
{
    const QString a = cellKey(1, 1);
    const QString b = cellKey(2, 1);
    using Prepared = QMap<QString, QList<QString>>;
    const Prepared prepared{{a, {QStringLiteral("1")}}, {b, {QStringLiteral("2"), QStringLiteral("3")}}};
    struct Case {
        const char* name;
        QList<QString> cells;
        Prepared lists;
        void (*change)(ViewFixture&);
        bool carried;
    };
    const Case cases[] = {
        {"unchanged", {a, b}, prepared, nullptr, true},
        {"new snapshot",
            {a, b},
            prepared,
            [](ViewFixture& f) {
                VectorImportResult page = cellPage(cellKey(2, 1), features({"2", "3"}));
                page.attributes[QStringLiteral("3")][QStringLiteral("name")] = QStringLiteral("renamed");
                f.admit(cellKey(2, 1), page);
            },
            false},
        {"other lists", {a, b}, {{a, {QStringLiteral("1"), QStringLiteral("2")}}, {b, {QStringLiteral("3")}}}, nullptr,
            false},
        {"other cells", {a}, prepared, nullptr, false},
        {"other order", {b, a}, prepared, nullptr, false},
        {"evicted cell", {a, b}, prepared, [](ViewFixture& f) { f.residency.entries.remove(cellKey(2, 1)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        f.admit(a, {"1", "2"});
        f.admit(b, {"2", "3"});
        VectorCellViewAttributes rows;
        VectorImportResult first;
        QString error;
        ASSERT_TRUE(buildVectorCellView(
            f.residency, {a, b}, f.source, first, error, viewTestLimit, true, nullptr, true, &prepared, &rows));
        EXPECT_TRUE(rows.attributes().isSharedWith(first.attributes));
        EXPECT_EQ(rows.bytes(), vectorAttributeBytes(first.attributes));
        if (c.change != nullptr) {
            c.change(f);
        }

        VectorImportResult fresh;
        ASSERT_TRUE(buildVectorCellView(
            f.residency, c.cells, f.source, fresh, error, viewTestLimit, true, nullptr, true, &c.lists));
        VectorImportResult again;
        ASSERT_TRUE(buildVectorCellView(
            f.residency, c.cells, f.source, again, error, viewTestLimit, true, nullptr, true, &c.lists, &rows));
        EXPECT_EQ(again.attributes, fresh.attributes);
        EXPECT_EQ(again.attributes.isSharedWith(first.attributes), c.carried);
        EXPECT_EQ(again.recordCount, fresh.recordCount);
        EXPECT_EQ(again.hasMore, fresh.hasMore);
        EXPECT_EQ(vectorImportResultBytes(again), vectorImportResultBytes(fresh));
        // The rows kept are now this view's.
        EXPECT_TRUE(rows.attributes().isSharedWith(again.attributes));
    }
}

// The estimate of carried rows still decides the budget, to the byte.
TEST(VectorCellViewTest, CarriedRowsCountInTheByteBudget)
{
    ViewFixture f;
    const QString a = cellKey(1, 1);
    f.admit(a, {"1", "2"});
    const QMap<QString, QList<QString>> prepared{{a, {QStringLiteral("1"), QStringLiteral("2")}}};
    VectorCellViewAttributes rows;
    VectorImportResult view;
    QString error;
    ASSERT_TRUE(
        buildVectorCellView(f.residency, {a}, f.source, view, error, viewTestLimit, true, nullptr, true, &prepared, &rows));
    const std::uint64_t bytes = vectorImportResultBytes(view);
    VectorImportResult out;
    EXPECT_FALSE(
        buildVectorCellView(f.residency, {a}, f.source, out, error, bytes - 1, true, nullptr, true, &prepared, &rows));
    EXPECT_EQ(error, QStringLiteral("Visible cell metadata exceeds the retained-payload budget."));
    EXPECT_TRUE(
        buildVectorCellView(f.residency, {a}, f.source, out, error, bytes, true, nullptr, true, &prepared, &rows));
    EXPECT_TRUE(out.attributes.isSharedWith(view.attributes));
}

TEST(VectorCellViewTest, RefusedCellsFailTheView)
{
    struct Case {
        const char* name;
        void (*change)(VectorImportResult&);
        bool deferMeshes;
        const char* error;
    };
    const Case cases[] = {
        {"records without extent", [](VectorImportResult& p) { p.recordsWithoutExtent = 1; }, true,
            "Cell contains unsupported records; cannot certify complete coverage."},
        {"labels", [](VectorImportResult& p) { p.mesh->labelRecords.push_back({0, 3, QRectF(), QStringLiteral("x")}); },
            false, "Cell mesh cannot be published safely."},
        {"gap", [](VectorImportResult& p) { p.mesh->features[1].firstVertex += 1; }, false,
            "Cell mesh cannot be published safely."},
        {"straddle", [](VectorImportResult& p) { p.mesh->primaryVertexCount = 4; }, false,
            "Cell mesh cannot be published safely."},
        {"styled", [](VectorImportResult& p) {
             p.mesh->primaryVertexCount = 3;
             p.mesh->secondaryVertexCount = 3;
         },
            false, "Cell view requires unstyled source geometry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        VectorImportResult page = cellPage(cellKey(1, 1), features({"1", "2"}));
        c.change(page);
        f.admit(cellKey(1, 1), page);
        VectorImportResult out;
        QString error;
        EXPECT_FALSE(buildVectorCellView(f.residency, {cellKey(1, 1)}, f.source, out, error, viewTestLimit, c.deferMeshes));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        EXPECT_FALSE(out.mesh);
    }

    ViewFixture f;
    f.admit(cellKey(1, 1), {"1"});
    f.source.sourceKey = QStringLiteral("another source");
    VectorImportResult out;
    QString error;
    EXPECT_FALSE(buildVectorCellView(f.residency, {cellKey(1, 1)}, f.source, out, error, viewTestLimit, true));
    EXPECT_EQ(error, QStringLiteral("Cell source identity changed."));
    f.source.sourceKey = testSourceKey();
    for (const bool deferred : {true, false}) {
        EXPECT_FALSE(buildVectorCellView(f.residency, {cellKey(1, 1)}, f.source, out, error, 100, deferred));
        EXPECT_EQ(error, deferred ? QStringLiteral("Visible cell metadata exceeds the retained-payload budget.")
                                  : QStringLiteral("Visible cell snapshot exceeds the retained-payload budget."));
    }
}

TEST(VectorCellViewTest, AFullViewMovesOtherFramesIntoTheFirst)
{
    ViewFixture f;
    const QString a = cellKey(1, 1);
    const QString b = cellKey(2, 1);
    const Vec3 originA{0.6, 0.8, 0.0};
    const Vec3 originB{0.0, 0.6, 0.8};
    f.admit(a, cellPage(a, features({"1", "2"}), PageOptions().from(originA, 0.25f)));
    f.admit(b, cellPage(b, features({"2", "3"}, 4), PageOptions().from(originB, 0.5f)));
    const auto meshB = f.residency.currentSnapshot(b)->mesh;

    const VectorImportResult view = f.view({a, b}, false);
    const VectorRenderMesh& mesh = *view.mesh;
    EXPECT_EQ(view.mesh, view.baseMesh);
    EXPECT_FALSE(view.cellView);
    EXPECT_EQ(mesh.origin.x, originA.x);
    EXPECT_EQ(mesh.origin.z, originA.z);
    EXPECT_EQ(featureKeys(mesh), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    ASSERT_EQ(mesh.vertices.vertexCount, 3u + 3u + 4u);
    EXPECT_EQ(mesh.primaryVertexCount, 10u);
    EXPECT_EQ(mesh.features[2].firstVertex, 6u);
    EXPECT_EQ(mesh.features[2].vertexCount, 4u);
    // Feature "3" is the second feature of b: its vertices sit at (1, j, 0.5) around b's origin.
    for (std::uint32_t j = 0; j < 4; ++j) {
        const Vertex moved = mesh.vertices.vertexAt(6 + j);
        const Vertex original = meshB->vertices.vertexAt(4 + j);
        const double absolute[3] = {originB.x + original.position[0], originB.y + original.position[1],
            originB.z + original.position[2]};
        const double viewed[3]
            = {originA.x + moved.position[0], originA.y + moved.position[1], originA.z + moved.position[2]};
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(viewed[axis], absolute[axis], 1e-6) << j << " " << axis;
        }
    }
    EXPECT_EQ(view.attributes.size(), 3);
    EXPECT_EQ(view.recordCount, 3);
}

TEST(VectorCellViewTest, AFullViewSharesVerticesOfOneFrame)
{
    ViewFixture f;
    const QString a = cellKey(1, 1);
    const QString b = cellKey(2, 1);
    VectorImportResult pageA = cellPage(a, features({"1", "2"}));
    pageA.polygons.push_back(VectorPolygon(QStringLiteral("2"), {QList<Vec3>{Vec3{1, 0, 0}}}));
    VectorImportResult pageB = cellPage(b, features({"2", "3"}));
    pageB.polygons.push_back(VectorPolygon(QStringLiteral("2"), {QList<Vec3>{Vec3{0, 1, 0}}}));
    pageB.lodPolygons.push_back(VectorPolygon(QStringLiteral("3"), {QList<Vec3>{Vec3{0, 0, 1}}}));
    f.admit(a, pageA);
    f.admit(b, pageB);
    const VectorImportResult view = f.view({b, a}, false);
    const auto meshA = f.residency.currentSnapshot(a)->mesh;
    const auto meshB = f.residency.currentSnapshot(b)->mesh;
    // b comes first and gives up "2"; a is whole and shared as it is.
    EXPECT_EQ(featureKeys(*view.mesh), (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
    ASSERT_EQ(view.mesh->vertices.vertexCount, 9u);
    EXPECT_TRUE(decltype(view.mesh->vertices)::sameVertices(view.mesh->vertices, 0, meshB->vertices, 3, 3));
    EXPECT_TRUE(decltype(view.mesh->vertices)::sameVertices(view.mesh->vertices, 3, meshA->vertices, 0, 6));
    EXPECT_EQ(view.mesh->vertices.chunks.constLast().block, meshA->vertices.chunks.constLast().block);
    ASSERT_EQ(view.polygons.size(), 1u);
    EXPECT_EQ(view.polygons.front().rings.front().constData(), pageA.polygons.front().rings.front().constData());
    ASSERT_EQ(view.lodPolygons.size(), 1u);
    EXPECT_EQ(view.lodPolygons.front().key, QStringLiteral("3"));
    // The residency's meshes stay as they were.
    EXPECT_EQ(meshB->features.size(), 2);
    EXPECT_EQ(meshB->vertices.vertexCount, 6u);
}

TEST(VectorCellViewTest, FullAndDeferredViewsCountTheSameRecords)
{
    ViewFixture f;
    f.admit(cellKey(1, 1), {"1", "2", "5"});
    f.admit(cellKey(2, 1), {"2", "3"});
    f.admit(cellKey(3, 1), {"3", "4", "5"});
    const QList<QString> cells{cellKey(3, 1), cellKey(1, 1), cellKey(2, 1)};
    const VectorImportResult full = f.view(cells, false);
    const VectorImportResult deferred = f.view(cells, true);
    EXPECT_EQ(full.recordCount, 5);
    EXPECT_EQ(deferred.recordCount, full.recordCount);
    EXPECT_EQ(deferred.attributes.keys(), full.attributes.keys());
    EXPECT_EQ(full.mesh->features.size(), 5);
}

TEST(VectorCellViewTest, MaterializingADeferredViewGivesTheFullView)
{
    ViewFixture f;
    f.admit(cellKey(1, 1), {"1", "2"});
    f.admit(cellKey(2, 1), {"2", "3"});
    const QList<QString> cells{cellKey(1, 1), cellKey(2, 1)};
    const VectorImportResult deferred = f.view(cells, true);
    VectorImportResult full;
    QString error;
    ASSERT_TRUE(materializeVectorCellView(deferred, full, error)) << error.toStdString();
    EXPECT_FALSE(full.cellView);
    EXPECT_EQ(full.recordCount, 3);
    EXPECT_EQ(full.mesh->vertices.vertexCount, 9u);
    EXPECT_EQ(featureKeys(*full.mesh), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

    // A result that is no view is copied as it is.
    VectorImportResult copy;
    ASSERT_TRUE(materializeVectorCellView(full, copy, error));
    EXPECT_EQ(copy.mesh, full.mesh);
    EXPECT_EQ(copy.recordCount, full.recordCount);
}

TEST(VectorCellViewTest, MaterializingRefusesBadSnapshotsWithAReason)
{
    ViewFixture f;
    f.admit(cellKey(1, 1), {"1"});
    const VectorImportResult deferred = f.view({cellKey(1, 1)}, true);

    struct Case {
        const char* name;
        void (*change)(VectorImportResult&);
        const char* error;
    };
    const Case cases[] = {
        {"no snapshot", [](VectorImportResult& v) { v.cellSnapshots.front().reset(); }, "Invalid cell snapshot."},
        {"two keys",
            [](VectorImportResult& v) {
                auto copy = std::make_shared<VectorImportResult>(*v.cellSnapshots.front());
                copy->cellKeys.append(cellKey(2, 2));
                v.cellSnapshots.front() = copy;
            },
            "Invalid cell snapshot."},
        {"unparsable key",
            [](VectorImportResult& v) {
                auto copy = std::make_shared<VectorImportResult>(*v.cellSnapshots.front());
                copy->cellKeys = {QStringLiteral("not-a-cell")};
                v.cellSnapshots.front() = copy;
            },
            "Invalid cell snapshot."},
        {"other coverage", [](VectorImportResult& v) { v.recordCount = 7; }, "Cell snapshot coverage changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorImportResult view = deferred;
        c.change(view);
        VectorImportResult out;
        QString error;
        EXPECT_FALSE(materializeVectorCellView(view, out, error));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        EXPECT_FALSE(out.mesh);
    }

    // More cells than the private residency has slots.
    VectorImportResult wide = deferred;
    wide.cellSnapshots.clear();
    for (int i = 0; i < 101; ++i) {
        const QString cell = cellKey(i, 3);
        wide.cellSnapshots.push_back(std::make_shared<VectorImportResult>(cellPage(cell, features({"1"}))));
        wide.cellKeys.append(cell);
    }
    VectorImportResult out;
    QString error;
    EXPECT_FALSE(materializeVectorCellView(wide, out, error));
    EXPECT_EQ(error, QStringLiteral("Cell residency slots exhausted."));
    wide.cellSnapshots.pop_back();
    wide.cellKeys.removeLast();
    wide.recordCount = 1;
    EXPECT_TRUE(materializeVectorCellView(wide, out, error)) << error.toStdString();
    EXPECT_EQ(out.recordCount, 1);
    EXPECT_EQ(VectorCellResidency::sharedSnapshotBudget()->state->used.load(), 0u);
}

// Presentation, below the cells, materialises views through the function the
// cells install when the library loads.
TEST(VectorCellViewTest, TheCellsInstallTheirMaterializerForPresentation)
{
    EXPECT_EQ(Vantrel3D::GlobeRuntime::vectorCellViewMaterializer(), &materializeVectorCellView);
}

} // namespace
