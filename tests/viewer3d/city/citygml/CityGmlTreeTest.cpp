#include "viewer3d/city/CityGmlNamespaces.h"

#include "../CityJsonFixtures.h"
#include "CityGmlTreeFixtures.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3D::citygml_detail;
using namespace Vantrel3DTest;

namespace {

std::string treeError(const QByteArray& bytes)
{
    return thrownBy([&] { parseTree(bytes); }).message;
}

QByteArray nestedElements(int levels)
{
    QByteArray open;
    QByteArray close;
    for (int i = 1; i < levels; ++i) {
        open += "<e>";
        close.prepend("</e>");
    }
    return cityModel(open + close);
}

TEST(CityGmlTree, DepthBudget)
{
    const ParsedTree tree = parseTree(nestedElements(65));
    const Node* node = &tree.root;
    int levels = 1;
    while (!node->children.empty()) {
        node = &node->children.front();
        ++levels;
    }
    EXPECT_EQ(levels, 65);
    EXPECT_EQ(treeError(nestedElements(66)), "CityGML XML structure budget exceeded");
}

TEST(CityGmlTree, ElementBudget)
{
    QByteArray body;
    body.reserve(200001 * 4);
    for (int i = 1; i < 200000; ++i)
        body += "<a/>";
    const ParsedTree tree = parseTree(cityModel(body));
    EXPECT_EQ(tree.reader->elementCount, 200000u);
    EXPECT_EQ(tree.root.children.back().ordinal, 200000u);
    EXPECT_EQ(treeError(cityModel(body + "<a/>")), "CityGML XML structure budget exceeded");
}

TEST(CityGmlTree, TextAttributesAndOrdinals)
{
    const ParsedTree tree = parseTree(cityModel(
        R"(<gen:stringAttribute name="n" uom="m" gml:srsName="prefixed" srsDimension="3" gml:id="g1">a <!-- note --><gen:value>x</gen:value> b</gen:stringAttribute>)"));
    ASSERT_EQ(tree.root.children.size(), 1u);
    const Node& node = tree.root.children.front();
    EXPECT_EQ(tree.root.ordinal, 1u);
    EXPECT_EQ(node.ordinal, 2u);
    EXPECT_EQ(node.children.front().ordinal, 3u);
    EXPECT_EQ(node.text, "a  b");
    EXPECT_EQ(node.children.front().text, "x");
    EXPECT_EQ(node.namespaceUri, kGenericsNamespace);
    EXPECT_EQ(node.localName, "stringAttribute");
    EXPECT_EQ(node.nameAttribute, "n");
    EXPECT_EQ(node.gmlId, "g1");
    EXPECT_EQ(node.srsDimension, "3");
    EXPECT_TRUE(node.srsName.isEmpty());
    EXPECT_EQ(node.attributes.value("{}uom").toString(), "m");
    EXPECT_EQ(node.attributes.value("{http://www.opengis.net/gml}srsName").toString(), "prefixed");
    EXPECT_EQ(node.attributes.value("{http://www.opengis.net/gml}id").toString(), "g1");
    EXPECT_FALSE(node.attributes.contains("{http://www.w3.org/2000/xmlns/}gen"));
    EXPECT_EQ(node.attributes.size(), 5);
}

TEST(CityGmlTree, XLinkRules)
{
    const auto member = [](const QByteArray& href, const QByteArray& inner = {}) {
        return cityModel(R"(<gml:MultiSurface><gml:surfaceMember xlink:href=")" + href + R"(">)" + inner
            + "</gml:surfaceMember></gml:MultiSurface>");
    };
    for (const char* href : {"#", "#a#b", "a", "http://example.com/x.gml#x"})
        EXPECT_EQ(treeError(member(href)), "Unsupported CityGML XLink property or nonlocal reference") << href;
    EXPECT_EQ(treeError(cityModel(R"(<app:appearanceMember xlink:href="#a"/>)")),
        "Unsupported CityGML XLink property or nonlocal reference");
    EXPECT_EQ(treeError(member("#p1", "  \n ")), "no exception");
    EXPECT_EQ(treeError(member("#p1", "<gml:Polygon/>")), "CityGML XLink cannot also contain inline content");
    EXPECT_EQ(treeError(member("#p1", "text")), "CityGML XLink cannot also contain inline content");
    EXPECT_EQ(treeError(cityModel(R"(<bldg:lod2MultiSurface xlink:href="#m"/><bldg:lod3Geometry xlink:href="#g"/>)")),
        "no exception");
    EXPECT_EQ(treeError(cityModel(R"(<bldg:lod5MultiSurface xlink:href="#m"/>)")),
        "Unsupported CityGML XLink property or nonlocal reference");
    EXPECT_EQ(treeError(cityModel(R"(<bldg:lod2Solid xlink:href="#m"/>)")),
        "Unsupported CityGML XLink property or nonlocal reference");
}

TEST(CityGmlTree, IdsAreUniqueAcrossKinds)
{
    EXPECT_EQ(treeError(cityModel(R"(<bldg:Building gml:id="x"/><gml:Polygon gml:id="x"/>)")),
        "Duplicate CityGML gml:id");
}

TEST(CityGmlTree, BrokenStreams)
{
    EXPECT_EQ(treeError(cityModel("<a>").chopped(18)), "Incomplete CityGML XML");
    EXPECT_EQ(treeError(cityModel("<a></b>")), "Incomplete CityGML XML");
    // Without a DTD an entity reference is a stream error.
    EXPECT_EQ(treeError(cityModel("<a>&undeclared;</a>")), "Incomplete CityGML XML");
}

QByteArray billionLaughs()
{
    QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    dtd += " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i <= 9; ++i) {
        QByteArray refs;
        for (int k = 0; k < 10; ++k)
            refs += "&lol" + QByteArray::number(i - 1) + ";";
        dtd += " <!ENTITY lol" + QByteArray::number(i) + " \"" + refs + "\">\n";
    }
    dtd += "]>\n";
    return dtd + cityModel("<gen:value>&lol9;</gen:value>");
}

long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

TEST(CityGmlTree, DtdAndEntitiesAreRefusedWithoutExpansion)
{
    const long before = peakRssKiB();
    EXPECT_EQ(treeError(billionLaughs()), "CityGML DTD/entities are unsupported");
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        + cityModel("<gen:value>&ext;</gen:value>");
    EXPECT_EQ(treeError(external), "CityGML DTD/entities are unsupported");
    // A billion laughs expands to about 3 GB; the refusal must cost nothing
    // near that.
    const long after = peakRssKiB();
    if (before > 0 && after > 0)
        EXPECT_LT(after - before, 64 * 1024);
}

TEST(CityGmlTree, ContextIndexOwnersAndLods)
{
    ParsedTree tree = parseTree(cityModel(R"(<core:cityObjectMember><bldg:Building gml:id="b1" srsDimension="3">
        <bldg:boundedBy><bldg:RoofSurface gml:id="r1"><bldg:lod2MultiSurface><gml:MultiSurface gml:id="ms1">
          <gml:surfaceMember><gml:Polygon gml:id="p1" srsDimension="2"/></gml:surfaceMember>
        </gml:MultiSurface></bldg:lod2MultiSurface></bldg:RoofSurface></bldg:boundedBy>
        <bldg:consistsOfBuildingPart><bldg:BuildingPart gml:id="bp1"><bldg:lod1Solid><gml:Solid gml:id="s1"/></bldg:lod1Solid>
        </bldg:BuildingPart></bldg:consistsOfBuildingPart>
      </bldg:Building></core:cityObjectMember><gml:Polygon gml:id="free"/>)"));
    tree.reader->indexIdContexts(tree.root, {}, {}, QStringLiteral("3"));
    const auto& contexts = tree.reader->idContexts;
    const auto expect = [&](const char* id, const char* owner, const char* lod, const char* dimension) {
        ASSERT_TRUE(contexts.contains(id)) << id;
        const IdContext context = contexts.value(id);
        EXPECT_EQ(context.owner, owner) << id;
        EXPECT_EQ(context.lod, lod) << id;
        EXPECT_EQ(context.srsDimension, dimension) << id;
        EXPECT_EQ(context.node->gmlId, id);
    };
    expect("b1", "b1", "", "3");
    expect("r1", "b1", "", "3");
    expect("ms1", "b1", "2", "3");
    expect("p1", "b1", "2", "2");
    expect("bp1", "bp1", "", "3");
    expect("s1", "bp1", "1", "3");
    expect("free", "", "", "3");
}

TEST(CityGmlTree, NodeJsonOfALeaf)
{
    ParsedTree tree = parseTree(cityModel(R"(<gen:value uom="m"> 12 </gen:value>)"));
    const QJsonObject json = tree.reader->nodeJson(tree.root.children.front());
    EXPECT_EQ(json.keys(), (QStringList {"attributes", "children", "element", "namespace", "text"}));
    EXPECT_EQ(json.value("namespace").toString(), kGenericsNamespace);
    EXPECT_EQ(json.value("element").toString(), "value");
    EXPECT_EQ(json.value("text").toString(), " 12 ");
    EXPECT_EQ(json.value("children").toArray(), QJsonArray {});
    EXPECT_EQ(json.value("attributes").toObject().value("{}uom").toString(), "m");
}

struct ElementAttributesRow {
    const char* element;
    QJsonObject expected;
};

TEST(CityGmlTree, AttributesOfEachElementAndTheirJson)
{
    const QString gml = QStringLiteral("{http://www.opengis.net/gml}");
    const QString xlink = QStringLiteral("{http://www.w3.org/1999/xlink}");
    const std::vector<ElementAttributesRow> rows {
        {"<a/>", QJsonObject {}},
        {R"(<a uom="m"/>)", QJsonObject {{"{}uom", "m"}}},
        {R"(<a gml:id="p1" srsDimension="3"/>)", QJsonObject {{gml + "id", "p1"}, {"{}srsDimension", "3"}}},
        // Keys repeat across elements and are shared; each element keeps its own values.
        {R"(<a gml:id="p2" srsDimension="2" uom=""/>)",
            QJsonObject {{gml + "id", "p2"}, {"{}srsDimension", "2"}, {"{}uom", ""}}},
        {R"(<gml:surfaceMember xlink:href="#p1" gml:srsName="s" srsName="t"/>)",
            QJsonObject {{xlink + "href", "#p1"}, {gml + "srsName", "s"}, {"{}srsName", "t"}}},
    };
    QByteArray body;
    for (const ElementAttributesRow& row : rows)
        body += row.element;
    ParsedTree tree = parseTree(cityModel(body));
    ASSERT_EQ(tree.root.children.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Node& node = tree.root.children[i];
        const QJsonObject& expected = rows[i].expected;
        EXPECT_EQ(node.attributes.size(), expected.size()) << rows[i].element;
        EXPECT_EQ(node.attributes.toJson(), expected) << rows[i].element;
        EXPECT_EQ(tree.reader->nodeJson(node).value("attributes").toObject(), expected) << rows[i].element;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            EXPECT_TRUE(node.attributes.contains(it.key())) << rows[i].element;
            EXPECT_EQ(node.attributes.value(it.key()), it.value()) << rows[i].element;
        }
        EXPECT_FALSE(node.attributes.contains("{}missing"));
        EXPECT_TRUE(node.attributes.value("{}missing").isUndefined());
    }
}

TEST(CityGmlTree, CancelBeforeEveryToken)
{
    ParsedTree tree;
    int calls = 0;
    tree.reader->cancel = [&calls] {
        if (++calls == 4)
            throw std::logic_error("stop");
    };
    tree.reader->xml.addData(cityModel("<a/><b/><c/>"));
    while (tree.reader->xml.readNext() != QXmlStreamReader::StartElement) {
    }
    EXPECT_EQ(thrownBy([&] { tree.reader->readNode(0); }).message, "stop");
    EXPECT_EQ(calls, 4);
}

} // namespace
