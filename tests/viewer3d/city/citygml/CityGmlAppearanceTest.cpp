#include "../CityJsonFixtures.h"
#include "CityGmlTreeFixtures.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3D::citygml_detail;
using namespace Vantrel3DTest;

namespace {

QByteArray appearance(const QByteArray& children)
{
    return "<app:appearanceMember><app:Appearance>" + children + "</app:Appearance></app:appearanceMember>";
}

QByteArray dataMember(const QByteArray& data)
{
    return "<app:surfaceDataMember>" + data + "</app:surfaceDataMember>";
}

QByteArray texture(const QByteArray& children)
{
    return dataMember("<app:ParameterizedTexture>" + children + "</app:ParameterizedTexture>");
}

QByteArray material(const QByteArray& children, const QByteArray& id = {})
{
    const QByteArray attribute = id.isEmpty() ? QByteArray() : " gml:id=\"" + id + "\"";
    return dataMember("<app:X3DMaterial" + attribute + ">" + children + "</app:X3DMaterial>");
}

const QByteArray kImage = "<app:imageURI> tex/roof.png </app:imageURI>";
const QByteArray kWrap = "<app:wrapMode>wrap</app:wrapMode>";

QByteArray coordinates(const QByteArray& ring, const QByteArray& values)
{
    return "<app:textureCoordinates ring=\"" + ring + "\">" + values + "</app:textureCoordinates>";
}

QByteArray target(const QByteArray& uri, const QByteArray& lists)
{
    return "<app:target uri=\"" + uri + "\"><app:TexCoordList>" + lists + "</app:TexCoordList></app:target>";
}

const QByteArray kTarget = target("#p1", coordinates("#r1", "0 0 1 0 1 1 0 0"));

// Reads every appearance property under the root into one document.
struct Read {
    CityGmlDocument document;
    std::string error = "no exception";
};

Read readAppearances(const QByteArray& body, CityGmlDocument document = {})
{
    Read read {std::move(document)};
    read.error = thrownBy([&] {
        ParsedTree tree = parseTree(cityModel(body));
        for (const Node& child : tree.root.children)
            tree.reader->readAppearance(child, read.document, QStringLiteral("b1"));
    }).message;
    return read;
}

struct AppearanceRow {
    const char* name;
    QByteArray body;
    const char* message;
};

void PrintTo(const AppearanceRow& row, std::ostream* out)
{
    *out << row.name;
}

class CityGmlTextureRow : public ::testing::TestWithParam<AppearanceRow> {};

TEST_P(CityGmlTextureRow, ReadsOrRefuses)
{
    EXPECT_EQ(readAppearances(GetParam().body).error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Textures, CityGmlTextureRow,
    ::testing::Values(AppearanceRow {"plain", appearance(texture(kImage + kWrap + kTarget)), "no exception"},
        AppearanceRow {"remoteImage", appearance(texture("<app:imageURI>http://x/a.png</app:imageURI>" + kWrap + kTarget)),
            "CityGML texture requires local image, explicit wrap mode and targets"},
        AppearanceRow {"networkImage", appearance(texture("<app:imageURI>//server/a.png</app:imageURI>" + kWrap + kTarget)),
            "CityGML texture requires local image, explicit wrap mode and targets"},
        AppearanceRow {"uncImage", appearance(texture("<app:imageURI>\\\\server\\a.png</app:imageURI>" + kWrap + kTarget)),
            "CityGML texture requires local image, explicit wrap mode and targets"},
        AppearanceRow {"noWrapMode", appearance(texture(kImage + kTarget)),
            "CityGML texture requires local image, explicit wrap mode and targets"},
        AppearanceRow {"noTarget", appearance(texture(kImage + kWrap)),
            "CityGML texture requires local image, explicit wrap mode and targets"},
        AppearanceRow {"tiff", appearance(texture("<app:imageURI>a.tif</app:imageURI>" + kWrap + kTarget)),
            "CityGML texture requires matching PNG/JPEG image"},
        AppearanceRow {"noSuffix", appearance(texture("<app:imageURI>dir.v2/a</app:imageURI>" + kWrap + kTarget)),
            "CityGML texture requires matching PNG/JPEG image"},
        AppearanceRow {"pngAsJpeg", appearance(texture(kImage + "<app:mimeType>image/jpeg</app:mimeType>" + kWrap + kTarget)),
            "CityGML texture requires matching PNG/JPEG image"},
        AppearanceRow {"frontFalse", appearance(texture(kImage + kWrap + "<app:isFront>false</app:isFront>" + kTarget)),
            "Back-face CityGML textures unsupported"},
        AppearanceRow {"frontZero", appearance(texture(kImage + kWrap + "<app:isFront>0</app:isFront>" + kTarget)),
            "Back-face CityGML textures unsupported"},
        AppearanceRow {"frontOne", appearance(texture(kImage + kWrap + "<app:isFront>1</app:isFront>" + kTarget)), "no exception"},
        AppearanceRow {"wrapBorder", appearance(texture(kImage + "<app:wrapMode>border</app:wrapMode>" + kTarget)),
            "Unsupported CityGML texture wrap mode"},
        AppearanceRow {"wrapNone", appearance(texture(kImage + "<app:wrapMode>none</app:wrapMode>" + kTarget)),
            "Unsupported CityGML texture wrap mode"},
        AppearanceRow {"borderThree", appearance(texture(kImage + kWrap + "<app:borderColor>1 0 0</app:borderColor>" + kTarget)),
            "CityGML borderColor requires RGBA"},
        AppearanceRow {"borderAbove", appearance(texture(kImage + kWrap + "<app:borderColor>1.5 0 0 1</app:borderColor>" + kTarget)),
            "CityGML borderColor outside [0,1]"},
        AppearanceRow {"badTextureType", appearance(texture(kImage + kWrap + "<app:textureType>rough</app:textureType>" + kTarget)),
            "Invalid CityGML textureType"},
        AppearanceRow {"twoImages", appearance(texture(kImage + kImage + kWrap + kTarget)),
            "Invalid or duplicate CityGML texture property"},
        AppearanceRow {"gmlName", appearance(texture(kImage + kWrap + "<gml:name>t</gml:name>" + kTarget)),
            "Unsupported CityGML texture property"},
        AppearanceRow {"unknownProperty", appearance(texture(kImage + kWrap + "<app:prefersNight>1</app:prefersNight>" + kTarget)),
            "Unsupported CityGML texture property"},
        AppearanceRow {"sevenNumbers", appearance(texture(kImage + kWrap + target("#p1", coordinates("#r1", "0 0 1 0 1 1 0")))),
            "Invalid CityGML UV count"},
        AppearanceRow {"openRing", appearance(texture(kImage + kWrap + target("#p1", coordinates("#r1", "0 0 1 0 1 1 0 1")))),
            "CityGML UV ring must close"},
        AppearanceRow {"hugeUv", appearance(texture(kImage + kWrap + target("#p1", coordinates("#r1", "0 0 1 0 1e5 1 0 0")))),
            "Invalid CityGML UV"},
        AppearanceRow {"duplicateRing",
            appearance(texture(kImage + kWrap
                + target("#p1", coordinates("#r1", "0 0 1 0 1 1 0 0") + coordinates("#r1", "0 0 1 0 1 1 0 0")))),
            "Invalid or duplicate CityGML texture ring"},
        AppearanceRow {"remoteTarget", appearance(texture(kImage + kWrap + target("p1", coordinates("#r1", "0 0 1 0 1 1 0 0")))),
            "CityGML texture requires local target and TexCoordList"},
        AppearanceRow {"noRings", appearance(texture(kImage + kWrap + target("#p1", ""))), "Missing CityGML ring UVs"}),
    [](const ::testing::TestParamInfo<AppearanceRow>& info) { return std::string(info.param.name); });

TEST(CityGmlTextures, RecordOfATexture)
{
    const Read read = readAppearances(appearance("<app:theme> rgb </app:theme>"
        + texture("<app:imageURI>Tex/Roof.JPEG</app:imageURI><app:wrapMode>clamp</app:wrapMode>"
                  "<app:textureType>specific</app:textureType><app:borderColor>0 0.5 1 1</app:borderColor>"
            + target("#p1", coordinates("#r1", " 0 0  1 0\n1 1 0 0 ") + coordinates("#r2", "0 0 2 0 2 2 0 2 0 0")))));
    ASSERT_EQ(read.error, "no exception");
    ASSERT_EQ(read.document.textures.size(), 1u);
    const CityGmlTexture& t = read.document.textures.front();
    EXPECT_EQ(t.theme, "rgb");
    EXPECT_EQ(t.owner, "b1");
    EXPECT_EQ(t.image, "Tex/Roof.JPEG");
    EXPECT_EQ(t.type, "JPG");
    EXPECT_EQ(t.wrapMode, "clamp");
    EXPECT_EQ(t.textureType, "specific");
    EXPECT_EQ(t.borderColor, (QJsonArray {0, 0.5, 1, 1}));
    ASSERT_EQ(t.targets.size(), 1u);
    EXPECT_EQ(t.targets[0].surface, "p1");
    EXPECT_EQ(t.targets[0].ringUvs.value("r1"), (QJsonArray {QJsonArray {0, 0}, QJsonArray {1, 0}, QJsonArray {1, 1}}));
    EXPECT_EQ(t.targets[0].ringUvs.value("r2").size(), 4);
}

TEST(CityGmlTextures, TextureCountBudget)
{
    CityGmlDocument document;
    document.textures.resize(256);
    const Read read = readAppearances(appearance(texture(kImage + kWrap + kTarget)), document);
    EXPECT_EQ(read.error, "CityGML texture count budget exceeded");
    document.textures.resize(255);
    EXPECT_EQ(readAppearances(appearance(texture(kImage + kWrap + kTarget)), document).document.textures.size(), 256u);
}

class CityGmlMaterialRow : public ::testing::TestWithParam<AppearanceRow> {};

TEST_P(CityGmlMaterialRow, ReadsOrRefuses)
{
    EXPECT_EQ(readAppearances(GetParam().body).error, GetParam().message);
}

const QByteArray kMaterialTarget = "<app:target>#p1</app:target>";

INSTANTIATE_TEST_SUITE_P(Materials, CityGmlMaterialRow,
    ::testing::Values(AppearanceRow {"onlyTarget", appearance(material(kMaterialTarget)), "no exception"},
        AppearanceRow {"twoComponents", appearance(material("<app:diffuseColor>1 0</app:diffuseColor>" + kMaterialTarget)),
            "Invalid CityGML material component count"},
        AppearanceRow {"componentAbove", appearance(material("<app:diffuseColor>1.5 0 0</app:diffuseColor>" + kMaterialTarget)),
            "CityGML material component outside [0,1]"},
        AppearanceRow {"componentText", appearance(material("<app:shininess>shiny</app:shininess>" + kMaterialTarget)),
            "CityGML material component outside [0,1]"},
        AppearanceRow {"frontFalse", appearance(material("<app:isFront>false</app:isFront>" + kMaterialTarget)),
            "Back-face CityGML materials are unsupported"},
        AppearanceRow {"smoothTrue", appearance(material("<app:isSmooth>true</app:isSmooth>" + kMaterialTarget)),
            "Smooth CityGML materials are unsupported"},
        AppearanceRow {"twoShininess",
            appearance(material("<app:shininess>0.1</app:shininess><app:shininess>0.1</app:shininess>" + kMaterialTarget)),
            "Duplicate CityGML material property"},
        AppearanceRow {"targetWithoutHash", appearance(material("<app:target>p1</app:target>")),
            "CityGML material requires local Polygon targets"},
        AppearanceRow {"hashAlone", appearance(material("<app:target>#</app:target>")),
            "CityGML material requires local Polygon targets"},
        AppearanceRow {"secondHash", appearance(material("<app:target>#a#b</app:target>")),
            "CityGML material requires local Polygon targets"},
        AppearanceRow {"noTargets", appearance(material("<app:transparency>0.5</app:transparency>")),
            "CityGML material requires targets"},
        AppearanceRow {"gmlNameInMaterial", appearance(material("<gml:name>m</gml:name>" + kMaterialTarget)),
            "Unsupported CityGML material property"},
        AppearanceRow {"gmlNameInAppearance", appearance("<gml:name>a</gml:name>" + material(kMaterialTarget)),
            "Only inline CityGML materials/parameterized textures supported"},
        AppearanceRow {"otherSurfaceData",
            appearance(dataMember("<app:GeoreferencedTexture><app:imageURI>a.png</app:imageURI></app:GeoreferencedTexture>")),
            "Only inline CityGML materials/parameterized textures supported"},
        AppearanceRow {"emptyDataMember", appearance("<app:surfaceDataMember/>"),
            "Only inline CityGML materials/parameterized textures supported"},
        AppearanceRow {"twoThemes", appearance("<app:theme>a</app:theme><app:theme>b</app:theme>" + material(kMaterialTarget)),
            "Invalid CityGML appearance theme"},
        AppearanceRow {"blankTheme", appearance("<app:theme> </app:theme>" + material(kMaterialTarget)),
            "Invalid CityGML appearance theme"},
        AppearanceRow {"noAppearance", "<app:appearanceMember/>", "CityGML appearance requires one inline Appearance"},
        AppearanceRow {"twoAppearances", "<app:appearanceMember><app:Appearance/><app:Appearance/></app:appearanceMember>",
            "CityGML appearance requires one inline Appearance"}),
    [](const ::testing::TestParamInfo<AppearanceRow>& info) { return std::string(info.param.name); });

TEST(CityGmlMaterials, RecordsThemeNamesAndValues)
{
    const Read read = readAppearances(appearance(material("<app:target>#p1</app:target>")
        + material("<app:diffuseColor>1 0 0</app:diffuseColor><app:transparency>0.5</app:transparency>"
                   "<app:isFront>1</app:isFront><app:isSmooth>0</app:isSmooth>"
                   "<app:target>#p2</app:target><app:target>#p2</app:target>",
            "red")
        + "<app:theme>late</app:theme>")
        + appearance(material(kMaterialTarget)));
    ASSERT_EQ(read.error, "no exception");
    ASSERT_EQ(read.document.materials.size(), 3u);
    const CityGmlMaterial& first = read.document.materials[0];
    EXPECT_EQ(first.theme, "late");
    EXPECT_EQ(first.owner, "b1");
    EXPECT_EQ(first.targets, QStringList {"p1"});
    EXPECT_EQ(first.properties,
        (QJsonObject {{"name", "CityGML material 0"}, {"diffuseColor", QJsonArray {0.8, 0.8, 0.8}}}));
    const CityGmlMaterial& second = read.document.materials[1];
    EXPECT_EQ(second.targets, (QStringList {"p2", "p2"}));
    EXPECT_EQ(second.properties,
        (QJsonObject {{"name", "red"}, {"diffuseColor", QJsonArray {1, 0, 0}}, {"transparency", 0.5},
            {"isSmooth", false}}));
    EXPECT_EQ(read.document.materials[2].theme, "default");
    EXPECT_EQ(read.document.materials[2].properties.value("name").toString(), "CityGML material 2");
}

TEST(CityGmlMaterials, Budgets)
{
    CityGmlDocument full;
    full.materials.resize(4096);
    EXPECT_EQ(readAppearances(appearance(material(kMaterialTarget)), full).error, "CityGML material budget exceeded");

    QByteArray targets;
    for (int i = 0; i < 100000; ++i)
        targets += kMaterialTarget;
    const Read fits = readAppearances(appearance(material(targets)));
    ASSERT_EQ(fits.error, "no exception");
    EXPECT_EQ(fits.document.materials.front().targets.size(), 100000);
    EXPECT_EQ(readAppearances(appearance(material(targets)) + appearance(material(kMaterialTarget))).error,
        "CityGML material requires local Polygon targets");
}

} // namespace
