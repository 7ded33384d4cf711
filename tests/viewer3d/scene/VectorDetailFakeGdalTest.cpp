#include "viewer3d/scene/GdalRuntimeApi.h"
#include "viewer3d/scene/VectorDetailReader.h"

#include "FakeGdal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QLibrary>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Vantrel3D::readVectorDetails;
using Vantrel3D::SourcePayloadBudget;
using Vantrel3D::VectorDetail;

const QString kVectorDetailFakePath = QStringLiteral("/data/roads.shp");

// Loads the scripted GDAL and points the reader's binding at it.
class VectorDetailFakeGdalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString name = QStringLiteral("libviewer3d_fake_gdal.so");
        library.setFileName(QDir(QCoreApplication::applicationDirPath()).filePath(name));
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        setScenario = reinterpret_cast<decltype(setScenario)>(library.resolve("fakeGdalSetScenario"));
        openDatasets = reinterpret_cast<decltype(openDatasets)>(library.resolve("fakeGdalOpenDatasets"));
        liveFeatures = reinterpret_cast<decltype(liveFeatures)>(library.resolve("fakeGdalLiveFeatures"));
        ASSERT_TRUE(setScenario && openDatasets && liveFeatures);
        Vantrel3D::setGdalRuntimeLibraryForTesting(name);
    }
    void TearDown() override { Vantrel3D::setGdalRuntimeLibraryForTesting({}); }

    std::vector<VectorDetail> read(const FakeGdalScenario& scenario, SourcePayloadBudget* budget = nullptr,
                                   const std::function<void()>& callback = {})
    {
        setScenario(&scenario);
        return readVectorDetails(kVectorDetailFakePath, budget, callback);
    }

    QString error(const FakeGdalScenario& scenario, SourcePayloadBudget* budget = nullptr,
                  const std::function<void()>& callback = {})
    {
        try {
            read(scenario, budget, callback);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(openDatasets(), 0);
            EXPECT_EQ(liveFeatures(), 0);
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("no error");
    }

    static FakeGdalScenario scenarioOf(const std::vector<FakeGdalFeature>& features)
    {
        FakeGdalScenario scenario;
        scenario.featureCount = static_cast<int>(features.size());
        scenario.features = features.data();
        return scenario;
    }

    QLibrary library;
    void (*setScenario)(const FakeGdalScenario*) = nullptr;
    int (*openDatasets)() = nullptr;
    int (*liveFeatures)() = nullptr;
};

const double kVectorDetailFakeXs[] = {0, 1, 2, 3};
const double kVectorDetailFakeYs[] = {0, 1, 2, 3};

FakeGdalGeometry vectorDetailFakeLine(int count = 2)
{
    FakeGdalGeometry g;
    g.type = 2;
    g.pointCount = count;
    g.x = kVectorDetailFakeXs;
    g.y = kVectorDetailFakeYs;
    return g;
}

} // namespace

TEST_F(VectorDetailFakeGdalTest, BudgetRunsOutAtThe313thBareFeature)
{
    const std::vector<FakeGdalFeature> features(400);
    SourcePayloadBudget budget{1000000, 900000};
    int calls = 0;
    EXPECT_EQ(error(scenarioOf(features), &budget, [&calls] { ++calls; }),
              QStringLiteral("Source geometry/attribute limit reached. Load fewer features or a smaller area."));
    EXPECT_EQ(calls, 313);
    EXPECT_EQ(budget.usedBytes, 900000u);

    const std::vector<FakeGdalFeature> fit(312);
    const std::vector<VectorDetail> details = read(scenarioOf(fit), &budget);
    EXPECT_EQ(details.size(), 312u);
    EXPECT_EQ(budget.usedBytes, 999840u);
}

TEST_F(VectorDetailFakeGdalTest, FidsAbsentOrRepeated)
{
    std::vector<FakeGdalFeature> fidless(2);
    const std::vector<VectorDetail> details = read(scenarioOf(fidless));
    ASSERT_EQ(details.size(), 2u);
    EXPECT_FALSE(details[0].hasFid);
    EXPECT_FALSE(details[1].hasFid);
    EXPECT_TRUE(details[1].empty);
    EXPECT_EQ(details[1].geometry.kind, 0);
    EXPECT_TRUE(details[1].geometry.detailRead);

    std::vector<FakeGdalFeature> repeated(3);
    repeated[0].fid = 5;
    repeated[1].fid = 6;
    repeated[2].fid = 5;
    EXPECT_EQ(error(scenarioOf(repeated)), QStringLiteral("Duplicate source FID."));
    // The seen set lives for one read only.
    repeated.resize(1);
    EXPECT_EQ(read(scenarioOf(repeated)).at(0).fid, 5);
    EXPECT_EQ(read(scenarioOf(repeated)).at(0).fid, 5);
}

TEST_F(VectorDetailFakeGdalTest, RefusesWhatItWouldHaveToApproximate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double badXs[] = {0, nan};
    FakeGdalGeometry nanLine = vectorDetailFakeLine();
    nanLine.x = badXs;
    FakeGdalGeometry negative = vectorDetailFakeLine(-1);
    const FakeGdalGeometry* nullChild[] = {nullptr};
    FakeGdalGeometry multiWithNull;
    multiWithNull.type = 5;
    multiWithNull.childCount = 1;
    multiWithNull.children = nullChild;
    FakeGdalGeometry polygonWithNull;
    polygonWithNull.type = 3;
    polygonWithNull.childCount = 1;
    polygonWithNull.children = nullChild;
    FakeGdalGeometry collection;
    collection.type = 7;
    FakeGdalGeometry curvePolygon;
    curvePolygon.type = 10;
    FakeGdalGeometry triangleZ;
    triangleZ.type = 1017;
    FakeGdalField noDefinition;
    noDefinition.hasDefinition = false;

    struct Case {
        const char* name;
        const FakeGdalGeometry* geometry;
        const FakeGdalField* field;
        int lastErrorType;
        bool opens;
        bool hasLayer;
        QString message;
    };
    const QString unsupported = QStringLiteral(
        "Unsupported source geometry. Point, line and polygon families are supported; no lossy flattening is allowed.");
    const Case cases[] = {
        {"nan x", &nanLine, nullptr, 0, true, true,
         QStringLiteral("Source geometry contains invalid XY coordinates.")},
        {"negative count", &negative, nullptr, 0, true, true, QStringLiteral("Invalid point count.")},
        {"null part", &multiWithNull, nullptr, 0, true, true, QStringLiteral("Missing multipart geometry.")},
        {"null ring", &polygonWithNull, nullptr, 0, true, true, QStringLiteral("Missing polygon ring.")},
        {"collection", &collection, nullptr, 0, true, true, unsupported},
        {"curve polygon", &curvePolygon, nullptr, 0, true, true, unsupported},
        {"triangle z", &triangleZ, nullptr, 0, true, true, unsupported},
        {"null field definition", nullptr, &noDefinition, 0, true, true, QStringLiteral("Missing field definition.")},
        {"gdal failure", nullptr, nullptr, 3, true, true,
         QStringLiteral("GDAL failed while reading source records: ") + kVectorDetailFakePath},
        {"gdal fatal", nullptr, nullptr, 4, true, true,
         QStringLiteral("GDAL failed while reading source records: ") + kVectorDetailFakePath},
        {"not opened", nullptr, nullptr, 0, false, true,
         QStringLiteral("Cannot read source FID/Z/M metadata: ") + kVectorDetailFakePath},
        {"no layer", nullptr, nullptr, 0, true, false, QStringLiteral("Source has no vector layer.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FakeGdalFeature> features(1);
        features[0].geometry = c.geometry;
        features[0].fieldCount = c.field ? 1 : 0;
        features[0].fields = c.field;
        FakeGdalScenario scenario = scenarioOf(features);
        scenario.lastErrorType = c.lastErrorType;
        scenario.opens = c.opens;
        scenario.hasLayer = c.hasLayer;
        SourcePayloadBudget budget{1000000, 3};
        EXPECT_EQ(error(scenario, &budget), c.message);
        EXPECT_EQ(budget.usedBytes, 3u);
    }

    // A warning left behind is no failure.
    std::vector<FakeGdalFeature> one(1);
    FakeGdalScenario warned = scenarioOf(one);
    warned.lastErrorType = 2;
    EXPECT_EQ(read(warned).size(), 1u);
}

TEST_F(VectorDetailFakeGdalTest, AttributeValuesByFieldType)
{
    FakeGdalField fields[10];
    fields[0].name = "time";
    fields[0].type = 10;
    fields[0].text = "08:09:10";
    fields[1].name = "stamp";
    fields[1].type = 11;
    fields[1].date[0] = 2024;
    fields[1].date[1] = 2;
    fields[1].date[2] = 29;
    fields[1].date[3] = 23;
    fields[1].date[4] = 59;
    fields[1].date[5] = 58;
    fields[2].name = "badstamp";
    fields[2].type = 11;
    fields[2].dateConverts = false;
    fields[3].name = "baddate";
    fields[3].type = 9;
    fields[3].dateConverts = false;
    fields[4].name = nullptr; // no name: an empty key
    fields[4].type = 0;
    fields[4].integer = 42;
    fields[5].name = "unset";
    fields[5].type = 2;
    fields[5].set = false;
    fields[6].name = "nulltext";
    fields[6].type = 4;
    fields[6].text = nullptr;
    fields[7].name = "dup";
    fields[7].type = 12;
    fields[7].integer = 1;
    fields[8].name = "dup";
    fields[8].type = 12;
    fields[8].integer = 1LL << 40;
    fields[9].name = "list";
    fields[9].type = 1;
    fields[9].text = "(2:1,2)";
    std::vector<FakeGdalFeature> features(1);
    features[0].fieldCount = 10;
    features[0].fields = fields;
    SourcePayloadBudget budget{1000000, 0};
    int calls = 0;
    const std::vector<VectorDetail> details = read(scenarioOf(features), &budget, [&calls] { ++calls; });
    ASSERT_EQ(details.size(), 1u);
    const QHash<QString, QVariant>& a = details[0].attributes;
    EXPECT_EQ(a.size(), 9);
    EXPECT_EQ(a.value(QStringLiteral("time")), QVariant(QStringLiteral("08:09:10")));
    EXPECT_EQ(a.value(QStringLiteral("stamp")),
              QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::LocalTime)));
    EXPECT_TRUE(a.contains(QStringLiteral("badstamp")));
    EXPECT_TRUE(a.value(QStringLiteral("badstamp")).isNull());
    EXPECT_TRUE(a.value(QStringLiteral("baddate")).isNull());
    EXPECT_EQ(a.value(QString()), QVariant(42));
    EXPECT_TRUE(a.contains(QStringLiteral("unset")));
    EXPECT_TRUE(a.value(QStringLiteral("unset")).isNull());
    EXPECT_EQ(a.value(QStringLiteral("nulltext")), QVariant(QString()));
    EXPECT_EQ(a.value(QStringLiteral("dup")), QVariant(qlonglong(1) << 40));
    EXPECT_EQ(a.value(QStringLiteral("list")), QVariant(QStringLiteral("(2:1,2)")));
    EXPECT_EQ(calls, 1 + 10 + 1);
    // 320, 10 fields, texts "08:09:10" and "(2:1,2)", names of 54 bytes in all.
    const std::uint64_t names = 4 + 5 + 8 + 7 + 0 + 5 + 8 + 3 + 3 + 4;
    EXPECT_EQ(budget.usedBytes, 320u + 10 * 72 + 2 * (8 + 7) + 2 * names);
}

TEST_F(VectorDetailFakeGdalTest, EmptyPartsRingsAndGeometries)
{
    FakeGdalGeometry emptyRing = vectorDetailFakeLine(0);
    emptyRing.empty = true;
    FakeGdalGeometry ring = vectorDetailFakeLine(4);
    const FakeGdalGeometry* rings[] = {&emptyRing, &ring};
    FakeGdalGeometry polygon;
    polygon.type = 3;
    polygon.childCount = 2;
    polygon.children = rings;
    FakeGdalGeometry emptyPolygon;
    emptyPolygon.type = 3;
    emptyPolygon.empty = true;
    const FakeGdalGeometry* polygons[] = {&emptyPolygon, &polygon};
    FakeGdalGeometry multi;
    multi.type = 6;
    multi.childCount = 2;
    multi.children = polygons;

    FakeGdalGeometry emptyLine = vectorDetailFakeLine(0);
    emptyLine.type = static_cast<int>(0x80000002u); // 2.5D line string
    emptyLine.empty = true;
    emptyLine.is3D = true;
    FakeGdalGeometry noPoints = vectorDetailFakeLine(0);

    std::vector<FakeGdalFeature> features(3);
    features[0].geometry = &multi;
    features[1].geometry = &emptyLine;
    features[2].geometry = &noPoints;
    SourcePayloadBudget budget{1000000, 0};
    const std::vector<VectorDetail> details = read(scenarioOf(features), &budget);
    ASSERT_EQ(details.size(), 3u);
    // The empty exterior ring is skipped: exterior index 0, the hole is part 0.
    EXPECT_EQ(details[0].geometry.kind, 3);
    ASSERT_EQ(details[0].geometry.parts.size(), 1u);
    ASSERT_EQ(details[0].geometry.polygons.size(), 1u);
    EXPECT_EQ(details[0].geometry.polygons[0].outer, 0u);
    EXPECT_EQ(details[0].geometry.polygons[0].holes, (std::vector<std::uint64_t>{0}));
    EXPECT_FALSE(details[0].empty);

    EXPECT_EQ(details[1].geometry.kind, 2);
    EXPECT_TRUE(details[1].empty);
    EXPECT_TRUE(details[1].geometry.hasZ);
    EXPECT_TRUE(details[1].geometry.parts.empty());

    // A part without points is charged but not kept.
    EXPECT_EQ(details[2].geometry.kind, 2);
    EXPECT_FALSE(details[2].empty);
    EXPECT_TRUE(details[2].geometry.parts.empty());

    const std::uint64_t expected = 3 * 320 + (32 + 48 * 4 + 24 + 8) + 24;
    EXPECT_EQ(budget.usedBytes, expected);
}
