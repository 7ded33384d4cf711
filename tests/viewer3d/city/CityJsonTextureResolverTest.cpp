#include "CityJsonAppearanceFixtures.h"

#include "viewer3d/city/CityJsonMaterialResolver.h"
#include "viewer3d/city/CityJsonRenderSlots.h"
#include "viewer3d/city/CityJsonTextureResolver.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

QJsonArray squareUvs()
{
    return QJsonArray{QJsonArray{0, 0}, QJsonArray{1, 0}, QJsonArray{1, 1}, QJsonArray{0, 0.25}};
}

QJsonObject texture(const QString& image, const QString& type = "PNG", const QString& wrap = QString())
{
    QJsonObject definition{{"type", type}, {"image", image}};
    if (!wrap.isEmpty())
        definition.insert("wrapMode", wrap);
    return definition;
}

// Squares 0 and 1 textured with texture `first` and `second`, square 2 untextured.
QJsonObject texturedGeometry(int first = 0, int second = 0)
{
    return multiSurface({{"texture", QJsonObject{{"t", QJsonObject{{"values",
                                                      QJsonArray{QJsonArray{QJsonValue(QJsonArray{first, 0, 1, 2, 3})},
                                                          QJsonArray{QJsonValue(QJsonArray{second, 0, 1, 2, 3})},
                                                          QJsonArray{QJsonValue(QJsonArray{QJsonValue()})}}}}}}}});
}

class CityJsonTextures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString sourcePath() const { return folder.filePath("model.city.json"); }

    QString save(const QString& name, const QImage& image, const char* format = "PNG") const
    {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }

    CityJsonDocument document(const QJsonArray& textures, const QJsonArray& geometries = {},
        const QJsonObject& extra = {}) const
    {
        QJsonObject appearance{{"textures", textures}, {"vertices-texture", squareUvs()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            appearance.insert(it.key(), it.value());
        return appearanceDocument(geometries.isEmpty() ? QJsonArray{QJsonValue(texturedGeometry())} : geometries, appearance);
    }

    std::string imageMessage(const QJsonObject& definition) const
    {
        try {
            CityJsonTextureResolver resolver(document(QJsonArray{QJsonValue(definition)}), sourcePath(), {}, "");
            resolver.image(0);
        } catch (const std::invalid_argument& error) {
            return error.what();
        }
        return "accepted";
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(CityJsonTextures, SurfaceUvsAreFlippedAndPathsResolved)
{
    save("a.png", patternImage(4, 2, 255));
    CityJsonTextureResolver resolver(document(QJsonArray{QJsonValue(texture("sub/../a.png"))}), sourcePath(), {}, "");
    const CityJsonSurfaceTexture result = resolver.resolve(squareSurface(0));
    EXPECT_EQ(result.textureIndex, 0);
    EXPECT_EQ(result.theme, "t");
    EXPECT_EQ(result.image, QDir::cleanPath(folder.filePath("a.png")));
    ASSERT_EQ(result.uvs.size(), 4u);
    EXPECT_EQ(result.uvs.at(0), (std::array<float, 2>{0.0f, 1.0f}));
    EXPECT_EQ(result.uvs.at(1), (std::array<float, 2>{1.0f, 1.0f}));
    EXPECT_EQ(result.uvs.at(5), (std::array<float, 2>{1.0f, 0.0f}));
    EXPECT_EQ(result.uvs.at(4), (std::array<float, 2>{0.0f, 0.75f})) << "v 0.25 becomes 0.75";
    const CityJsonSurfaceTexture untextured = resolver.resolve(squareSurface(2));
    EXPECT_EQ(untextured.textureIndex, -1);
    EXPECT_TRUE(untextured.uvs.empty());
    EXPECT_EQ(resolver.geometryCache.size(), 1u);
    const CityJsonTextureImage& image = resolver.image(0);
    EXPECT_EQ(image.wrap, 1) << "clamp by default";
    EXPECT_FALSE(image.hasAlpha);
    EXPECT_EQ(resolver.decodedBytes, 32u);
}

TEST_F(CityJsonTextures, OneFileTwoWrapModesSharesAtlasRows)
{
    save("a.png", patternImage(40, 3, 128));
    save("b.jpg", patternImage(8, 5, 255), "JPG");
    const QJsonArray textures{texture("a.png", "PNG", "wrap"), texture("a.png", "PNG", "mirror"),
        texture("b.jpg", "JPG")};
    CityJsonTextureResolver resolver(document(textures, {texturedGeometry(0, 1)}), sourcePath(), {}, "");
    CityJsonMaterialResolver materials(document(textures, {texturedGeometry(0, 1)}), "", {});
    ModelMaterials model = newCityModelMaterials();
    CityJsonRenderSlots renderSlots;
    std::uint32_t slotOf[2];
    for (int k = 0; k < 2; ++k) {
        const CityJsonSurfaceTexture surfaceTexture = resolver.resolve(squareSurface(k));
        slotOf[k] = renderSlots.slot(materials.resolve(squareSurface(k)), surfaceTexture, 1.0f, resolver, model);
    }
    const CityJsonTextureImage& wrapped = resolver.image(0);
    const CityJsonTextureImage& mirrored = resolver.image(1);
    EXPECT_EQ(wrapped.atlasRow, mirrored.atlasRow);
    EXPECT_EQ(wrapped.wrap, 0);
    EXPECT_EQ(mirrored.wrap, 2);
    EXPECT_TRUE(mirrored.hasAlpha);
    EXPECT_EQ(resolver.files.size(), 1u);
    EXPECT_EQ(resolver.atlasRows, 3);
    EXPECT_EQ(resolver.atlasWidth, 40);
    const CityJsonTextureImage& jpeg = resolver.image(2);
    EXPECT_EQ(jpeg.atlasRow, 3);
    EXPECT_EQ(resolver.atlasRows, 8);
    ASSERT_EQ(model.instances.size(), 3u);
    EXPECT_EQ(model.instances[slotOf[0]].textures[0].samplerCode, 0.0f);
    EXPECT_EQ(model.instances[slotOf[1]].textures[0].samplerCode, 10.0f);
    EXPECT_EQ(model.instances[slotOf[1]].flags, float(16 | 2624));
    EXPECT_EQ(model.instances[slotOf[1]].textures[0].w, 40.0f);
    EXPECT_EQ(model.instances[slotOf[1]].textures[0].h, 3.0f);
}

TEST_F(CityJsonTextures, ImageRefusals)
{
    save("a.png", patternImage(2, 2, 255));
    save("jpeg-inside.png", patternImage(4, 4, 255), "JPG");
    save("wide.png", patternImage(4097, 1, 255));
    QFile text(folder.filePath("text.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image at all");
    text.close();
    QFile empty(folder.filePath("empty.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile large(folder.filePath("large.png"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(16777217));
    large.close();
    QFile truncated(folder.filePath("truncated.png"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        patternImage(64, 64, 255).save(&buffer, "PNG");
        truncated.write(png.left(png.size() / 2));
    }
    truncated.close();
    ASSERT_EQ(::mkfifo(folder.filePath("pipe.png").toLocal8Bit().constData(), 0600), 0);

    const char* local = "Only local CityJSON image files are supported";
    const char* uri = "Unsupported CityJSON image URI";
    const char* missing = "Missing or oversized CityJSON texture file";
    const char* mismatch = "CityJSON image content/type mismatch";
    const struct {
        QJsonObject definition;
        const char* message;
    } rows[] = {
        {texture("a.png"), "accepted"},
        {texture(folder.filePath("a.png")), "accepted"},
        {texture("http://example.org/a.png"), local},
        {texture("file:///tmp/a.png"), local},
        {texture("//server/share/a.png"), local},
        {texture("\\\\server\\share\\a.png"), local},
        {texture(":/resource/a.png"), local},
        {texture(""), local},
        {texture("C:tex.png"), uri},
        {texture("textures/a:b.png"), uri},
        {texture("1:/a.png"), uri},
        {texture("C:/tex/a.png"), missing},
        {texture("a.png", "png"), "CityJSON texture must be PNG or JPG"},
        {texture("a.png", "JPEG"), "CityJSON texture must be PNG or JPG"},
        {QJsonObject{{"type", "PNG"}}, "Missing CityJSON texture image"},
        {QJsonObject{{"type", "PNG"}, {"image", 5}}, "Missing CityJSON texture image"},
        {texture("a.png", "PNG", "border"), "CityJSON texture wrap mode unsupported (use clamp, wrap or mirror)"},
        {texture("a.png", "PNG", "Wrap"), "CityJSON texture wrap mode unsupported (use clamp, wrap or mirror)"},
        {texture("missing.png"), missing},
        {texture("empty.png"), missing},
        {texture("large.png"), missing},
        {texture("pipe.png"), missing},
        {texture("/dev/zero"), missing},
        {texture("."), missing},
        {texture("jpeg-inside.png"), mismatch},
        {texture("a.png", "JPG"), mismatch},
        {texture("text.png"), mismatch},
        {texture("wide.png"), "CityJSON texture dimension budget exceeded"},
        {texture("truncated.png"), "Cannot decode CityJSON texture"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QJsonDocument(row.definition).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(imageMessage(row.definition), row.message);
    }
    try {
        CityJsonTextureResolver resolver(document(QJsonArray{5}), sourcePath(), {}, "");
        resolver.image(0);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid CityJSON texture definition");
    }
}

TEST_F(CityJsonTextures, DecodedAndCountBudgets)
{
    QImage big(2896, 2896, QImage::Format_RGBA8888);
    big.fill(Qt::red);
    save("fits.png", big);
    QImage huge(4096, 4096, QImage::Format_RGBA8888);
    huge.fill(Qt::blue);
    save("huge.png", huge);
    save("dot.png", patternImage(1, 1, 255));
    {
        CityJsonTextureResolver resolver(
            document(QJsonArray{texture("fits.png"), texture("dot.png")}), sourcePath(), {}, "");
        EXPECT_EQ(resolver.image(0).image.size(), QSize(2896, 2896));
        EXPECT_EQ(resolver.image(1).atlasRow, 2896) << "7168 bytes of budget are left for a 1 x 1 image";
    }
    EXPECT_EQ(imageMessage(texture("huge.png")), "CityJSON decoded texture budget exceeded");

    QJsonArray many;
    for (int i = 0; i < 257; ++i)
        many.append(texture("dot.png", "PNG", i % 2 ? "wrap" : "clamp"));
    CityJsonTextureResolver resolver(document(many), sourcePath(), {}, "");
    for (int i = 0; i < 256; ++i)
        resolver.image(i);
    EXPECT_EQ(resolver.atlasRows, 1) << "one decode, one atlas row";
    try {
        resolver.image(256);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "CityJSON texture count budget exceeded");
    }
}

TEST_F(CityJsonTextures, AtlasBudgets)
{
    save("tall1.png", patternImage(1, 4096, 255));
    save("tall2.png", patternImage(1, 4096, 255));
    save("dot.png", patternImage(1, 1, 255));
    const QJsonArray textures{texture("tall1.png"), texture("tall2.png"), texture("dot.png")};
    {
        CityJsonTextureResolver resolver(document(textures), sourcePath(), {}, "");
        resolver.image(0);
        resolver.image(1);
        EXPECT_EQ(resolver.atlasRows, 8192);
        try {
            resolver.image(2);
            ADD_FAILURE();
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "CityJSON texture atlas budget exceeded");
        }
        ModelMaterials model = newCityModelMaterials();
        try {
            resolver.writeAtlas(model);
            ADD_FAILURE();
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "CityJSON atlas metadata budget exceeded");
        }
        EXPECT_EQ(model.atlas.size(), QSize(32, 1)) << "unchanged on failure";
    }
}

TEST_F(CityJsonTextures, SurfaceValueRefusals)
{
    save("a.png", patternImage(2, 2, 255));
    save("b.png", patternImage(3, 3, 255));
    const QJsonArray textures{texture("a.png"), texture("b.png")};
    const auto withValues = [](const QJsonValue& values, const QJsonArray& boundaries = threeSquareBoundaries()) {
        return QJsonObject{{"type", "MultiSurface"}, {"lod", "2"}, {"boundaries", boundaries},
            {"texture", QJsonObject{{"t", QJsonObject{{"values", values}}}}}};
    };
    const QJsonArray ring{0, 0, 1, 2, 3};
    const QJsonArray threeRings{QJsonArray{QJsonValue(ring)}, QJsonArray{QJsonValue(ring)}, QJsonArray{QJsonValue(ring)}};
    // One surface with an exterior and an inner ring.
    const QJsonArray holed{QJsonValue(QJsonArray{QJsonArray{0, 1, 5, 4}, QJsonArray{2, 3, 7, 6}})};
    CityJsonSurface holedSurface = squareSurface(0);
    holedSurface.rings = {{0, 1, 5, 4}, {2, 3, 7, 6}};
    CityJsonSurface sharedVertex = holedSurface;
    sharedVertex.rings = {{0, 1, 5, 4}, {0, 3, 7, 6}};

    const struct {
        const char* name;
        QJsonObject geometry;
        QJsonObject appearanceExtra;
        QString theme;
        CityJsonSurface surface;
        const char* message;
    } rows[] = {
        {"themes not an object", multiSurface({{"texture", QJsonArray{}}}), {}, "", squareSurface(0),
            "Invalid CityJSON texture themes"},
        {"two themes", multiSurface({{"texture", QJsonObject{{"a", QJsonObject{}}, {"b", QJsonObject{}}}}}), {}, "",
            squareSurface(0), "Multiple CityJSON texture themes require default-theme-texture"},
        {"default names a missing theme", withValues(threeRings), {{"default-theme-texture", "winter"}}, "",
            squareSurface(0), "Missing CityJSON texture theme"},
        {"selected theme missing", withValues(threeRings), {}, "winter", squareSurface(0),
            "Missing CityJSON texture theme"},
        {"values not an array", withValues(5), {}, "", squareSurface(0), "Invalid CityJSON texture nesting"},
        {"ring entry not an array", withValues(QJsonArray{QJsonArray{5}, QJsonArray{QJsonValue(ring)}, QJsonArray{QJsonValue(ring)}}), {}, "",
            squareSurface(0),
            "Invalid CityJSON texture nesting"},
        {"values shape", withValues(QJsonArray{QJsonArray{QJsonValue(ring)}, QJsonArray{QJsonValue(ring)}}), {}, "", squareSurface(0),
            "CityJSON texture values shape mismatch"},
        {"ring count", withValues(QJsonArray{QJsonArray{QJsonValue(QJsonArray{0, 0, 1, 2})}, QJsonArray{QJsonValue(ring)}, QJsonArray{QJsonValue(ring)}}),
            {}, "", squareSurface(0), "CityJSON texture ring UV count mismatch"},
        {"texture index 2", withValues(QJsonArray{QJsonArray{QJsonValue(QJsonArray{2, 0, 1, 2, 3})}, QJsonArray{QJsonValue(ring)},
                                QJsonArray{QJsonValue(ring)}}),
            {}, "", squareSurface(0), "CityJSON texture/UV index outside array"},
        {"uv index 4", withValues(QJsonArray{QJsonArray{QJsonValue(QJsonArray{0, 0, 1, 2, 4})}, QJsonArray{QJsonValue(ring)},
                           QJsonArray{QJsonValue(ring)}}),
            {}, "", squareSurface(0), "CityJSON texture/UV index outside array"},
        {"different textures",
            withValues(QJsonArray{QJsonValue(QJsonArray{QJsonArray{0, 0, 1, 2, 3}, QJsonArray{1, 0, 1, 2, 3}})}, holed), {}, "",
            holedSurface, "Different textures within one CityJSON surface are unsupported"},
        {"partly textured", withValues(QJsonArray{QJsonValue(QJsonArray{QJsonArray{0, 0, 1, 2, 3}, QJsonArray{QJsonValue()}})},
                                holed),
            {}, "", holedSurface, "Partly textured CityJSON surface rings are unsupported"},
        {"conflicting uvs",
            withValues(QJsonArray{QJsonValue(QJsonArray{QJsonArray{0, 0, 1, 2, 3}, QJsonArray{0, 1, 1, 2, 3}})}, holed), {}, "",
            sharedVertex, "Conflicting UVs on one CityJSON surface vertex"},
        {"equal uvs accepted",
            withValues(QJsonArray{QJsonValue(QJsonArray{QJsonArray{0, 0, 1, 2, 3}, QJsonArray{0, 0, 1, 2, 3}})}, holed), {}, "",
            sharedVertex, "accepted"},
        {"bad uv pair", withValues(threeRings), {{"vertices-texture", QJsonArray{QJsonArray{0, 0, 0}, 1, 2, 3}}}, "",
            squareSurface(0), "Invalid CityJSON UV coordinate"},
        {"uv beyond 10000",
            withValues(threeRings),
            {{"vertices-texture",
                QJsonArray{QJsonArray{0, 10000.5}, QJsonArray{1, 0}, QJsonArray{1, 1}, QJsonArray{0, 1}}}},
            "", squareSurface(0), "CityJSON UV outside supported range"},
        {"uv text", withValues(threeRings),
            {{"vertices-texture", QJsonArray{QJsonArray{0, "1"}, QJsonArray{1, 0}, QJsonArray{1, 1}, QJsonArray{0, 1}}}},
            "", squareSurface(0), "CityJSON UV outside supported range"},
        {"uv 10000 accepted", withValues(threeRings),
            {{"vertices-texture",
                QJsonArray{QJsonArray{-10000, 10000}, QJsonArray{1, 0}, QJsonArray{1, 1}, QJsonArray{0, 1}}}},
            "", squareSurface(0), "accepted"},
        {"textures not an array", texturedGeometry(), {{"textures", QJsonObject{}}}, "", squareSurface(0),
            "Invalid CityJSON textures array"},
        {"uvs not an array", texturedGeometry(), {{"vertices-texture", 3}}, "", squareSurface(0),
            "Invalid CityJSON UV array"},
        {"default theme not a string", texturedGeometry(), {{"default-theme-texture", QJsonArray{}}}, "",
            squareSurface(0), "Invalid CityJSON texture theme"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string message = "accepted";
        try {
            CityJsonTextureResolver resolver(
                document(textures, QJsonArray{QJsonValue(row.geometry)}, row.appearanceExtra), sourcePath(), {}, row.theme);
            resolver.resolve(row.surface);
        } catch (const std::invalid_argument& error) {
            message = error.what();
        }
        EXPECT_EQ(message, row.message);
    }
}

TEST_F(CityJsonTextures, WriteAtlasStoresImagesAndMaterialTexels)
{
    const QImage opaque = patternImage(3, 2, 255);
    const QImage translucent = patternImage(5, 4, 100);
    save("opaque.png", opaque);
    save("translucent.png", translucent);
    const QJsonArray textures{texture("opaque.png"), texture("translucent.png", "PNG", "mirror")};
    const CityJsonDocument city = document(textures, {texturedGeometry(0, 1)});
    CityJsonTextureResolver resolver(city, sourcePath(), {}, "");
    CityJsonMaterialResolver materials(city, "", {});
    ModelMaterials model = newCityModelMaterials();
    CityJsonRenderSlots renderSlots;
    for (int k = 0; k < 3; ++k) {
        const CityJsonSurfaceTexture surfaceTexture = resolver.resolve(squareSurface(k));
        renderSlots.slot(materials.resolve(squareSurface(k)), surfaceTexture, k == 1 ? 0.5f : 1.0f, resolver, model);
    }
    ASSERT_EQ(model.instances.size(), 3u);
    resolver.writeAtlas(model);
    const QImage& atlas = model.atlas;
    ASSERT_EQ(atlas.format(), QImage::Format_RGBA8888);
    ASSERT_EQ(atlas.width(), 32);
    ASSERT_EQ(atlas.height(), 6 + 3) << "6 image rows, 90 texels in 3 rows of 32";
    for (const auto& [image, row] : {std::pair{opaque, 0}, std::pair{translucent, 2}}) {
        for (int y = 0; y < image.height(); ++y)
            EXPECT_EQ(std::memcmp(atlas.constScanLine(row + y), image.constScanLine(y), 4 * image.width()), 0) << y;
        EXPECT_EQ(atlas.constScanLine(row)[4 * image.width() + 3], 0) << "transparent beside the image";
    }
    for (std::size_t i = 0; i < model.instances.size(); ++i) {
        const ModelMaterialInstance& record = model.instances[i];
        EXPECT_EQ(record.metadataTexel[0], float((30 * i) % 32));
        EXPECT_EQ(record.metadataTexel[1], float(6 + (30 * i) / 32));
        float values[46];
        std::memcpy(values, &record, sizeof(values));
        for (int k = 0; k < 30; ++k) {
            const std::size_t texel = 30 * i + k;
            const uchar* pixel = atlas.constScanLine(int(6 + texel / 32)) + 4 * (texel % 32);
            const std::uint32_t bits = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16) | (std::uint32_t(pixel[3]) << 24);
            float decoded = 0.0f;
            std::memcpy(&decoded, &bits, 4);
            EXPECT_EQ(decoded, values[12 + k]) << "record " << i << " float " << 12 + k;
        }
    }
    EXPECT_EQ(model.instances[2].textures[0].y, 2.0f);
    EXPECT_EQ(model.instances[2].baseColorFactor[3], 0.5f);
    EXPECT_EQ(model.instances[2].flags, float(528 | 2624));
    EXPECT_EQ(model.instances[2].textures[0].samplerCode, 10.0f);
}

TEST_F(CityJsonTextures, TextureAlphaAtWrapModes)
{
    QImage ramp(4, 1, QImage::Format_RGBA8888);
    const uchar alphas[4] = {0, 85, 170, 255};
    for (int x = 0; x < 4; ++x) {
        uchar* pixel = ramp.scanLine(0) + 4 * x;
        pixel[0] = pixel[1] = pixel[2] = 200;
        pixel[3] = alphas[x];
    }
    save("ramp.png", ramp);
    QImage solid(2, 2, QImage::Format_RGBA8888);
    solid.fill(QColor(10, 20, 30, 255));
    save("solid.png", solid);
    const QJsonArray textures{texture("ramp.png", "PNG", "wrap"), texture("ramp.png", "PNG", "clamp"),
        texture("ramp.png", "PNG", "mirror"), texture("solid.png")};
    CityJsonTextureResolver resolver(document(textures), sourcePath(), {}, "");
    ModelMaterials model = newCityModelMaterials();
    CityJsonRenderSlots renderSlots;
    std::uint32_t slotOf[4];
    for (int t = 0; t < 4; ++t) {
        CityJsonSurfaceTexture surfaceTexture;
        surfaceTexture.textureIndex = t;
        slotOf[t] = renderSlots.slot({}, surfaceTexture, 1.0f, resolver, model);
    }
    CityJsonMaterialResolver materials(document(textures), "", {});
    resolver.writeAtlas(model);

    const double third = 85.0 / 255.0;
    const struct {
        const char* name;
        std::uint32_t slot;
        float u;
        double expected;
    } rows[] = {
        {"slot 0", 0, 0.3f, 1.0},
        {"opaque texture", slotOf[3], 0.3f, 1.0},
        {"transparent texel", slotOf[1], 0.125f, 0.0},
        {"texel centre", slotOf[1], 0.375f, third},
        // u = -0.25: x = -1.5, texels -2 and -1 with weights 1/2.
        {"repeat -0.25", slotOf[0], -0.25f, (170.0 + 255.0) / 2.0 / 255.0},
        {"clamp -0.25", slotOf[1], -0.25f, 0.0},
        {"mirror -0.25", slotOf[2], -0.25f, (85.0 + 0.0) / 2.0 / 255.0},
        // u = 1.25: x = 4.5, texels 4 and 5.
        {"repeat 1.25", slotOf[0], 1.25f, (0.0 + 85.0) / 2.0 / 255.0},
        {"clamp 1.25", slotOf[1], 1.25f, 1.0},
        {"mirror 1.25", slotOf[2], 1.25f, (255.0 + 170.0) / 2.0 / 255.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(textureAlphaAt(model, row.slot, row.u, 0.5f), row.expected, 1e-6);
    }
    EXPECT_THROW(textureAlphaAt(model, 99, 0.5f, 0.5f), std::out_of_range);
}

TEST_F(CityJsonTextures, CancelPassesThrough)
{
    save("a.png", patternImage(2, 2, 255));
    int calls = 0;
    CityJsonTextureResolver resolver(document(QJsonArray{QJsonValue(texture("a.png"))}), sourcePath(), [&] {
        if (++calls == 3)
            throw std::logic_error("stop");
    }, "");
    EXPECT_THROW(resolver.resolve(squareSurface(0)), std::logic_error);
}
