#include "viewer3d/city/CityGmlFileReader.h"

#include "../CityJsonFixtures.h"
#include "CityGmlTreeFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

const QByteArray kEnvelope = R"(<gml:boundedBy><gml:Envelope srsName="EPSG:25832" srsDimension="3">)"
                             R"(<gml:lowerCorner>0 0 0</gml:lowerCorner><gml:upperCorner>10 10 10</gml:upperCorner>)"
                             R"(</gml:Envelope></gml:boundedBy>)";

// A closed square ring at height z, counter-clockwise.
QByteArray square(double z = 0.0, double size = 1.0)
{
    const QByteArray s = QByteArray::number(size);
    const QByteArray h = QByteArray::number(z);
    return "0 0 " + h + " " + s + " 0 " + h + " " + s + " " + s + " " + h + " 0 " + s + " " + h + " 0 0 " + h;
}

QByteArray polygon(const QByteArray& id, const QByteArray& positions = square(), const QByteArray& ringId = {})
{
    const QByteArray idAttribute = id.isEmpty() ? QByteArray() : " gml:id=\"" + id + "\"";
    const QByteArray ringAttribute = ringId.isEmpty() ? QByteArray() : " gml:id=\"" + ringId + "\"";
    return "<gml:Polygon" + idAttribute + "><gml:exterior><gml:LinearRing" + ringAttribute + "><gml:posList>" + positions
        + "</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>";
}

QByteArray multiSurface(int lod, const QByteArray& polygons, const QByteArray& id = {})
{
    const QByteArray idAttribute = id.isEmpty() ? QByteArray() : " gml:id=\"" + id + "\"";
    const QByteArray lodName = "bldg:lod" + QByteArray::number(lod) + "MultiSurface";
    return "<" + lodName + "><gml:MultiSurface" + idAttribute + ">" + polygons + "</gml:MultiSurface></" + lodName + ">";
}

QByteArray member(const QByteArray& geometry)
{
    return "<gml:surfaceMember>" + geometry + "</gml:surfaceMember>";
}

QByteArray boundary(const char* type, const QByteArray& id, const QByteArray& content)
{
    return "<bldg:boundedBy><bldg:" + QByteArray(type) + " gml:id=\"" + id + "\">" + content + "</bldg:" + type
        + "></bldg:boundedBy>";
}

QByteArray building(const QByteArray& body, const QByteArray& id = "b1")
{
    const QByteArray idAttribute = id.isEmpty() ? QByteArray() : " gml:id=\"" + id + "\"";
    return "<core:cityObjectMember><bldg:Building" + idAttribute + ">" + body + "</bldg:Building></core:cityObjectMember>";
}

QByteArray document(const QByteArray& members, const QByteArray& envelope = kEnvelope)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n" + cityModel(envelope + members);
}

struct ReaderRead {
    CityGmlDocument document;
    std::string error = "no exception";
    std::string kind;
};

ReaderRead readBytes(const QByteArray& bytes, const std::function<void()>& cancel = {})
{
    ReaderRead read;
    const Thrown thrown = thrownBy([&] { read.document = readCityGml(bytes, cancel); });
    read.error = thrown.message;
    read.kind = thrown.kind;
    return read;
}

// Six faces of a unit cube with shared polygon ids for XLinks.
QByteArray cubePolygons(const QByteArray& prefix)
{
    return member(polygon(prefix + "g", "0 0 0 0 1 0 1 1 0 1 0 0 0 0 0"))
        + member(polygon(prefix + "r", "0 0 1 1 0 1 1 1 1 0 1 1 0 0 1"))
        + member(polygon(prefix + "w0", "0 0 0 1 0 0 1 0 1 0 0 1 0 0 0"))
        + member(polygon(prefix + "w1", "1 0 0 1 1 0 1 1 1 1 0 1 1 0 0"))
        + member(polygon(prefix + "w2", "1 1 0 0 1 0 0 1 1 1 1 1 1 1 0"))
        + member(polygon(prefix + "w3", "0 1 0 0 0 0 0 0 1 0 1 1 0 1 0"));
}

QByteArray solid(int lod, const QByteArray& id, const QByteArray& shellMembers)
{
    const QByteArray lodName = "bldg:lod" + QByteArray::number(lod) + "Solid";
    return "<" + lodName + "><gml:Solid gml:id=\"" + id + "\"><gml:exterior><gml:CompositeSurface>" + shellMembers
        + "</gml:CompositeSurface></gml:exterior></gml:Solid></" + lodName + ">";
}

QByteArray link(const QByteArray& id)
{
    return "<gml:surfaceMember xlink:href=\"#" + id + "\"/>";
}

TEST(CityGmlReader, SolidShellSharedWithBoundarySurfacesMerges)
{
    // The lod2Solid names the polygons of the roof and wall surfaces.
    const QByteArray body = solid(2, "s1", link("pr") + link("pw0"))
        + boundary("RoofSurface", "roof", multiSurface(2, member(polygon("pr", "0 0 1 1 0 1 1 1 1 0 1 1 0 0 1"))))
        + boundary("WallSurface", "wall", multiSurface(2, member(polygon("pw0", "0 0 0 1 0 0 1 0 1 0 0 1 0 0 0"))));
    const ReaderRead read = readBytes(document(building(body)));
    ASSERT_EQ(read.error, "no exception");
    ASSERT_EQ(read.document.surfaces.size(), 2u);
    const CityGmlSurface& roof = read.document.surfaces[0];
    EXPECT_EQ(roof.polygonId, "pr");
    EXPECT_EQ(roof.semanticType, "RoofSurface");
    EXPECT_EQ(roof.semanticId, "roof");
    EXPECT_EQ(roof.solidId, "s1");
    EXPECT_EQ(roof.shellIndex, 0);
    EXPECT_EQ(roof.solidTraversal, 1u);
    EXPECT_EQ(roof.lod, "2");
    EXPECT_EQ(roof.rings.front().size(), 4u);
    EXPECT_EQ(read.document.surfaces[1].semanticType, "WallSurface");
    EXPECT_EQ(read.document.srsName, "EPSG:25832");
    ASSERT_EQ(read.document.objects.size(), 1u);
    EXPECT_EQ(read.document.objects[0].type, "Building");
}

struct MergedSurface {
    const char* polygonId;
    const char* semanticType;
    const char* solidId;
};

struct MergeRow {
    const char* name;
    QByteArray body;
    std::vector<MergedSurface> expected;
};

// Polygons reached twice (by a solid shell and by a boundary surface) keep
// the place of their first reach, and the others close up behind them.
TEST(CityGmlReader, MergedSurfacesKeepFirstReachOrder)
{
    const QByteArray roof = boundary("RoofSurface", "roof", multiSurface(2, member(polygon("pr", "0 0 1 1 0 1 1 1 1 0 1 1 0 0 1"))));
    const QByteArray ground = boundary("GroundSurface", "ground", multiSurface(2, member(polygon("pg", "0 0 0 0 1 0 1 1 0 1 0 0 0 0 0"))));
    const QByteArray wall = boundary("WallSurface", "wall", multiSurface(2, member(polygon("pw", "0 0 0 1 0 0 1 0 1 0 0 1 0 0 0"))));
    const std::vector<MergeRow> rows {
        {"solidFirst", solid(2, "s1", link("pw") + link("pr")) + roof + ground + wall,
            {{"pw", "WallSurface", "s1"}, {"pr", "RoofSurface", "s1"}, {"pg", "GroundSurface", ""}}},
        {"solidLast", roof + ground + wall + solid(2, "s1", link("pr")),
            {{"pr", "RoofSurface", "s1"}, {"pg", "GroundSurface", ""}, {"pw", "WallSurface", ""}}},
        {"solidMiddle", roof + solid(2, "s1", link("pr") + link("pw")) + ground + wall,
            {{"pr", "RoofSurface", "s1"}, {"pw", "WallSurface", "s1"}, {"pg", "GroundSurface", ""}}},
        {"noSharing", roof + ground + wall,
            {{"pr", "RoofSurface", ""}, {"pg", "GroundSurface", ""}, {"pw", "WallSurface", ""}}},
    };
    for (const MergeRow& row : rows) {
        const ReaderRead read = readBytes(document(building(row.body)));
        ASSERT_EQ(read.error, "no exception") << row.name;
        ASSERT_EQ(read.document.surfaces.size(), row.expected.size()) << row.name;
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            const CityGmlSurface& surface = read.document.surfaces[i];
            EXPECT_EQ(surface.polygonId, row.expected[i].polygonId) << row.name << " " << i;
            EXPECT_EQ(surface.semanticType, row.expected[i].semanticType) << row.name << " " << i;
            EXPECT_EQ(surface.solidId, row.expected[i].solidId) << row.name << " " << i;
            EXPECT_EQ(surface.shellIndex, QString(row.expected[i].solidId).isEmpty() ? -1 : 0) << row.name << " " << i;
            EXPECT_EQ(surface.rings.size(), 1u) << row.name << " " << i;
        }
    }
}

TEST(CityGmlReader, SixPolygonSolidAndSecondSolidTraversal)
{
    const QByteArray first = building(solid(1, "s1", cubePolygons("a")), "b1");
    const QByteArray second = building(solid(1, "s2", cubePolygons("c")), "b2");
    const ReaderRead read = readBytes(document(first + second));
    ASSERT_EQ(read.error, "no exception");
    ASSERT_EQ(read.document.surfaces.size(), 12u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(read.document.surfaces[i].shellIndex, 0);
        EXPECT_EQ(read.document.surfaces[i].solidId, "s1");
        EXPECT_EQ(read.document.surfaces[i].solidTraversal, 1u);
        EXPECT_EQ(read.document.surfaces[i + 6].solidTraversal, 2u);
    }
}

TEST(CityGmlReader, WindowOpeningAndBuildingPart)
{
    const QByteArray window = "<bldg:opening><bldg:Window gml:id=\"win\">"
        + multiSurface(3, member(polygon("wp", "0.2 0 0.2 0.4 0 0.2 0.4 0 0.4 0.2 0 0.4 0.2 0 0.2")))
        + "</bldg:Window></bldg:opening>";
    const QByteArray body = boundary("WallSurface", "wall", multiSurface(3, member(polygon("w"))) + window)
        + "<bldg:consistsOfBuildingPart><bldg:BuildingPart gml:id=\"part\">"
        + multiSurface(2, member(polygon("pp"))) + "</bldg:BuildingPart></bldg:consistsOfBuildingPart>";
    const ReaderRead read = readBytes(document(building(body)));
    ASSERT_EQ(read.error, "no exception");
    ASSERT_EQ(read.document.objects.size(), 3u);
    EXPECT_EQ(read.document.objects[1].type, "Window");
    EXPECT_EQ(read.document.objects[1].parentId, "b1");
    EXPECT_EQ(read.document.objects[1].parentSurfaceId, "wall");
    EXPECT_EQ(read.document.objects[2].parentId, "b1");
    ASSERT_EQ(read.document.surfaces.size(), 3u);
    EXPECT_EQ(read.document.surfaces[1].semanticType, "Window");
    EXPECT_EQ(read.document.surfaces[1].semanticId, "win");
    EXPECT_EQ(read.document.surfaces[1].objectId, "win");
    EXPECT_EQ(read.document.surfaces[2].objectId, "part");
}

TEST(CityGmlReader, TriangulatedSurfacePatches)
{
    const QByteArray tin = "<bldg:outerBuildingInstallation><bldg:BuildingInstallation gml:id=\"inst\"><bldg:lod2Geometry>"
                           "<gml:TriangulatedSurface gml:id=\"tin\"><gml:trianglePatches>"
                           "<gml:Triangle><gml:exterior><gml:LinearRing><gml:posList>0 0 0 1 0 0 0 1 0 0 0 0</gml:posList></gml:LinearRing></gml:exterior></gml:Triangle>"
                           "<gml:Triangle><gml:exterior><gml:LinearRing><gml:posList>1 0 0 1 1 0 0 1 0 1 0 0</gml:posList></gml:LinearRing></gml:exterior></gml:Triangle>"
                           "</gml:trianglePatches></gml:TriangulatedSurface></bldg:lod2Geometry>"
                           "</bldg:BuildingInstallation></bldg:outerBuildingInstallation>";
    const ReaderRead read = readBytes(document(building(multiSurface(2, member(polygon("p"))) + tin)));
    ASSERT_EQ(read.error, "no exception");
    ASSERT_EQ(read.document.surfaces.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        const CityGmlSurface& patch = read.document.surfaces[static_cast<std::size_t>(1 + k)];
        EXPECT_EQ(patch.geometryType, "TriangulatedSurface");
        EXPECT_EQ(patch.patchType, "Triangle");
        EXPECT_EQ(patch.patchIndex, k);
        EXPECT_EQ(patch.surfaceId, "tin");
        EXPECT_EQ(patch.objectId, "inst");
        EXPECT_EQ(patch.rings.front().size(), 3u);
    }
}

TEST(CityGmlReader, MaterialsAndTexturesReachTheirPolygons)
{
    const QByteArray appearance = R"(<app:appearance><app:Appearance><app:theme>rgb</app:theme>
        <app:surfaceDataMember><app:X3DMaterial><app:diffuseColor>1 0 0</app:diffuseColor><app:target>#cs</app:target></app:X3DMaterial></app:surfaceDataMember>
        <app:surfaceDataMember><app:ParameterizedTexture><app:imageURI>roof.png</app:imageURI><app:wrapMode>wrap</app:wrapMode>
          <app:target uri="#p1"><app:TexCoordList><app:textureCoordinates ring="#r1">0 0 1 0 1 1 0 1 0 0</app:textureCoordinates></app:TexCoordList></app:target>
        </app:ParameterizedTexture></app:surfaceDataMember></app:Appearance></app:appearance>)";
    const QByteArray composite = "<bldg:lod2MultiSurface><gml:MultiSurface>" + member(
        "<gml:CompositeSurface gml:id=\"cs\">" + member(polygon("p1", square(), "r1")) + member(polygon("p2", square(1)))
        + "</gml:CompositeSurface>") + "</gml:MultiSurface></bldg:lod2MultiSurface>";
    const ReaderRead read = readBytes(document(building(appearance + composite)));
    ASSERT_EQ(read.error, "no exception");
    ASSERT_EQ(read.document.surfaces.size(), 2u);
    EXPECT_EQ(read.document.surfaces[0].compositeSurfaceIds, QStringList {"cs"});
    EXPECT_EQ(read.document.materials.size(), 1u);
    EXPECT_EQ(read.document.textures.size(), 1u);

    // Another material of the same theme on a polygon inside the composite overlaps.
    QByteArray overlapping = appearance;
    overlapping.replace("<app:surfaceDataMember><app:ParameterizedTexture>",
        "<app:surfaceDataMember><app:X3DMaterial><app:target>#p2</app:target></app:X3DMaterial></app:surfaceDataMember>"
        "<app:surfaceDataMember><app:ParameterizedTexture>");
    EXPECT_EQ(readBytes(document(building(overlapping + composite))).error,
        "Overlapping CityGML material targets in theme are unsupported");
}

struct ReaderRow {
    const char* name;
    QByteArray bytes;
    const char* message;
};

void PrintTo(const ReaderRow& row, std::ostream* out)
{
    *out << row.name;
}

class CityGmlReaderRow : public ::testing::TestWithParam<ReaderRow> {};

TEST_P(CityGmlReaderRow, RefusesWithItsMessage)
{
    const ReaderRead read = readBytes(GetParam().bytes);
    EXPECT_EQ(read.error, GetParam().message);
    EXPECT_EQ(read.kind, "invalid_argument");
}

const QByteArray kPlain = building(multiSurface(2, member(polygon("p"))));

INSTANTIATE_TEST_SUITE_P(Document, CityGmlReaderRow,
    ::testing::Values(
        ReaderRow {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE x []>" + cityModel(kPlain), "CityGML DTD/entities are unsupported"},
        ReaderRow {"noRoot", "<?xml version=\"1.0\"?><!-- nothing -->", "Missing CityGML root"},
        ReaderRow {"cityGml10",
            R"(<CityModel xmlns="http://www.opengis.net/citygml/1.0" xmlns:gml="http://www.opengis.net/gml"/>)",
            "Only CityGML 2.0 CityModel is supported"},
        ReaderRow {"trailingElement", document(kPlain) + "<x/>", "Malformed CityGML XML"},
        ReaderRow {"envelope2d",
            document(kPlain, R"(<gml:boundedBy><gml:Envelope srsName="EPSG:1" srsDimension="2"><gml:lowerCorner>0 0</gml:lowerCorner><gml:upperCorner>1 1</gml:upperCorner></gml:Envelope></gml:boundedBy>)"),
            "CityModel envelope requires explicit 3D CRS context"},
        ReaderRow {"twoOrdinates",
            document(kPlain, R"(<gml:boundedBy><gml:Envelope srsName="EPSG:1" srsDimension="3"><gml:lowerCorner>0 0</gml:lowerCorner><gml:upperCorner>1 1 1</gml:upperCorner></gml:Envelope></gml:boundedBy>)"),
            "CityModel envelope requires three ordinates"},
        ReaderRow {"badOrdinate",
            document(kPlain, R"(<gml:boundedBy><gml:Envelope srsName="EPSG:1" srsDimension="3"><gml:lowerCorner>0 0 x</gml:lowerCorner><gml:upperCorner>1 1 1</gml:upperCorner></gml:Envelope></gml:boundedBy>)"),
            "Invalid CityModel envelope ordinate"},
        ReaderRow {"reversed",
            document(kPlain, R"(<gml:boundedBy><gml:Envelope srsName="EPSG:1" srsDimension="3"><gml:lowerCorner>0 0 2</gml:lowerCorner><gml:upperCorner>1 1 1</gml:upperCorner></gml:Envelope></gml:boundedBy>)"),
            "Reversed CityModel envelope bounds"},
        ReaderRow {"twoEnvelopes", document(kPlain, kEnvelope + kEnvelope), "Invalid or duplicate CityModel envelope"},
        ReaderRow {"conflictingSemantics",
            document(building(boundary("RoofSurface", "r", multiSurface(2, member(polygon("p"))))
                + boundary("WallSurface", "w", multiSurface(2, link("p"))))),
            "Conflicting CityGML polygon semantics"},
        ReaderRow {"twoOwners",
            document(building(multiSurface(2, member(polygon("p"))), "b1") + building(multiSurface(2, link("p")), "b2")),
            "CityGML XLink must stay within the same object and LoD"},
        ReaderRow {"noPolygons", document(building("<bldg:measuredHeight uom=\"m\">3</bldg:measuredHeight>")),
            "No supported CityGML building surfaces"},
        ReaderRow {"buildingWithoutId", document(building(multiSurface(2, member(polygon("p"))), "")),
            "CityGML building requires gml:id"},
        ReaderRow {"partWithoutParent",
            document("<core:cityObjectMember><bldg:BuildingPart gml:id=\"bp\"/></core:cityObjectMember>"),
            "CityGML child feature requires an inline parent"},
        ReaderRow {"lodLinkOtherLod",
            document(building(multiSurface(2, member(polygon("p")), "ms") + "<bldg:lod3MultiSurface xlink:href=\"#ms\"/>")),
            "CityGML LoD XLink must stay within the same object and LoD"},
        ReaderRow {"cyclicSurfaceLink",
            document(building("<bldg:lod2MultiSurface><gml:MultiSurface>" + member(
                "<gml:CompositeSurface gml:id=\"cs\">" + member(polygon("p")) + link("cs") + "</gml:CompositeSurface>")
                + "</gml:MultiSurface></bldg:lod2MultiSurface>")),
            "Cyclic CityGML surface XLink"},
        ReaderRow {"lod0Solid", document(building(solid(0, "s", cubePolygons("a")))),
            "CityGML lod1-4Solid requires one inline building Solid"},
        ReaderRow {"lod2GeometryOnBuilding", document(building("<bldg:lod2Geometry>" + polygon("p") + "</bldg:lod2Geometry>")),
            "CityGML installation/furniture requires supported inline Polygon, MultiSurface, CompositeSurface, Surface, "
            "Solid or MultiSolid geometry"},
        ReaderRow {"roomLod3",
            document(building("<bldg:interiorRoom><bldg:Room gml:id=\"room\">" + multiSurface(3, member(polygon("p")))
                + "</bldg:Room></bldg:interiorRoom>")),
            "CityGML Room geometry requires LoD4"},
        ReaderRow {"roomRoof",
            document(building("<bldg:interiorRoom><bldg:Room gml:id=\"room\">"
                + boundary("RoofSurface", "r", multiSurface(4, member(polygon("p")))) + "</bldg:Room></bldg:interiorRoom>")),
            "Unsupported Room boundary surface"},
        ReaderRow {"triangleWithFourVertices",
            document(building("<bldg:outerBuildingInstallation><bldg:BuildingInstallation gml:id=\"i\"><bldg:lod2Geometry>"
                              "<gml:TriangulatedSurface><gml:trianglePatches><gml:Triangle><gml:exterior><gml:LinearRing>"
                              "<gml:posList>" + square() + "</gml:posList></gml:LinearRing></gml:exterior></gml:Triangle>"
                              "</gml:trianglePatches></gml:TriangulatedSurface></bldg:lod2Geometry></bldg:BuildingInstallation>"
                              "</bldg:outerBuildingInstallation>")),
            "CityGML Triangle requires exactly three vertices and no interior rings"},
        ReaderRow {"rectangleParallelogram",
            document(building("<bldg:outerBuildingInstallation><bldg:BuildingInstallation gml:id=\"i\"><bldg:lod2Geometry>"
                              "<gml:Surface><gml:patches><gml:Rectangle><gml:exterior><gml:LinearRing>"
                              "<gml:posList>0 0 0 2 0 0 2.5 0.8660254037844386 0 0.5 0.8660254037844386 0 0 0 0</gml:posList>"
                              "</gml:LinearRing></gml:exterior></gml:Rectangle></gml:patches></gml:Surface></bldg:lod2Geometry>"
                              "</bldg:BuildingInstallation></bldg:outerBuildingInstallation>")),
            "CityGML Rectangle requires right angles"},
        ReaderRow {"rectangleTrapezoid",
            document(building("<bldg:outerBuildingInstallation><bldg:BuildingInstallation gml:id=\"i\"><bldg:lod2Geometry>"
                              "<gml:Surface><gml:patches><gml:Rectangle><gml:exterior><gml:LinearRing>"
                              "<gml:posList>0 0 0 3 0 0 2 1 0 1 1 0 0 0 0</gml:posList>"
                              "</gml:LinearRing></gml:exterior></gml:Rectangle></gml:patches></gml:Surface></bldg:lod2Geometry>"
                              "</bldg:BuildingInstallation></bldg:outerBuildingInstallation>")),
            "CityGML Rectangle requires opposite parallel edges"},
        ReaderRow {"posList2d",
            document(building(multiSurface(2, member("<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList srsDimension=\"2\">0 0 1 0 1 1 0 0</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>")))),
            "CityGML requires explicit 3D posList"},
        ReaderRow {"noDimension", document(kPlain, {}), "CityGML requires explicit 3D posList"},
        ReaderRow {"unclosedRing", document(building(multiSurface(2, member(polygon("p", "0 0 0 1 0 0 1 1 0 0 0 1"))))),
            "CityGML LinearRing must be closed"},
        ReaderRow {"genericUnderRoof",
            document(building(boundary("RoofSurface", "r", "<gen:stringAttribute name=\"a\"><gen:value>x</gen:value></gen:stringAttribute>"
                + multiSurface(2, member(polygon("p")))))),
            "Unsupported CityGML element: {http://www.opengis.net/citygml/generics/2.0}stringAttribute"},
        ReaderRow {"heightUnderWindow",
            document(building(boundary("WallSurface", "w", multiSurface(2, member(polygon("p")))
                + "<bldg:opening><bldg:Window gml:id=\"win\"><bldg:measuredHeight uom=\"m\">1</bldg:measuredHeight></bldg:Window></bldg:opening>"))),
            "CityGML metadata outside supported owner"}),
    [](const ::testing::TestParamInfo<ReaderRow>& info) { return std::string(info.param.name); });

TEST(CityGmlReader, WalkAcceptsWhatTheProfileAllows)
{
    // Generics directly under a Building are attributes; an envelope in a
    // building's boundedBy is ignored; creationDate under a Window is metadata.
    const QByteArray body = "<gen:stringAttribute name=\"a\"><gen:value>x</gen:value></gen:stringAttribute>"
        "<gml:boundedBy><gml:Envelope><gml:lowerCorner>0 0 0</gml:lowerCorner><gml:upperCorner>1 1 1</gml:upperCorner></gml:Envelope></gml:boundedBy>"
        + boundary("WallSurface", "w", multiSurface(2, member(polygon("p")))
            + "<bldg:opening><bldg:Window gml:id=\"win\"><core:creationDate>2020-01-01</core:creationDate></bldg:Window></bldg:opening>");
    const ReaderRead read = readBytes(document(building(body)));
    ASSERT_EQ(read.error, "no exception");
    EXPECT_EQ(read.document.objects[0].attributes.value("a").toString(), "x");
    ASSERT_EQ(read.document.metadata.size(), 1);
    EXPECT_EQ(read.document.metadata[0].toObject().value("ownerType").toString(), "Window");
    EXPECT_EQ(read.document.metadata[0].toObject().value("ownerId").toString(), "win");
}

TEST(CityGmlReader, LodLinkToTheSameLodReadsLikeInline)
{
    const QByteArray linked = building("<bldg:lod2MultiSurface xlink:href=\"#ms\"/>"
        + boundary("RoofSurface", "r", multiSurface(2, member(polygon("p")), "ms")));
    const ReaderRead read = readBytes(document(linked));
    // The property and the roof reach the same polygon: one record, with the roof's semantics.
    ASSERT_EQ(read.error, "no exception");
    ASSERT_EQ(read.document.surfaces.size(), 1u);
    EXPECT_EQ(read.document.surfaces[0].semanticType, "RoofSurface");
}

TEST(CityGmlReader, CancelOnTheTenthCallPassesThrough)
{
    int calls = 0;
    const ReaderRead read = readBytes(document(kPlain), [&calls] {
        if (++calls == 10)
            throw std::logic_error("stop");
    });
    EXPECT_EQ(read.error, "stop");
    EXPECT_EQ(read.kind, "exception");
    EXPECT_EQ(calls, 10);
}

TEST(CityGmlReader, InputLimitAndFiles)
{
    QByteArray bytes = document(kPlain);
    const ReaderRead exact = readBytes(bytes + QByteArray(67108864 - bytes.size(), ' '));
    EXPECT_EQ(exact.error, "no exception");
    EXPECT_EQ(exact.document.source.size(), 67108864);
    const ReaderRead over = readBytes(bytes + QByteArray(67108865 - bytes.size(), ' '));
    EXPECT_EQ(over.error, "CityGML exceeds 64 MiB");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("city.gml");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EXPECT_EQ(readCityGmlFile(path, {}).surfaces.size(), 1u);
    const Thrown missing = thrownBy([&] { readCityGmlFile(dir.filePath("none.gml"), {}); });
    EXPECT_EQ(missing.message, "Cannot open CityGML file");
    EXPECT_EQ(missing.kind, "runtime_error");
}

} // namespace
