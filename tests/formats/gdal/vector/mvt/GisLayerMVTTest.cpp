#include "formats/gdal/vector/mvt/GisLayerMVT.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Mvt::GisLayerMVT;

class GisLayerMVTTest : public TemporaryFolderTest {
protected:
    // A tile set folder with the given "metadata.json" (none when null) and zoom folders.
    QString tileset(const QString& name, const char* metadata, const QStringList& folders)
    {
        const QString root = path(name);
        EXPECT_TRUE(QDir().mkpath(root));
        if (metadata != nullptr) {
            EXPECT_TRUE(writeTextFile(QDir(root).filePath(QStringLiteral("metadata.json")), metadata));
        }
        for (const QString& folder : folders)
            EXPECT_TRUE(QDir(root).mkpath(folder));
        return root;
    }

    // Tiles of the three points at zoom levels 0 to 3, written by GDAL's MVT driver.
    QString gdalTileset()
    {
        const QString source = path(QStringLiteral("source.geojson"));
        EXPECT_TRUE(writeTextFile(source, pointsGeoJson()));
        const QString root = path(QStringLiteral("tiles"));
        EXPECT_TRUE(translateVector(source, root,
                                    strings({"-f", "MVT", "-dsco", "MINZOOM=0", "-dsco", "MAXZOOM=3", "-dsco",
                                             "TILE_EXTENSION=mvt", "-dsco", "COMPRESS=NO"})));
        return root;
    }
};

TEST_F(GisLayerMVTTest, TilesetRootsResolveToTheirPreferredZoomFolder)
{
    const struct {
        const char* label;
        const char* metadata;
        QStringList folders;
        const char* resolved; // relative to the root; null: not a tile set root
    } cases[] = {
        {"maxzoom beyond the folders", R"({"maxzoom":14})", strings({"0", "1", "2", "10", "12"}), "12"},
        {"maxzoom as a string", R"({"maxzoom":"9"})", strings({"3", "9", "10"}), "9"},
        {"05 and 5, maxzoom 5", R"({"maxzoom":5})", strings({"05", "5", "4"}), "5"},
        {"05 is level 5 but not named 5", R"({"maxzoom":5})", strings({"05", "4"}), "05"},
        {"fractional maxzoom", R"({"maxzoom":2.5})", strings({"2", "3"}), "3"},
        {"maxzoom not a number", R"({"maxzoom":"x9"})", strings({"9", "3"}), "9"},
        {"maxzoom missing", R"({"minzoom":0})", strings({"0", "7"}), "7"},
        {"malformed metadata", "{not json", strings({"1", "2"}), "2"},
        {"metadata an array", "[1]", strings({"1", "30"}), "30"},
        {"no valid zoom folder", R"({"maxzoom":3})", strings({"31", "-1", "abc", "+3x"}), nullptr},
        {"no metadata", nullptr, strings({"0", "1"}), nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString root = tileset(QStringLiteral("set%1").arg(n++), c.metadata, c.folders);
        EXPECT_EQ(GisLayerMVT::isMvtTilesetRoot(root), c.resolved != nullptr);
        EXPECT_EQ(GisLayerMVT::isMvtPath(root), c.resolved != nullptr);
        const QString expected = c.resolved != nullptr ? QDir(root).filePath(QString::fromUtf8(c.resolved)) : root;
        EXPECT_EQ(GisLayerMVT::resolveDatasetPath(root), QDir::cleanPath(expected));
        EXPECT_EQ(GisLayerMVT::resolveDatasetPath(root + QStringLiteral("/")), QDir::cleanPath(expected));
    }
}

TEST_F(GisLayerMVTTest, OversizeMetadataCountsAsNoMaxzoom)
{
    QByteArray metadata = R"({"maxzoom":1,"json":")";
    metadata.append(QByteArray(9 * 1024 * 1024, ' '));
    metadata.append("\"}");
    const QString root = tileset(QStringLiteral("big"), "{}", strings({"1", "2"}));
    ASSERT_TRUE(writeTextFile(QDir(root).filePath(QStringLiteral("metadata.json")), metadata));
    EXPECT_EQ(GisLayerMVT::resolveDatasetPath(root), QDir(root).filePath(QStringLiteral("2")));
}

TEST_F(GisLayerMVTTest, ZoomFoldersNeedMetadataBesideThem)
{
    const QString without = tileset(QStringLiteral("plain"), nullptr, strings({"7"}));
    const QString zoomWithout = QDir(without).filePath(QStringLiteral("7"));
    EXPECT_FALSE(GisLayerMVT::isMvtZoomDirectory(zoomWithout));
    EXPECT_FALSE(GisLayerMVT::isMvtPath(zoomWithout));
    EXPECT_EQ(GisLayerMVT(zoomWithout).name(), QStringLiteral("7"));

    const QString with = tileset(QStringLiteral("city"), "{}", strings({"7", "31"}));
    const QString zoom = QDir(with).filePath(QStringLiteral("7"));
    EXPECT_TRUE(GisLayerMVT::isMvtZoomDirectory(zoom));
    EXPECT_TRUE(GisLayerMVT::isMvtZoomDirectory(zoom + QStringLiteral("/")));
    EXPECT_FALSE(GisLayerMVT::isMvtZoomDirectory(QDir(with).filePath(QStringLiteral("31"))));
    EXPECT_TRUE(GisLayerMVT::isMvtPath(zoom));
    // The tile set names the layer; the zoom folder is what GDAL opens.
    const GisLayerMVT layer(zoom);
    EXPECT_EQ(layer.name(), QStringLiteral("city"));
    EXPECT_EQ(layer.path(), zoom);
    EXPECT_EQ(GisLayerMVT(with).name(), QStringLiteral("city"));
    EXPECT_EQ(GisLayerMVT(with).path(), zoom);
}

TEST_F(GisLayerMVTTest, TileFilesAreKnownByTheirSuffix)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tiles"))));
    const struct {
        const char* fileName;
        bool isTile;
        const char* layerName;
    } cases[] = {
        {"tiles/3.MVT", true, "3"},
        {"tiles/3.mvt.gz", true, "3.mvt"},
        {"tiles/a.b.mvt.gz", false, "a.b.mvt"},
        {"tiles/a.gz", false, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const QString file = path(QString::fromUtf8(c.fileName));
        EXPECT_FALSE(GisLayerMVT::isMvtPath(file)); // not there yet
        ASSERT_TRUE(writeTextFile(file, "tile"));
        EXPECT_EQ(GisLayerMVT::isMvtPath(file), c.isTile);
        EXPECT_EQ(GisLayerMVT::resolveDatasetPath(file), file);
        EXPECT_EQ(GisLayerMVT(file).name(), QString::fromUtf8(c.layerName));
    }
}

TEST_F(GisLayerMVTTest, GdalTilesetsOpenAtTheirMaxzoom)
{
    const QString root = gdalTileset();
    ASSERT_TRUE(GisLayerMVT::isMvtTilesetRoot(root));
    const QString zoom = QDir(root).filePath(QStringLiteral("3"));
    EXPECT_EQ(GisLayerMVT::resolveDatasetPath(root), zoom);

    GisLayerMVT layer(root);
    EXPECT_EQ(layer.name(), QStringLiteral("tiles"));
    ASSERT_NE(layer.coordinateSystem(), nullptr);
    EXPECT_EQ(layer.coordinateSystem()->epsgCode(), 4326);
    ASSERT_EQ(errorOf([&] { layer.open(); }), QStringLiteral("<no error>"));
    EXPECT_EQ(layer.providerFeatureCount(), 3);
    EXPECT_FALSE(layer.extent().isEmpty());

    for (const QString& listed : {root, zoom}) {
        SCOPED_TRACE(listed.toStdString());
        const auto layers = GisLayerMVT::sourceLayers(listed);
        ASSERT_EQ(layers.size(), 1);
        EXPECT_EQ(layers[0].index, 0);
        EXPECT_EQ(layers[0].name, QStringLiteral("source"));
        EXPECT_EQ(GisLayerMVT::sourceLayerNames(listed), strings({"source"}));
    }

    QDirIterator tiles(zoom, {QStringLiteral("*.mvt")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(tiles.hasNext());
    const QString tile = tiles.next();
    EXPECT_TRUE(GisLayerMVT::isMvtPath(tile));
    EXPECT_EQ(GisLayerMVT::sourceLayerNames(tile), strings({"source"}));
    EXPECT_TRUE(GisLayerMVT::sourceLayers(path(QStringLiteral("missing"))).isEmpty());
}

TEST_F(GisLayerMVTTest, EditsCannotBeCommitted)
{
    GisLayerMVT layer(gdalTileset());
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));
    EXPECT_FALSE(layer.commitEdit());
    EXPECT_TRUE(layer.isEditing());
}

} // namespace
} // namespace Vantrel::Formats::Tests
