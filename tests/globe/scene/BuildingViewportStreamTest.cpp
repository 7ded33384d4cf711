// The viewport stream over Shapefiles written by GDAL: pages of 256 features
// read on Qt's pool, extruded by the page job and delivered in order, with
// every new view or cell dropping what the previous stream still had running.

#include "globe/scene/BuildingViewportStream.h"

#include "globe/scene/GlobeScenePayload.h"

#include "support/EventWait.h"
#include "tests/globe/scene/GlobalPoolBlocker.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/globe/scene/BuildingPageFixtures.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace BuildingViewportStreamTest {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;
using namespace BuildingPageFixtures;
using Vantrel::Support::noTimeLimit;
using Vantrel::Support::waitForEvents;

// Viewport pages end at query cell borders: the city and its view stand in
// the one cell whose south-west corner is the origin.
const QJsonArray cityView{lon0 + 0.0005, lat0 + 0.0005, lon0 + 0.0095, lat0 + 0.0095};
const QString cityCell = QStringLiteral("wgs84-grid-v1/100/19340/14250");
const QJsonArray emptyView{lon0 + 0.1005, lat0 + 0.1005, lon0 + 0.1095, lat0 + 0.1095};

void settle()
{
    waitForEvents([] { return false; }, 100);
}

bool flatTerrain(Vec3, double& height)
{
    height = 40.0;
    return true;
}

struct Page {
    std::uint64_t generation = 0;
    int offset = 0;
    GlobeSceneLayer layer;
};

struct Finish {
    std::uint64_t generation = 0;
    QString message;
};

class BuildingViewportStreamTest : public Vantrel::Formats::Tests::TemporaryFolderTest {
protected:
    void SetUp() override
    {
        m_city = writeBuildings("city.shp", 600, 4326);
        m_noCrs = writeBuildings("nocrs.shp", 3, 0);
        stream = std::make_unique<BuildingViewportStream>();
        bindStream();
    }

    // `count` 7 m squares in a 30-column grid north-east of the origin.
    QString writeBuildings(const QString& name, int count, int epsg)
    {
        using namespace Vantrel::Formats::Tests;
        FixtureLayer layer{"buildings", wkbPolygon, epsg,
                           {{"height", OFTReal}, {"base", OFTReal}, {"use", OFTString}}, {}, {}};
        for (int i = 0; i < count; ++i) {
            const double x = lon0 + 0.001 + 2.5e-4 * (i % 30);
            const double y = lat0 + 0.001 + 2.5e-4 * (i / 30);
            layer.features.append({QStringLiteral("POLYGON ((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
                                       .arg(x, 0, 'f', 6)
                                       .arg(y, 0, 'f', 6)
                                       .arg(x + 1e-4, 0, 'f', 6)
                                       .arg(y + 1e-4, 0, 'f', 6),
                                   {12.0, 30.0, "shop"}});
        }
        const QString file = path(name);
        EXPECT_TRUE(createDataset(file, "ESRI Shapefile", {layer}));
        return file;
    }

    void bindStream()
    {
        stream->onPage = [this](std::uint64_t generation, int offset, GlobeSceneLayer layer) {
            pages.push_back({generation, offset, std::move(layer)});
            return keepPages;
        };
        stream->onFinished = [this](std::uint64_t generation, QString message) {
            finishes.push_back({generation, std::move(message)});
        };
    }

    QJsonObject settingsFor(const QString& file, const QJsonObject& changes = {}) const
    {
        QJsonObject settings = pageSettings(changes);
        settings.insert("path", file);
        return settings;
    }

    std::uint64_t show(const QJsonArray& view, const QJsonObject& changes = {})
    {
        return stream->setView(settingsFor(m_city, changes), view, flatTerrain, 1.0, "city");
    }

    bool waitFinished(int timeoutMs = noTimeLimit)
    {
        return waitForEvents([this] { return !finishes.empty() && !stream->busy(); }, timeoutMs);
    }

    QString m_city;
    QString m_noCrs;
    std::unique_ptr<BuildingViewportStream> stream;
    std::vector<Page> pages;
    std::vector<Finish> finishes;
    bool keepPages = true;
};

TEST_F(BuildingViewportStreamTest, AViewWithoutBuildingsFinishesWithoutPages)
{
    // The same empty view ends the same way on a fresh stream, before any
    // session exists, and after a view with buildings opened one.
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "fresh stream" : "after a view with buildings");
        if (!fresh) {
            show(cityView);
            ASSERT_TRUE(waitFinished());
        }
        pages.clear();
        finishes.clear();
        const std::uint64_t generation = show(emptyView);
        EXPECT_TRUE(stream->busy());
        ASSERT_TRUE(waitFinished());
        EXPECT_TRUE(pages.empty());
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_EQ(finishes[0].generation, generation);
        EXPECT_TRUE(finishes[0].message.isEmpty()) << finishes[0].message.toStdString();
        EXPECT_FALSE(stream->querying());
        EXPECT_TRUE(stream->sourceSession());
    }
}

TEST_F(BuildingViewportStreamTest, PagesArriveInOrderUntilTheSourceEnds)
{
    // With bases from the terrain every page's vertices are captured first.
    for (const QJsonObject& changes :
             {QJsonObject(), QJsonObject{{"baseField", ""}, {"baseMode", "currentTerrain"}}}) {
        SCOPED_TRACE(changes.isEmpty() ? "base field" : "terrain bases");
        pages.clear();
        finishes.clear();
        const std::uint64_t generation = show(cityView, changes);
        ASSERT_TRUE(waitFinished());
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_TRUE(finishes[0].message.isEmpty()) << finishes[0].message.toStdString();
        ASSERT_EQ(pages.size(), 3u);
        const int offsets[] = {0, 256, 512};
        const qsizetype features[] = {256, 256, 88};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pages[i].generation, generation);
            EXPECT_EQ(pages[i].offset, offsets[i]);
            ASSERT_TRUE(pages[i].layer.payload) << pages[i].layer.error.toStdString();
            EXPECT_EQ(pages[i].layer.payload->key, QStringLiteral("city"));
            EXPECT_EQ(pages[i].layer.payload->mesh.features.size(), features[i]);
        }
    }
}

TEST_F(BuildingViewportStreamTest, ANewViewDropsThePreviousStream)
{
    const std::uint64_t first = show(cityView);
    const std::uint64_t second = show(cityView);
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].generation, second);
    ASSERT_EQ(pages.size(), 3u);
    for (const Page& page : pages)
        EXPECT_EQ(page.generation, second);

    // A view changed while a page is extruded: only the new view's pages come.
    pages.clear();
    finishes.clear();
    show(cityView);
    ASSERT_TRUE(waitForEvents([this] { return !pages.empty(); }, noTimeLimit));
    const std::uint64_t third = show(emptyView);
    pages.clear();
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(pages.empty());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].generation, third);
}

TEST_F(BuildingViewportStreamTest, AHostThatCannotKeepAPageEndsTheStream)
{
    keepPages = false;
    show(cityView);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(pages.size(), 1u);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].message, QStringLiteral("Extrusion page residency budget exceeded."));
}

TEST_F(BuildingViewportStreamTest, CellsAreReadOverTheirBounds)
{
    const std::uint64_t generation = stream->setCell(settingsFor(m_city), cityCell, flatTerrain, 1.0, "cell");
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].generation, generation);
    EXPECT_TRUE(finishes[0].message.isEmpty()) << finishes[0].message.toStdString();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2].offset, 512);

    pages.clear();
    finishes.clear();
    stream->setCell(settingsFor(m_city), QStringLiteral("wgs84-grid-v9/not-a-cell"), flatTerrain, 1.0, "cell");
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(pages.empty());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].message, QStringLiteral("Invalid extrusion source cell."));
}

TEST_F(BuildingViewportStreamTest, TheSessionSurvivesViewChangesOfTheSameSource)
{
    show(cityView);
    ASSERT_TRUE(waitFinished());
    const auto session = stream->sourceSession();
    ASSERT_TRUE(session);

    finishes.clear();
    show(emptyView);
    EXPECT_EQ(stream->sourceSession(), session);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(stream->sourceSession(), session);
    EXPECT_TRUE(finishes[0].message.isEmpty()) << finishes[0].message.toStdString();

    finishes.clear();
    show(cityView, {{"sourceCrs", "EPSG:4326"}});
    EXPECT_FALSE(stream->sourceSession());
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(stream->sourceSession());
    EXPECT_NE(stream->sourceSession(), session);
}

TEST_F(BuildingViewportStreamTest, StreamsEndWithTheReasonTheyCannotGoOn)
{
    const struct {
        const char* name;
        QString file;
        QJsonObject changes;
        const char* message;
    } cases[] = {
        {"no CRS", m_noCrs, {}, "Select an explicit source layer and valid source CRS for extrusion."},
        {"unmapped", m_city, {{"mappedAttributes", false}, {"demPath", "dem.tif"}}, "Viewport extrusion requires mapped building settings."},
        {"invalid settings", m_city, {{"defaultHeight", 0.0}}, "A positive fallback height is required."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        finishes.clear();
        pages.clear();
        stream->setView(settingsFor(c.file, c.changes), cityView, flatTerrain, 1.0, "city");
        ASSERT_TRUE(waitFinished());
        EXPECT_TRUE(pages.empty());
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_EQ(finishes[0].message.toStdString(), c.message);
    }
}

TEST_F(BuildingViewportStreamTest, RapidViewChangesAndDestructionLeaveNothingRunning)
{
    std::uint64_t last = 0;
    for (int i = 0; i < 100; ++i) {
        last = show(i % 2 == 0 ? cityView : emptyView);
        waitForEvents([] { return false; }, i % 10); // some reads and extrusions get under way
        // A quick view may finish while it is still the current one; nothing
        // of an earlier view may come through.
        for (const Finish& finish : finishes) {
            EXPECT_EQ(finish.generation, last);
        }
        for (const Page& page : pages) {
            EXPECT_EQ(page.generation, last);
        }
        if (i + 1 < 100) {
            finishes.clear();
            pages.clear();
        }
    }
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].generation, last);
    EXPECT_TRUE(pages.empty()); // the last view is empty; no earlier page came through
    EXPECT_FALSE(stream->busy());

    // Destroyed while a page is read, while its terrain is captured and while
    // it is extruded.
    auto pool = std::make_unique<GlobalPoolBlocker>();
    show(cityView);
    ASSERT_TRUE(waitForEvents([this] { return stream->querying(); }, noTimeLimit));
    pool.reset();
    stream.reset();
    for (const bool extruding : {false, true}) {
        stream = std::make_unique<BuildingViewportStream>();
        bindStream();
        pages.clear();
        int samples = 0;
        stream->setView(settingsFor(m_city, {{"baseField", ""}, {"baseMode", "currentTerrain"}}), cityView,
                        [&samples](Vec3 unit, double& height) {
                            ++samples;
                            return flatTerrain(unit, height);
                        },
                        1.0, "city");
        ASSERT_TRUE(waitForEvents([&samples] { return samples > 0; }, noTimeLimit));
        if (extruding) {
            pool = std::make_unique<GlobalPoolBlocker>();
            settle(); // the capture ends and the worker waits for a thread
            pool.reset();
        }
        EXPECT_TRUE(stream->busy());
        EXPECT_FALSE(stream->querying());
        stream.reset();
    }
    settle();
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(finishes.size(), 1u);
}

} // namespace BuildingViewportStreamTest
