// State, basemaps, attribution, picks, elevation samples and interaction
// modes of the globe C functions on a shown Vulkan window under a virtual X
// server, with keys and clicks sent through QTest.

#include "globe/interop/VantrelGlobe.h"
#include "globe/vector/GlobeRenderMesh.h"
#include "globe/interop/GlobeInteraction.h"
#include "globe/renderer/RuntimeWindow.h"
#include "globe/tiles/LocalDemLayer.h"

#include "tests/globe/interop/PlaneDemFixture.h"

#include "tests/globe/interop/GlobeHostTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

using namespace Vantrel3D::GlobeRuntime::Interop::Testing;

namespace {

// Text by a size query: the required size, then the text.
QByteArray queryText(const std::function<int(char*, std::uint32_t, std::uint32_t*)>& call)
{
    std::uint32_t required = 0;
    if (call(nullptr, 0, &required) != -4 || required == 0)
        return QByteArray("<no size>");
    std::vector<char> buffer(required);
    if (call(buffer.data(), required, &required) != 0)
        return QByteArray("<refused>");
    return QByteArray(buffer.data());
}

QJsonObject queryObject(const std::function<int(char*, std::uint32_t, std::uint32_t*)>& call)
{
    return QJsonDocument::fromJson(queryText(call)).object();
}

class GlobeState : public GlobeHost {
protected:
    // Shows the globe and pumps until it has drawn; false without Vulkan.
    bool shown()
    {
        EXPECT_EQ(VantrelGlobe_Resize(handle, 320, 240), 0);
        EXPECT_EQ(VantrelGlobe_SetVisible(handle, 1), 0);
        QElapsedTimer timer;
        timer.start();
        while (window().frameCount() < 2 && timer.elapsed() < 30000) {
            VantrelGlobe_ProcessEvents();
            window().requestUpdate();
        }
        drain(handle);
        return window().frameCount() >= 2;
    }

    QJsonObject state() const
    {
        return queryObject([&](char* b, std::uint32_t c, std::uint32_t* r) { return VantrelGlobe_GetState(handle, b, c, r); });
    }
    QByteArray attribution() const
    {
        return queryText(
            [&](char* b, std::uint32_t c, std::uint32_t* r) { return VantrelGlobe_GetAttribution(handle, b, c, r); });
    }
    QJsonObject groundAt(double x, double y) const
    {
        return queryObject(
            [&](char* b, std::uint32_t c, std::uint32_t* r) { return VantrelGlobe_GroundAt(handle, x, y, b, c, r); });
    }
    QJsonObject sample(double longitude, double latitude) const
    {
        return queryObject([&](char* b, std::uint32_t c, std::uint32_t* r) {
            return VantrelGlobe_SampleElevation(handle, longitude, latitude, b, c, r);
        });
    }
    // Pumps and samples until the height is within 0.5 m of `peer` (at most
    // a minute: the DEM's terrain tiles arrive over frames); the last sample.
    QJsonObject sampleOnceArrived(double longitude, double latitude, double peer)
    {
        QElapsedTimer timer;
        timer.start();
        QJsonObject found;
        while (timer.elapsed() < 60000) {
            VantrelGlobe_ProcessEvents();
            window().requestUpdate();
            found = sample(longitude, latitude);
            if (found.value(QStringLiteral("available")).toBool()
                && std::abs(found.value(QStringLiteral("heightMetres")).toDouble() - peer) <= 0.5)
                break;
        }
        return found;
    }
    void pump()
    {
        for (int i = 0; i < 5; ++i)
            VantrelGlobe_ProcessEvents();
    }
    QJsonObject identifyAt(double x, double y) const
    {
        return queryObject(
            [&](char* b, std::uint32_t c, std::uint32_t* r) { return VantrelGlobe_IdentifyAt(handle, x, y, b, c, r); });
    }
    // Pumps until the job's "jobFinished" event and returns its data (empty
    // when it never came); the events before it go to `before`.
    QJsonObject finishedJob(std::uint64_t job, std::vector<Event>& before)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            VantrelGlobe_ProcessEvents();
            for (Event e = poll(handle); e.status == 0; e = poll(handle)) {
                if (e.type == "jobFinished" && e.data.value(QStringLiteral("jobId")).toString() == QString::number(job))
                    return e.data;
                before.push_back(e);
            }
        }
        return {};
    }
    std::vector<std::string> eventTypes()
    {
        std::vector<std::string> types;
        for (const Event& e : drain(handle))
            types.push_back(e.type);
        return types;
    }
};

} // namespace

TEST(GlobePicks, LayerOfThePickedFeature)
{
    using Vantrel3D::GlobeRuntime::GlobeVectorMesh;
    using Vantrel3D::GlobeRuntime::RuntimeRenderer;
    using Vantrel3D::GlobeRuntime::Interop::pickLayerId;
    auto mesh = std::make_shared<GlobeVectorMesh>();
    GlobeVectorMesh::FeatureRecord first;
    first.layerId = QStringLiteral("roads");
    first.featureKey = QStringLiteral("7");
    GlobeVectorMesh::FeatureRecord second = first;
    second.layerId = QStringLiteral("rivers");
    GlobeVectorMesh::FeatureRecord other = first;
    other.layerId = QStringLiteral("lakes");
    other.featureKey = QStringLiteral("8");
    mesh->features = {other, first, second};
    EXPECT_EQ(pickLayerId({mesh, QStringLiteral("7")}), QStringLiteral("roads"));
    EXPECT_EQ(pickLayerId({mesh, QStringLiteral("8")}), QStringLiteral("lakes"));
    EXPECT_EQ(pickLayerId({mesh, QStringLiteral("9")}), QString());
    EXPECT_EQ(pickLayerId({nullptr, QStringLiteral("7")}), QString());
    // A hit without a matching record still reports the hit and its identifier.
    const QJsonObject unknown = Vantrel3D::GlobeRuntime::Interop::pickJson({mesh, QStringLiteral("9")});
    EXPECT_TRUE(unknown.value(QStringLiteral("hit")).toBool());
    EXPECT_EQ(unknown.value(QStringLiteral("featureId")).toString(), QStringLiteral("9"));
    EXPECT_EQ(Vantrel3D::GlobeRuntime::Interop::groundPickStatusName(3), QStringLiteral("limit"));
    EXPECT_EQ(Vantrel3D::GlobeRuntime::Interop::groundPickStatusName(7), QStringLiteral("invalid"));
}

TEST(GlobeBasemaps, SevenRowsFromAnyThread)
{
    std::uint32_t required = 0;
    EXPECT_EQ(VantrelGlobe_GetBasemaps(nullptr, 0, &required), -4);
    EXPECT_GT(required, 1u);
    QByteArray text;
    std::thread other([&] { text = queryText(VantrelGlobe_GetBasemaps); });
    other.join();
    const QJsonArray rows = QJsonDocument::fromJson(text).array();
    ASSERT_EQ(rows.size(), 7);
    const char* names[] = {"OSM", "Esri Satellite", "Carto Light", "Carto Dark", "OpenTopoMap",
                           "Esri Topographic (Raster)", "Esri Streets (Raster)"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(rows.at(i).toObject().value(QStringLiteral("id")).toInt(-1), i);
        EXPECT_EQ(rows.at(i).toObject().value(QStringLiteral("name")).toString(), QString::fromLatin1(names[i]));
    }
    EXPECT_EQ(rows.at(2).toObject().value(QStringLiteral("attribution")).toString(),
              QString::fromUtf8("\xc2\xa9 OpenStreetMap contributors \xc2\xb7 \xc2\xa9 CARTO"));
    EXPECT_EQ(rows.at(1).toObject().value(QStringLiteral("attribution")).toString(),
              QString::fromUtf8("Esri \xc2\xb7 Vantor \xc2\xb7 Earthstar Geographics \xc2\xb7 GIS User Community"));
    EXPECT_EQ(rows.at(5).toObject().value(QStringLiteral("attribution")),
              rows.at(6).toObject().value(QStringLiteral("attribution")));
    EXPECT_EQ(VantrelGlobe_GetBasemaps(nullptr, 0, nullptr), -1);
}

TEST_F(GlobeState, StateAndAttribution)
{
    if (!shown())
        GTEST_SKIP() << "No Vulkan device";
    QJsonObject document = state();
    EXPECT_EQ(document.size(), 15);
    EXPECT_EQ(document.value(QStringLiteral("schemaVersion")).toInt(), 1);
    EXPECT_EQ(document.value(QStringLiteral("interactionMode")).toInt(-1), 0);
    EXPECT_EQ(document.value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(document.value(QStringLiteral("height")).toInt(), 240);
    EXPECT_TRUE(document.value(QStringLiteral("visible")).toBool());
    EXPECT_TRUE(document.value(QStringLiteral("renderValid")).toBool());
    EXPECT_GE(document.value(QStringLiteral("frameCount")).toString().toULongLong(), 2u);
    EXPECT_EQ(document.value(QStringLiteral("options")).toObject().size(), 9);
    EXPECT_TRUE(document.value(QStringLiteral("camera")).isObject());
    EXPECT_EQ(document.value(QStringLiteral("errors")).toObject().keys(),
              (QStringList{QStringLiteral("basemap"), QStringLiteral("frame"), QStringLiteral("scene"),
                           QStringLiteral("terrain")}));

    // Attribution of globes made with a basemap and terrain switch.
    const auto attributionOf = [](int basemap, int terrain, int network = 1) {
        VantrelGlobeOptions made = quietOptions();
        made.basemap = basemap;
        made.terrainEnabled = terrain;
        made.networkEnabled = network;
        std::uint64_t other = 0;
        EXPECT_EQ(VantrelGlobe_Create(0, &made, nullptr, &other), 0);
        std::uint32_t size = 0;
        char one = 'x';
        EXPECT_EQ(VantrelGlobe_GetAttribution(other, nullptr, 0, &size), -4);
        // Empty: only the terminating NUL, and a buffer of one byte is enough.
        const QByteArray text = size == 1 && VantrelGlobe_GetAttribution(other, &one, 1, &size) == 0 && one == '\0'
            ? QByteArray("<empty>")
            : queryText([&](char* b, std::uint32_t c, std::uint32_t* r) { return VantrelGlobe_GetAttribution(other, b, c, r); });
        VantrelGlobe_Destroy(other);
        return text;
    };
    const QByteArray terrain("Terrain: source contributors");
    EXPECT_EQ(attributionOf(2, 1), QByteArray("\xc2\xa9 OpenStreetMap contributors \xc2\xb7 \xc2\xa9 CARTO | ") + terrain);
    EXPECT_EQ(attributionOf(-1, 1), terrain);
    EXPECT_EQ(attributionOf(-1, 0), QByteArray("<empty>"));
    EXPECT_EQ(attributionOf(0, 0), QByteArray("\xc2\xa9 OpenStreetMap contributors"));
    // Offline no web basemap or terrain tile is asked for: none is named.
    EXPECT_EQ(attributionOf(2, 1, 0), QByteArray("<empty>"));
    EXPECT_EQ(attributionOf(-1, 1, 0), QByteArray("<empty>"));
    std::uint32_t required = 0;
    char one = 'x';
    EXPECT_EQ(VantrelGlobe_GetAttribution(999, &one, 1, &required), -2);
    EXPECT_EQ(VantrelGlobe_GetState(999, nullptr, 0, &required), -2);
}

TEST_F(GlobeState, GroundIdentifyAndElevation)
{
    if (!shown())
        GTEST_SKIP() << "No Vulkan device";
    VantrelGlobeCamera camera = cameraAt(10.0, 20.0, 3.0e7);
    ASSERT_EQ(VantrelGlobe_SetCamera(handle, &camera), 0);
    pump();

    // The corner looks past the globe from far away; the centre hits it.
    const QJsonObject miss = groundAt(0, 0);
    EXPECT_FALSE(miss.value(QStringLiteral("hit")).toBool());
    EXPECT_EQ(miss.value(QStringLiteral("status")).toString(), QStringLiteral("miss"));
    EXPECT_TRUE(miss.value(QStringLiteral("samples")).isDouble());
    EXPECT_FALSE(miss.contains(QStringLiteral("longitude")));
    EXPECT_FALSE(miss.contains(QStringLiteral("displayHeightMetres")));
    const QJsonObject hit = groundAt(160, 120);
    EXPECT_TRUE(hit.value(QStringLiteral("hit")).toBool());
    EXPECT_EQ(hit.value(QStringLiteral("status")).toString(), QStringLiteral("hit"));
    EXPECT_NEAR(hit.value(QStringLiteral("longitude")).toDouble(), 10.0, 1.0);
    EXPECT_NEAR(hit.value(QStringLiteral("latitude")).toDouble(), 20.0, 1.0);
    EXPECT_TRUE(hit.contains(QStringLiteral("displayHeightMetres")));

    std::uint32_t required = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto [x, y] : {std::pair{320.0, 0.0}, {-0.5, 3.0}, {nan, 3.0}, {3.0, nan}, {0.0, 240.0}}) {
        EXPECT_EQ(VantrelGlobe_GroundAt(handle, x, y, nullptr, 0, &required), -1);
        EXPECT_EQ(lastError(), "Screen point outside logical window bounds.");
        EXPECT_EQ(VantrelGlobe_IdentifyAt(handle, x, y, nullptr, 0, &required), -1);
        EXPECT_EQ(lastError(), "Screen point outside logical window bounds.");
    }

    // Nothing drawn over the globe: an empty pick.
    const QJsonObject picked = queryObject(
        [&](char* b, std::uint32_t c, std::uint32_t* r) { return VantrelGlobe_IdentifyAt(handle, 160, 120, b, c, r); });
    EXPECT_EQ(picked, (QJsonObject{{QStringLiteral("hit"), false},
                                   {QStringLiteral("layerId"), QString()},
                                   {QStringLiteral("featureId"), QString()}}));

    // Without terrain: no height, still a success.
    if (window().terrainEnabled())
        window().toggleTerrain();
    const QJsonObject low = sample(10.5, 85.0);
    EXPECT_EQ(low.size(), 7);
    EXPECT_FALSE(low.value(QStringLiteral("available")).toBool());
    EXPECT_TRUE(low.value(QStringLiteral("heightMetres")).isNull());
    EXPECT_EQ(low.value(QStringLiteral("longitude")).toDouble(), 10.5);
    EXPECT_EQ(low.value(QStringLiteral("latitude")).toDouble(), 85.0);
    EXPECT_EQ(low.value(QStringLiteral("heightDatum")).toString(), QStringLiteral("unverified"));
    EXPECT_FALSE(low.value(QStringLiteral("usesDisplayExaggeration")).toBool(true));
    EXPECT_EQ(low.value(QStringLiteral("terrainRevision")).toString(), QString::number(window().elevationRevision()));
    for (auto [lon, lat] : {std::pair{0.0, 85.5}, {180.5, 0.0}, {nan, 0.0}, {0.0, -std::numeric_limits<double>::infinity()}}) {
        EXPECT_EQ(VantrelGlobe_SampleElevation(handle, lon, lat, nullptr, 0, &required), -1);
        EXPECT_EQ(lastError(), "Invalid geographic coordinate.");
    }
}

TEST_F(GlobeState, ModesClicksAndEscape)
{
    if (!shown())
        GTEST_SKIP() << "No Vulkan device";
    VantrelGlobeCamera camera = cameraAt(10.0, 20.0, 3.0e7);
    ASSERT_EQ(VantrelGlobe_SetCamera(handle, &camera), 0);
    pump();
    drain(handle);

    for (int bad : {3, -1}) {
        EXPECT_EQ(VantrelGlobe_SetInteractionMode(handle, bad), -1);
        EXPECT_EQ(lastError(), "Invalid interaction mode.");
    }
    EXPECT_EQ(VantrelGlobe_SetInteractionMode(handle, 1), 0);
    EXPECT_EQ(window().cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(state().value(QStringLiteral("interactionMode")).toInt(), 1);
    EXPECT_TRUE(drain(handle).empty());

    // A click on the globe in ground picking reports the ground; the mode stays.
    QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 120));
    pump();
    std::vector<Event> events = drain(handle);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "groundClicked");
    EXPECT_NEAR(events[0].data.value(QStringLiteral("longitude")).toDouble(), 10.0, 1.0);
    EXPECT_TRUE(events[0].data.contains(QStringLiteral("heightAvailable")));
    EXPECT_TRUE(events[0].data.contains(QStringLiteral("heightMetres")));
    EXPECT_EQ(state().value(QStringLiteral("interactionMode")).toInt(), 1);

    // Escape ends ground picking.
    QTest::keyClick(&window(), Qt::Key_Escape);
    pump();
    EXPECT_EQ(eventTypes(), std::vector<std::string>{"selectionFinished"});
    EXPECT_EQ(state().value(QStringLiteral("interactionMode")).toInt(), 0);
    EXPECT_EQ(window().cursor().shape(), Qt::ArrowCursor);

    // Feature picking: a click and Escape both report an (empty) pick; the mode stays.
    EXPECT_EQ(VantrelGlobe_SetInteractionMode(handle, 2), 0);
    EXPECT_EQ(window().cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 120));
    QTest::keyClick(&window(), Qt::Key_Escape);
    pump();
    events = drain(handle);
    ASSERT_EQ(events.size(), 2u);
    for (const Event& e : events) {
        EXPECT_EQ(e.type, "featurePicked");
        EXPECT_FALSE(e.data.value(QStringLiteral("hit")).toBool(true));
        EXPECT_EQ(e.data.value(QStringLiteral("layerId")).toString(QStringLiteral("x")), QString());
    }
    EXPECT_EQ(state().value(QStringLiteral("interactionMode")).toInt(), 2);

    // Clear: mode 0, the measurement and then the analysis, then the end of selection.
    const char* path = R"({"points":[{"longitude":10,"latitude":20},{"longitude":10.1,"latitude":20}]})";
    ASSERT_EQ(VantrelGlobe_SetMeasurementPoints(handle, path), 0);
    drain(handle);
    EXPECT_EQ(VantrelGlobe_ClearInteraction(handle), 0);
    EXPECT_EQ(eventTypes(), (std::vector<std::string>{"measurementChanged", "selectionFinished"}));
    EXPECT_EQ(state().value(QStringLiteral("interactionMode")).toInt(), 0);
    EXPECT_EQ(VantrelGlobe_ClearInteraction(handle), 0);
    EXPECT_EQ(eventTypes(), std::vector<std::string>{"selectionFinished"});
    EXPECT_EQ(VantrelGlobe_ClearInteraction(999), -2);

    // Without a picking mode Escape asks the host to close.
    QTest::keyClick(&window(), Qt::Key_Escape);
    pump();
    EXPECT_EQ(eventTypes(), std::vector<std::string>{"closeRequested"});
}

TEST_F(GlobeState, ElevationSamplesOfALocalDem)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("plane.tif"));
    ASSERT_TRUE(writePlaneDem(path));
    const double peer = gdalHeightAt(path, 10.01, 45.01);
    ASSERT_FALSE(std::isnan(peer));
    if (!shown())
        GTEST_SKIP() << "No Vulkan device";
    const Vantrel3D::GlobeRuntime::LocalDemResult dem = Vantrel3D::GlobeRuntime::openLocalDem(path);
    ASSERT_TRUE(dem.reader);
    if (!window().terrainEnabled())
        window().toggleTerrain();
    window().setCamera(dem.camera);
    window().setDemOverlay(dem.reader, dem.elevationRange);
    const QJsonObject found = sampleOnceArrived(10.01, 45.01, peer);
    EXPECT_TRUE(found.value(QStringLiteral("available")).toBool());
    EXPECT_NEAR(found.value(QStringLiteral("heightMetres")).toDouble(), peer, 0.5);
    EXPECT_EQ(found.value(QStringLiteral("terrainRevision")).toString(), QString::number(window().elevationRevision()));
    // Off the DEM's extent and without network: no height.
    EXPECT_FALSE(sample(-100.0, -40.0).value(QStringLiteral("available")).toBool());
}

namespace {

// Two squares of 0.4 degrees with a name each, as GeoJSON.
bool writeSquares(const QString& path)
{
    const QByteArray text = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"beta"},"geometry":{"type":"Polygon",
 "coordinates":[[[12.8,46.8],[13.2,46.8],[13.2,47.2],[12.8,47.2],[12.8,46.8]]]}},
{"type":"Feature","properties":{"name":"alpha"},"geometry":{"type":"Polygon",
 "coordinates":[[[9.8,44.8],[10.2,44.8],[10.2,45.2],[9.8,45.2],[9.8,44.8]]]}}]})";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

TEST_F(GlobeState, IdentifyOfAVectorLayerLoadedAsAJob)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("squares.geojson"));
    ASSERT_TRUE(writeSquares(path));
    if (!shown())
        GTEST_SKIP() << "No Vulkan device";
    const QByteArray request = QJsonDocument(QJsonObject{{QStringLiteral("id"), QStringLiteral("squares")},
                                                         {QStringLiteral("name"), QStringLiteral("Squares")},
                                                         {QStringLiteral("path"), path}})
                                   .toJson(QJsonDocument::Compact);
    std::uint64_t job = 0;
    ASSERT_EQ(VantrelGlobe_LoadVector(handle, request.constData(), &job), 0) << lastError();
    std::vector<Event> before;
    const QJsonObject finished = finishedJob(job, before);
    ASSERT_EQ(finished.value(QStringLiteral("status")).toString(), QStringLiteral("completed"))
        << QJsonDocument(finished).toJson().constData();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back().type, "layerChanged");

    // Framed on "alpha": the pick names the layer of the table and a feature
    // whose attributes are alpha's; once drawn, the centre hits it.
    VantrelGlobeCamera camera = cameraAt(10.0, 45.0, 300000.0);
    ASSERT_EQ(VantrelGlobe_SetCamera(handle, &camera), 0);
    pump();
    const QJsonObject centre = groundAt(160, 120);
    ASSERT_TRUE(centre.value(QStringLiteral("hit")).toBool());
    EXPECT_NEAR(centre.value(QStringLiteral("longitude")).toDouble(), 10.0, 0.1);
    EXPECT_NEAR(centre.value(QStringLiteral("latitude")).toDouble(), 45.0, 0.1);
    QJsonObject picked;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        VantrelGlobe_ProcessEvents();
        window().requestUpdate();
        picked = identifyAt(160, 120);
        if (picked.value(QStringLiteral("hit")).toBool())
            break;
    }
    ASSERT_TRUE(picked.value(QStringLiteral("hit")).toBool()) << QJsonDocument(picked).toJson().constData();
    EXPECT_EQ(picked.size(), 3);
    EXPECT_EQ(picked.value(QStringLiteral("layerId")).toString(), QStringLiteral("squares"));
    const QString featureId = picked.value(QStringLiteral("featureId")).toString();
    ASSERT_FALSE(featureId.isEmpty());
    const QJsonObject info = queryObject([&](char* b, std::uint32_t c, std::uint32_t* r) {
        return VantrelGlobe_GetFeatureInfo(handle, "squares", featureId.toUtf8().constData(), b, c, r);
    });
    EXPECT_EQ(info.value(QStringLiteral("featureId")).toString(), featureId);
    EXPECT_EQ(info.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("alpha"));
    const QJsonObject layer = queryObject([&](char* b, std::uint32_t c, std::uint32_t* r) {
        return VantrelGlobe_GetLayerState(handle, "squares", b, c, r);
    });
    EXPECT_EQ(layer.value(QStringLiteral("settings")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Squares"));

    // Beside the squares, on open ground: a miss.
    const QJsonObject beside = groundAt(12, 12);
    ASSERT_TRUE(beside.value(QStringLiteral("hit")).toBool());
    const double lon = beside.value(QStringLiteral("longitude")).toDouble();
    const double lat = beside.value(QStringLiteral("latitude")).toDouble();
    ASSERT_FALSE(std::abs(lon - 10.0) < 0.2 && std::abs(lat - 45.0) < 0.2) << lon << " " << lat;
    EXPECT_EQ(identifyAt(12, 12), (QJsonObject{{QStringLiteral("hit"), false},
                                               {QStringLiteral("layerId"), QString()},
                                               {QStringLiteral("featureId"), QString()}}));

    // A click in feature picking reports the same pick, and a click beside it none.
    drain(handle);
    ASSERT_EQ(VantrelGlobe_SetInteractionMode(handle, 2), 0);
    QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 120));
    QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    pump();
    const std::vector<Event> events = drain(handle);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "featurePicked");
    EXPECT_EQ(events[0].data, picked);
    EXPECT_EQ(events[1].type, "featurePicked");
    EXPECT_EQ(events[1].data, (QJsonObject{{QStringLiteral("hit"), false},
                                           {QStringLiteral("layerId"), QString()},
                                           {QStringLiteral("featureId"), QString()}}));
}

TEST_F(GlobeState, ElevationSamplesOfADemLoadedAsAJob)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("plane.tif"));
    ASSERT_TRUE(writePlaneDem(path));
    const double peer = gdalHeightAt(path, 10.013, 45.007);
    ASSERT_FALSE(std::isnan(peer));
    if (!shown())
        GTEST_SKIP() << "No Vulkan device";
    if (!window().terrainEnabled())
        window().toggleTerrain();
    const QByteArray request = QJsonDocument(QJsonObject{{QStringLiteral("id"), QStringLiteral("plane")},
                                                         {QStringLiteral("path"), path}})
                                   .toJson(QJsonDocument::Compact);
    std::uint64_t job = 0;
    ASSERT_EQ(VantrelGlobe_LoadDem(handle, request.constData(), &job), 0) << lastError();
    std::vector<Event> before;
    ASSERT_EQ(finishedJob(job, before).value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    ASSERT_EQ(VantrelGlobe_FocusLayer(handle, "plane"), 0);

    // Each sample names the terrain revision it came from.
    const QJsonObject found = sampleOnceArrived(10.013, 45.007, peer);
    EXPECT_TRUE(found.value(QStringLiteral("available")).toBool());
    EXPECT_NEAR(found.value(QStringLiteral("heightMetres")).toDouble(), peer, 0.5);
    EXPECT_EQ(found.value(QStringLiteral("terrainRevision")).toString(), QString::number(window().elevationRevision()));
}
