// A small corpus covering the whole profile, read completely, and the
// appearance owner and ring coverage rules on it.
#include "viewer3d/city/CityGmlFileReader.h"

#include "../CityJsonFixtures.h"
#include "CityGmlTreeFixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

QByteArray ring(const QByteArray& positions, const QByteArray& id = {})
{
    const QByteArray idAttribute = id.isEmpty() ? QByteArray() : " gml:id=\"" + id + "\"";
    return "<gml:LinearRing" + idAttribute + "><gml:posList>" + positions + "</gml:posList></gml:LinearRing>";
}

const QByteArray kFloor = "0 0 0 0 4 0 4 4 0 4 0 0 0 0 0";
const QByteArray kCeiling = "0 0 3 4 0 3 4 4 3 0 4 3 0 0 3";

// Building b1 with a part, a room (LoD 4), an installation with a
// MultiGeometry, and a relief with a TIN; appearances of b1, of the part
// and of the city model.
QByteArray corpus(const QByteArray& appearanceOfB1, const QByteArray& appearanceOfPart = {},
    const QByteArray& modelAppearance = {})
{
    const QByteArray building = R"(<core:cityObjectMember><bldg:Building gml:id="b1">)" + appearanceOfB1 + R"(
  <bldg:measuredHeight uom="m">3</bldg:measuredHeight>
  <bldg:lod2Solid><gml:Solid gml:id="s1"><gml:exterior><gml:CompositeSurface>
    <gml:surfaceMember xlink:href="#ground"/><gml:surfaceMember xlink:href="#roof"/>
  </gml:CompositeSurface></gml:exterior></gml:Solid></bldg:lod2Solid>
  <bldg:boundedBy><bldg:GroundSurface gml:id="gs"><bldg:lod2MultiSurface><gml:MultiSurface><gml:surfaceMember>
    <gml:Polygon gml:id="ground"><gml:exterior>)" + ring(kFloor, "groundRing") + R"(</gml:exterior></gml:Polygon>
  </gml:surfaceMember></gml:MultiSurface></bldg:lod2MultiSurface></bldg:GroundSurface></bldg:boundedBy>
  <bldg:boundedBy><bldg:RoofSurface gml:id="rs"><bldg:lod2MultiSurface><gml:MultiSurface><gml:surfaceMember>
    <gml:Polygon gml:id="roof"><gml:exterior>)" + ring(kCeiling, "roofRing") + R"(</gml:exterior>
      <gml:interior>)" + ring("1 1 3 1 2 3 2 2 3 2 1 3 1 1 3", "roofHole") + R"(</gml:interior></gml:Polygon>
  </gml:surfaceMember></gml:MultiSurface></bldg:lod2MultiSurface></bldg:RoofSurface></bldg:boundedBy>
  <bldg:outerBuildingInstallation><bldg:BuildingInstallation gml:id="inst">
    <bldg:lod2Geometry><gml:MultiGeometry gml:id="mg"><gml:geometryMember>
      <gml:Polygon gml:id="instPoly"><gml:exterior>)" + ring("4 0 0 5 0 0 5 0 1 4 0 1 4 0 0") + R"(</gml:exterior></gml:Polygon>
    </gml:geometryMember></gml:MultiGeometry></bldg:lod2Geometry>
  </bldg:BuildingInstallation></bldg:outerBuildingInstallation>
  <bldg:interiorRoom><bldg:Room gml:id="room">
    <bldg:boundedBy><bldg:FloorSurface gml:id="fs"><bldg:lod4MultiSurface><gml:MultiSurface><gml:surfaceMember>
      <gml:Polygon gml:id="roomFloor"><gml:exterior>)" + ring("0 0 0.1 0 4 0.1 4 4 0.1 4 0 0.1 0 0 0.1") + R"(</gml:exterior></gml:Polygon>
    </gml:surfaceMember></gml:MultiSurface></bldg:lod4MultiSurface></bldg:FloorSurface></bldg:boundedBy>
  </bldg:Room></bldg:interiorRoom>
  <bldg:consistsOfBuildingPart><bldg:BuildingPart gml:id="part">)" + appearanceOfPart + R"(
    <bldg:lod2MultiSurface><gml:MultiSurface><gml:surfaceMember>
      <gml:Polygon gml:id="partPoly"><gml:exterior>)" + ring("0 0 5 1 0 5 1 1 5 0 1 5 0 0 5", "partRing") + R"(</gml:exterior></gml:Polygon>
    </gml:surfaceMember></gml:MultiSurface></bldg:lod2MultiSurface>
  </bldg:BuildingPart></bldg:consistsOfBuildingPart>
</bldg:Building></core:cityObjectMember>
<core:cityObjectMember><bldg:Building gml:id="b2"><bldg:lod1MultiSurface><gml:MultiSurface><gml:surfaceMember>
  <gml:Polygon gml:id="other"><gml:exterior>)" + ring("9 9 0 10 9 0 10 10 0 9 10 0 9 9 0") + R"(</gml:exterior></gml:Polygon>
</gml:surfaceMember></gml:MultiSurface></bldg:lod1MultiSurface></bldg:Building></core:cityObjectMember>
<core:cityObjectMember><dem:ReliefFeature gml:id="relief"><gml:name>Ground</gml:name><dem:lod>1</dem:lod>
  <dem:reliefComponent><dem:TINRelief gml:id="tinRelief"><dem:lod>1</dem:lod><dem:tin><gml:TriangulatedSurface gml:id="tin">
    <gml:trianglePatches><gml:Triangle><gml:exterior>)" + ring("0 0 0 10 0 0 0 10 0 0 0 0") + R"(</gml:exterior></gml:Triangle>
    <gml:Triangle><gml:exterior>)" + ring("10 0 0 10 10 0 0 10 0 10 0 0") + R"(</gml:exterior></gml:Triangle></gml:trianglePatches>
  </gml:TriangulatedSurface></dem:tin></dem:TINRelief></dem:reliefComponent></dem:ReliefFeature></core:cityObjectMember>)";
    return cityModel(R"(<gml:boundedBy><gml:Envelope srsName="EPSG:25832" srsDimension="3"><gml:lowerCorner>0 0 0</gml:lowerCorner><gml:upperCorner>10 10 5</gml:upperCorner></gml:Envelope></gml:boundedBy>)"
        + modelAppearance + building);
}

QByteArray corpusMaterial(const QByteArray& target)
{
    return "<app:appearance><app:Appearance><app:surfaceDataMember><app:X3DMaterial><app:target>#" + target
        + "</app:target></app:X3DMaterial></app:surfaceDataMember></app:Appearance></app:appearance>";
}

QByteArray corpusTexture(const QByteArray& coordinates)
{
    return "<app:appearance><app:Appearance><app:surfaceDataMember><app:ParameterizedTexture><app:imageURI>roof.jpg</app:imageURI>"
           "<app:wrapMode>clamp</app:wrapMode><app:target uri=\"#roof\"><app:TexCoordList>"
        + coordinates + "</app:TexCoordList></app:target></app:ParameterizedTexture></app:surfaceDataMember></app:Appearance></app:appearance>";
}

const QByteArray kRoofUv = "<app:textureCoordinates ring=\"#roofRing\">0 0 1 0 1 1 0 1 0 0</app:textureCoordinates>";
const QByteArray kHoleUv = "<app:textureCoordinates ring=\"#roofHole\">0.2 0.2 0.2 0.4 0.4 0.4 0.4 0.2 0.2 0.2</app:textureCoordinates>";

std::string errorOf(const QByteArray& bytes)
{
    return thrownBy([&] { readCityGml(bytes, {}); }).message;
}

TEST(CityGmlCorpus, ReadsEveryPartOfTheProfile)
{
    const CityGmlDocument document = readCityGml(corpus(corpusTexture(kRoofUv + kHoleUv)), {});
    QStringList types;
    for (const CityGmlObject& object : document.objects)
        types.append(object.type);
    EXPECT_EQ(types, (QStringList {"Building", "BuildingInstallation", "Room", "BuildingPart", "Building", "ReliefFeature",
                          "TINRelief"}));
    EXPECT_EQ(document.objects[0].attributes.value("bldg:measuredHeight").toDouble(), 3.0);
    EXPECT_EQ(document.objects[5].name, "Ground");
    EXPECT_EQ(document.objects[6].attributes.value("relief:lod").toInt(), 1);
    // ground and roof are shared by the solid and their boundary surfaces.
    ASSERT_EQ(document.surfaces.size(), 8u);
    EXPECT_EQ(document.surfaces[0].polygonId, "ground");
    EXPECT_EQ(document.surfaces[0].semanticType, "GroundSurface");
    EXPECT_EQ(document.surfaces[0].shellIndex, 0);
    EXPECT_EQ(document.surfaces[1].rings.size(), 2u);
    EXPECT_EQ(document.surfaces[1].ringIds, (QStringList {"roofRing", "roofHole"}));
    EXPECT_EQ(document.surfaces[2].multiGeometryIds, QStringList {"mg"});
    EXPECT_EQ(document.surfaces[3].lod, "4");
    EXPECT_EQ(document.surfaces[3].semanticType, "FloorSurface");
    EXPECT_EQ(document.surfaces[6].geometryType, "TriangulatedSurface");
    EXPECT_EQ(document.surfaces[7].objectId, "tinRelief");
    EXPECT_EQ(document.textures.size(), 1u);
    EXPECT_EQ(document.metadata.size(), 1);
}

TEST(CityGmlCorpus, AppearanceOwnerAndRingRules)
{
    EXPECT_EQ(errorOf(corpus(corpusMaterial("other"))), "CityGML local material targets a different object");
    EXPECT_EQ(errorOf(corpus(corpusMaterial("partPoly"))), "no exception");
    EXPECT_EQ(errorOf(corpus({}, corpusMaterial("roof"))), "CityGML local material targets a different object");
    EXPECT_EQ(errorOf(corpus({}, {}, corpusMaterial("other"))), "no exception");
    EXPECT_EQ(errorOf(corpus(corpusMaterial("nothing"))), "CityGML material target is not a loaded surface");
    EXPECT_EQ(errorOf(corpus(corpusTexture(kRoofUv))), "CityGML ring UV count/identity mismatch");
    EXPECT_EQ(errorOf(corpus(corpusTexture(kRoofUv + kHoleUv
                  + "<app:textureCoordinates ring=\"#partRing\">0 0 1 0 1 1 0 1 0 0</app:textureCoordinates>"))),
        "CityGML texture must map exactly every target ring");
}

TEST(CityGmlCorpus, TinReliefLinksStayInsideTheRelief)
{
    QByteArray bytes = corpus({});
    bytes.replace("<gml:Triangle><gml:exterior>" + ring("10 0 0 10 10 0 0 10 0 10 0 0") + "</gml:exterior></gml:Triangle>",
        "<gml:Triangle><gml:exterior>" + ring("10 0 0 10 10 0 0 10 0 10 0 0", "tr") + "</gml:exterior></gml:Triangle>"
        "<gml:Triangle><gml:exterior xlink:href=\"#tr\"/></gml:Triangle>");
    EXPECT_EQ(errorOf(bytes), "CityGML ring XLink must stay within the same object and LoD");
}

// GDAL's GML driver as an outside witness that the corpus is well-formed.
TEST(CityGmlCorpus, OgrinfoReadsTheCorpus)
{
    const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    if (ogrinfo.isEmpty())
        GTEST_SKIP() << "ogrinfo not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("corpus.gml");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(corpus({}));
    }
    QProcess process;
    process.start(ogrinfo, {QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), path});
    ASSERT_TRUE(process.waitForFinished(-1));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The driver lists top-level city objects per layer: two buildings and
    // one relief, as our reader's top-level objects.
    const CityGmlDocument document = readCityGml(corpus({}), {});
    int buildings = 0;
    for (const CityGmlObject& object : document.objects)
        buildings += object.type == QLatin1String("Building") ? 1 : 0;
    const qsizetype layer = output.indexOf(QStringLiteral("Layer name: Building"));
    ASSERT_GE(layer, 0) << output.toStdString();
    const qsizetype count = output.indexOf(QStringLiteral("Feature Count: "), layer);
    ASSERT_GE(count, 0);
    EXPECT_EQ(output.mid(count + 15).section(QLatin1Char('\n'), 0, 0).trimmed().toInt(), buildings)
        << output.toStdString();
}

} // namespace
