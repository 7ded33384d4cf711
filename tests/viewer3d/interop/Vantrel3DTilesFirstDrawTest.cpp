// A large tile streamed over a terrain scene through the C functions is drawn
// within a few rendered frames of its installation, on a lavapipe device:
// frames are counted, not seconds. Over the same scene, tilesets the library
// cannot show are refused in its words, naming tile, format and source.
#include "support/GltfTestWriter.h"
#include "support/viewer3d/tiles/LargeTileFixture.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QJsonDocument>
#include <QUrl>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The frames the upload of one 21.6 MB tile may take: the frame transfer
// budget moves 8 MiB a frame, and each frame slot of the window waits for
// its turn once more.
constexpr std::uint64_t firstDrawFrameBound = 8;
constexpr int firstDrawTriangles = 100000;

QString firstDrawText(const char* text)
{
    return QString::fromLatin1(text);
}

bool firstDrawRun(const QStringList& arguments)
{
    QProcess process;
    process.start(arguments.first(), arguments.mid(1));
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Reads the viewport at every frame request, when the frame before is
// complete: the completed frame count when the tile was installed and when
// it was first drawn.
class FirstDrawWatch : public QObject {
public:
    explicit FirstDrawWatch(Vantrel3D::VulkanViewport& watched)
        : viewport(watched)
    {
        viewport.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            look();
        return false;
    }

    void look()
    {
        const std::uint64_t frames = viewport.diagnostics.completedFrames;
        const auto& model = viewport.models.placed.model;
        if (!installedAt && model && !model->vertices.empty())
            installedAt = frames;
        if (installedAt && !drawnAt && viewport.models.placed.drawnVertices > 0)
            drawnAt = frames;
    }

    Vantrel3D::VulkanViewport& viewport;
    std::optional<std::uint64_t> installedAt;
    std::optional<std::uint64_t> drawnAt;
};

class Vantrel3DTilesFirstDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = Vantrel3D::Testing::vulkanPlatformSkipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(folder.isValid());
        // A flat 300 m terrain of 1.1 km in a project that states its heights
        // as ellipsoidal, so that tiles may stand on it.
        QStringList dem{firstDrawText("gdal_create"), firstDrawText("-q"), firstDrawText("-ot"),
                        firstDrawText("Float32"), firstDrawText("-outsize"), firstDrawText("111"),
                        firstDrawText("111"), firstDrawText("-burn"), firstDrawText("300"),
                        firstDrawText("-a_srs"), firstDrawText("EPSG:32631"), firstDrawText("-a_ullr"),
                        firstDrawText("400000"), firstDrawText("4601110"), firstDrawText("401110"),
                        firstDrawText("4600000"), path("dem.tif")};
        ASSERT_TRUE(firstDrawRun(dem));
        TilesetTestFiles::writeFile(path("scene.vr3d"), VantrelTest::ellipsoidalTerrainProject(firstDrawText("dem.tif")));
        TilesetTestFiles::writeFile(path("tile.glb"), VantrelTest::largeTileGlb(firstDrawTriangles));

        parent.resize(480, 360);
        parent.show();
        handle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        ASSERT_NE(handle, nullptr) << Vantrel3D_LastError();
        ASSERT_EQ(Vantrel3D_Resize(handle, 480, 360), 1);
    }

    void TearDown() override
    {
        if (handle)
            EXPECT_EQ(Vantrel3D_Destroy(handle), 1);
    }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    // The handle's viewer window (no C function hands it out).
    __attribute__((no_sanitize("vptr"))) Vantrel3D::VulkanViewport* viewport() const
    {
        return dynamic_cast<Vantrel3D::VulkanViewport*>(
            static_cast<Vantrel3D::Interop::Host*>(static_cast<QObject*>(handle))->viewerWindow.get());
    }

    int pollUntilDone() const
    {
        int status = 0;
        Vantrel::Support::waitUntil([&] { return (status = Vantrel3D_PollLoad(handle)) != 0; });
        return status;
    }

    // Opens the terrain project; `window` is its viewer window, with a scene reference.
    void openScene(Vantrel3D::VulkanViewport*& window) const
    {
        const std::string project = path("scene.vr3d").toStdString();
        ASSERT_EQ(Vantrel3D_OpenProject(handle, project.c_str()), 1) << Vantrel3D_LastError();
        ASSERT_EQ(pollUntilDone(), 1) << Vantrel3D_LastError();
        window = viewport();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->scene.mesh.reference);
    }

    QTemporaryDir folder;
    QWindow parent;
    void* handle = nullptr;
};

} // namespace

TEST_F(Vantrel3DTilesFirstDrawTest, ALargeTileIsDrawnWithinAFewFramesOfItsInstallation)
{
    Vantrel3D::VulkanViewport* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScene(window));
    TilesetTestFiles::writeFile(path("tileset.json"),
                                VantrelTest::oneTileManifest(
                                    VantrelTest::sceneGroundFrame(*window->scene.mesh.reference, 300.0),
                                    firstDrawText("tile.glb")));

    FirstDrawWatch watch(*window);
    const std::string tileset = path("tileset.json").toStdString();
    ASSERT_EQ(Vantrel3D_StartTiles(handle, tileset.c_str(), 64), 1) << Vantrel3D_LastError();
    bool focused = false;
    Vantrel::Support::waitUntil([&] {
        if (watch.drawnAt)
            return true;
        if (!focused && watch.installedAt)
            focused = Vantrel3D_FocusTiles(handle) == 1;
        window->requestUpdate();
        return false;
    });
    const char* state = nullptr;
    ASSERT_EQ(Vantrel3D_GetTilesState(handle, &state), 1);
    ASSERT_TRUE(watch.installedAt) << state;
    ASSERT_TRUE(watch.drawnAt) << state;
    EXPECT_TRUE(focused);
    EXPECT_EQ(window->models.placed.model->vertices.size(), std::size_t(firstDrawTriangles) * 3);
    EXPECT_LE(*watch.drawnAt - *watch.installedAt, firstDrawFrameBound)
        << "installed after frame " << *watch.installedAt << ", first drawn in frame " << *watch.drawnAt;
    EXPECT_EQ(window->models.placed.drawnVertices, std::uint64_t(firstDrawTriangles) * 3);
}

namespace {

// One triangle on a node instanced with EXT_mesh_gpu_instancing in its
// published form (no "bufferView").
QByteArray instancedGlb()
{
    VantrelTest::GltfTestWriter w;
    const std::vector<float> positions{0, 0, 0, 10, 0, 0, 0, 0, -10};
    const int accessor = w.addAccessor(w.addView(VantrelTest::GltfTestWriter::bytesOf(positions)), 5126, 3,
                                       firstDrawText("VEC3"));
    const int mesh = w.addMesh(QJsonObject{{firstDrawText("POSITION"), accessor}});
    const QJsonObject instancing{
        {firstDrawText("attributes"), QJsonObject{{firstDrawText("TRANSLATION"), accessor}}}};
    w.append(firstDrawText("nodes"),
             QJsonObject{{firstDrawText("mesh"), mesh},
                         {firstDrawText("extensions"),
                          QJsonObject{{firstDrawText("EXT_mesh_gpu_instancing"), instancing}}}});
    w.append(firstDrawText("scenes"), QJsonObject{{firstDrawText("nodes"), QJsonArray{0}}});
    w.root.insert(firstDrawText("extensionsUsed"), QJsonArray{QJsonValue(firstDrawText("EXT_mesh_gpu_instancing"))});
    return w.glb();
}

// The manifest of oneTileManifest without its transform: local coordinates
// about the Earth's centre.
QByteArray unplacedManifest(const QString& uri)
{
    QJsonObject manifest = QJsonDocument::fromJson(VantrelTest::oneTileManifest({}, uri)).object();
    QJsonObject root = manifest.value(firstDrawText("root")).toObject();
    root.remove(firstDrawText("transform"));
    manifest.insert(firstDrawText("root"), root);
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

} // namespace

TEST_F(Vantrel3DTilesFirstDrawTest, RefusedTilesetsAreSaidInTheLibrarysWords)
{
    Vantrel3D::VulkanViewport* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScene(window));
    const std::array<double, 16> ground = VantrelTest::sceneGroundFrame(*window->scene.mesh.reference, 300.0);

    const QString legacy = firstDrawText("Legacy content decoder not supported yet");
    struct Case {
        const char* content;
        QByteArray bytes;
        bool placed;
        QString format;
        QString reason;
    };
    const Case cases[] = {
        {"trees.i3dm", QByteArray("i3dm\x01\0\0\0", 8), true, firstDrawText("i3dm"), legacy},
        {"cloud.pnts", QByteArray("pnts\x01\0\0\0", 8), true, firstDrawText("pnts"), legacy},
        {"instanced.glb", instancedGlb(), true, firstDrawText("GLB"),
         firstDrawText("Skinning/GPU instancing is not supported yet")},
        {"centre.glb", VantrelTest::largeTileGlb(2), false, {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const QString content = path(c.content);
        TilesetTestFiles::writeFile(content, c.bytes);
        const QString manifest = path("tileset") + QString::number(n++) + firstDrawText(".json");
        const QString uri = firstDrawText(c.content);
        TilesetTestFiles::writeFile(manifest, c.placed ? VantrelTest::oneTileManifest(ground, uri)
                                                       : unplacedManifest(uri));
        const std::string tileset = manifest.toStdString();
        ASSERT_EQ(Vantrel3D_StartTiles(handle, tileset.c_str(), 64), 1) << Vantrel3D_LastError();
        QString error;
        Vantrel::Support::waitUntil([&] {
            const char* state = nullptr;
            if (Vantrel3D_GetTilesState(handle, &state) != 1 || !state)
                return false;
            error = QJsonDocument::fromJson(state).object().value(firstDrawText("error")).toString().trimmed();
            return !error.isEmpty();
        });
        const QString first = error.section(QChar(u'\n'), 0, 0);
        if (c.placed)
            EXPECT_EQ(first, QStringLiteral("Cannot load tile root content 0 (%1): %2. Source: %3")
                                 .arg(c.format, c.reason, QUrl::fromLocalFile(content).toDisplayString()));
        else
            EXPECT_TRUE(first.startsWith(firstDrawText("Tileset has no georeference: its root volume lies at the "
                                                       "Earth's centre, ")))
                << first.toStdString();
    }
}

namespace {

// The frame of sceneGroundFrame moved `east` metres along the scene's east.
std::array<double, 16> eastOfScene(const Vantrel3D::SceneReference& scene, double east, double height)
{
    std::array<double, 16> frame = VantrelTest::sceneGroundFrame(scene, height);
    const Vantrel3D::Vec3d o = scene.enuToEcef({east, 0, height});
    frame[12] = o.x;
    frame[13] = o.y;
    frame[14] = o.z;
    return frame;
}

} // namespace

// A house tile beside a 3 km terrain: in the first view it is drawn; beside
// it, within the selection's reach (the frustum's far corner from an orbit
// target on the terrain, about 55 km here), the stream says at once that it
// lies outside the view and where, and draws it once the camera looks its
// way; beyond that reach, the stream says at once how far it lies and where.
TEST_F(Vantrel3DTilesFirstDrawTest, ATileBesideTheTerrainIsSaidWhereNoCameraReachesIt)
{
    QStringList dem{firstDrawText("gdal_create"), firstDrawText("-q"), firstDrawText("-ot"), firstDrawText("Float32"),
                    firstDrawText("-outsize"), firstDrawText("101"), firstDrawText("101"), firstDrawText("-burn"),
                    firstDrawText("300"), firstDrawText("-a_srs"), firstDrawText("EPSG:32631"),
                    firstDrawText("-a_ullr"), firstDrawText("400000"), firstDrawText("4603000"),
                    firstDrawText("403000"), firstDrawText("4600000"), path("dem.tif")};
    ASSERT_TRUE(firstDrawRun(dem));
    TilesetTestFiles::writeFile(path("house.glb"), VantrelTest::largeTileGlb(2));
    Vantrel3D::VulkanViewport* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScene(window));
    const Vantrel3D::SceneReference& scene = *window->scene.mesh.reference;

    enum class Seen { Drawn, OutsideView, Far };
    struct Case {
        double km;
        Seen seen;
    };
    const Case cases[] = {{0, Seen::Drawn},        {4, Seen::OutsideView},  {8, Seen::OutsideView}, {15, Seen::OutsideView},
                          {30, Seen::OutsideView}, {60, Seen::Far},         {120, Seen::Far}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.km);
        const QString manifest = path("beside") + QString::number(n++) + firstDrawText(".json");
        TilesetTestFiles::writeFile(manifest, VantrelTest::oneTileManifest(eastOfScene(scene, c.km * 1000.0, 300.0),
                                                                           firstDrawText("house.glb")));
        ASSERT_EQ(Vantrel3D_ResetCamera(handle), 1);
        const std::string tileset = manifest.toStdString();
        ASSERT_EQ(Vantrel3D_StartTiles(handle, tileset.c_str(), 64), 1) << Vantrel3D_LastError();
        QJsonObject state;
        const auto look = [&] {
            const char* text = nullptr;
            if (Vantrel3D_GetTilesState(handle, &text) != 1 || !text)
                return false;
            state = QJsonDocument::fromJson(text).object();
            return true;
        };
        // Said, or indexed and a first batch installed for the camera.
        Vantrel::Support::waitUntil([&] {
            window->requestUpdate();
            return look() && (!state.value(firstDrawText("error")).toString().trimmed().isEmpty()
                              || (window->streams.tileBatchCount >= 1 && !state.value(firstDrawText("loading")).toBool()));
        });
        const QString error = state.value(firstDrawText("error")).toString().trimmed();
        if (c.seen == Seen::Far) {
            EXPECT_TRUE(error.startsWith(firstDrawText("Tileset lies ")) && error.contains(firstDrawText(" km from the scene: its root volume is centred at longitude ")))
                << error.toStdString();
            EXPECT_EQ(window->streams.tileBatchCount, 0u);
            EXPECT_FALSE(state.value(firstDrawText("loading")).toBool());
            continue;
        }
        if (c.seen == Seen::Drawn) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(state.value(firstDrawText("tiles")).toString(), firstDrawText("1"));
            continue;
        }
        const QString said = QStringLiteral("Tileset lies outside the view: its root volume is centred %1 km east of "
                                            "the scene, at longitude ")
                                 .arg(c.km, 0, 'f', 1);
        EXPECT_TRUE(error.startsWith(said)) << error.toStdString();
        EXPECT_TRUE(error.endsWith(firstDrawText("; turn the camera towards it"))) << error.toStdString();
        EXPECT_EQ(window->streams.tileBatchCount, 0u);
        EXPECT_EQ(state.value(firstDrawText("tiles")).toString(), firstDrawText("0"));
        // What the stream before showed is gone.
        EXPECT_FALSE(window->models.placed.model);
        EXPECT_FALSE(state.value(firstDrawText("loading")).toBool());
        // From the terrain's east edge, looking east along the ground: the
        // tile streams and the words go.
        const Vantrel3D::Vec3d edge = scene.toRender({1500.0, 0.0, 310.0}, 1.0);
        const float camera[6] = {-90.0f, 2.0f, 0.5f, float(edge.x), float(edge.y), float(edge.z)};
        ASSERT_EQ(Vantrel3D_MoveCamera(handle, camera, 0), 1) << Vantrel3D_LastError();
        Vantrel::Support::waitUntil([&] {
            window->requestUpdate();
            return look() && window->streams.tileBatchCount >= 1 && state.value(firstDrawText("tiles")).toString() == firstDrawText("1")
                && !state.value(firstDrawText("loading")).toBool();
        });
        EXPECT_EQ(state.value(firstDrawText("tiles")).toString(), firstDrawText("1"));
        EXPECT_TRUE(state.value(firstDrawText("error")).toString().trimmed().isEmpty());
    }
}

namespace {

// A 20 m triangle at the tile's origin, with what no scene uses added by `extra`.
VantrelTest::GltfTestWriter groundTriangle(const std::function<void(VantrelTest::GltfTestWriter&)>& extra)
{
    VantrelTest::GltfTestWriter w;
    const std::vector<float> positions{0, 0, 0, 20, 0, 0, 0, 0, -20};
    const int accessor = w.addAccessor(w.addView(VantrelTest::GltfTestWriter::bytesOf(positions)), 5126, 3,
                                       firstDrawText("VEC3"));
    w.append(firstDrawText("nodes"),
             QJsonObject{{firstDrawText("mesh"), w.addMesh(QJsonObject{{firstDrawText("POSITION"), accessor}})}});
    w.append(firstDrawText("scenes"), QJsonObject{{firstDrawText("nodes"), QJsonArray{0}}});
    extra(w);
    return w;
}

} // namespace

// Tile contents with objects no scene uses, which break no rule of glTF,
// stream and draw through the C functions like any other.
TEST_F(Vantrel3DTilesFirstDrawTest, ContentWithUnusedObjectsIsDrawn)
{
    Vantrel3D::VulkanViewport* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScene(window));
    const std::array<double, 16> ground = VantrelTest::sceneGroundFrame(*window->scene.mesh.reference, 300.0);
    const auto none = [](VantrelTest::GltfTestWriter&) {};
    QJsonObject withBuffer = QJsonDocument::fromJson(groundTriangle(none).gltfWithDataUri()).object();
    QJsonArray buffers = withBuffer.value(firstDrawText("buffers")).toArray();
    buffers.append(QJsonObject{{firstDrawText("byteLength"), 64}});
    withBuffer.insert(firstDrawText("buffers"), buffers);
    const QByteArray matrices = groundTriangle([](VantrelTest::GltfTestWriter& w) {
                                    w.addAccessor(w.addView(QByteArray(4, '\1')), 5121, 1, firstDrawText("MAT2"));
                                    w.addAccessor(w.addView(QByteArray(21, '\1')), 5121, 2, firstDrawText("MAT3"));
                                }).glb();
    QByteArray fractions = groundTriangle(none).gltfWithDataUri();
    fractions.replace("\"count\":3", "\"count\":3.0").replace("\"mesh\":0", "\"mesh\":0.0");
    struct Case {
        const char* content;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"unused-buffer.gltf", QJsonDocument(withBuffer).toJson(QJsonDocument::Compact)},
        {"unused-matrices.glb", matrices},
        {"zero-fractions.gltf", fractions},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TilesetTestFiles::writeFile(path(c.content), c.bytes);
        const QString manifest = path("unused") + QString::number(n++) + firstDrawText(".json");
        TilesetTestFiles::writeFile(manifest, VantrelTest::oneTileManifest(ground, firstDrawText(c.content)));
        ASSERT_EQ(Vantrel3D_ResetCamera(handle), 1);
        const std::string tileset = manifest.toStdString();
        ASSERT_EQ(Vantrel3D_StartTiles(handle, tileset.c_str(), 64), 1) << Vantrel3D_LastError();
        QJsonObject state;
        Vantrel::Support::waitUntil([&] {
            window->requestUpdate();
            const char* text = nullptr;
            if (Vantrel3D_GetTilesState(handle, &text) != 1 || !text)
                return false;
            state = QJsonDocument::fromJson(text).object();
            return !state.value(firstDrawText("error")).toString().trimmed().isEmpty()
                || (state.value(firstDrawText("tiles")).toString() == firstDrawText("1")
                    && !state.value(firstDrawText("loading")).toBool());
        });
        EXPECT_TRUE(state.value(firstDrawText("error")).toString().trimmed().isEmpty())
            << state.value(firstDrawText("error")).toString().toStdString();
    }
}
