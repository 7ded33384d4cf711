#include "viewer3d/scene/CityGmlDate.h"

#include "../CityJsonFixtures.h"
#include "CityGmlTreeFixtures.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Vantrel3D;
using namespace Vantrel3D::citygml_detail;
using namespace Vantrel3DTest;

namespace {

struct Attributes {
    QJsonObject object;
    std::string error = "no exception";
};

Attributes attributesOf(const QByteArray& children)
{
    Attributes result;
    result.error = thrownBy([&] {
        ParsedTree tree = parseTree(cityModel("<bldg:Building gml:id=\"b\">" + children + "</bldg:Building>"));
        result.object = tree.reader->objectAttributes(tree.root.children.front());
    }).message;
    return result;
}

QByteArray generic(const char* type, const QByteArray& name, const QByteArray& value)
{
    return "<gen:" + QByteArray(type) + " name=\"" + name + "\"><gen:value>" + value + "</gen:value></gen:" + type + ">";
}

QByteArray field(const char* prefix, const char* name, const QByteArray& text, const QByteArray& attributes = {})
{
    return "<" + QByteArray(prefix) + ":" + name + attributes + ">" + text + "</" + prefix + ":" + name + ">";
}

QByteArray address(const QByteArray& details, const QByteArray& extra = {})
{
    return "<bldg:address><core:Address>" + extra + "<core:xalAddress><xAL:AddressDetails>" + details
        + "</xAL:AddressDetails></core:xalAddress></core:Address></bldg:address>";
}

QByteArray multiPoint(const QByteArray& members, const QByteArray& dimension = " srsDimension=\"3\"")
{
    return "<core:multiPoint><gml:MultiPoint" + dimension + ">" + members + "</gml:MultiPoint></core:multiPoint>";
}

const QByteArray kPoint = "<gml:pointMember><gml:Point><gml:pos>1 2 3</gml:pos></gml:Point></gml:pointMember>";
const QByteArray kCountry = "<xAL:Country><xAL:CountryName>Germany</xAL:CountryName></xAL:Country>";

struct AttributeRow {
    const char* name;
    QByteArray children;
    const char* message;
    QJsonObject expected = {};
};

void PrintTo(const AttributeRow& row, std::ostream* out)
{
    *out << row.name;
}

class CityGmlAttributeRow : public ::testing::TestWithParam<AttributeRow> {};

TEST_P(CityGmlAttributeRow, ReadsOrRefuses)
{
    const AttributeRow& row = GetParam();
    const Attributes result = attributesOf(row.children);
    EXPECT_EQ(result.error, row.message);
    if (result.error == "no exception") {
        for (auto it = row.expected.begin(); it != row.expected.end(); ++it)
            EXPECT_EQ(result.object.value(it.key()), it.value()) << it.key().toStdString();
    }
}

const char* const kOk = "no exception";

INSTANTIATE_TEST_SUITE_P(Attributes, CityGmlAttributeRow,
    ::testing::Values(
        AttributeRow {"functionTwice", field("bldg", "function", "1000") + field("bldg", "function", " 2000 "), kOk,
            {{"bldg:function", "1000"}, {"bldg:function[2]", "2000"}}},
        AttributeRow {"classTwice", field("bldg", "class", "1") + field("bldg", "class", "2"), "Duplicate CityGML standard field"},
        AttributeRow {"measuredHeight", field("bldg", "measuredHeight", "12.5", " uom=\"m\""), kOk,
            {{"bldg:measuredHeight", 12.5}, {"bldg:measuredHeight.uom", "m"}}},
        AttributeRow {"measuredHeightWithoutUnit", field("bldg", "measuredHeight", "12.5"),
            "CityGML measuredHeight requires nonnegative number and unit"},
        AttributeRow {"negativeHeight", field("bldg", "measuredHeight", "-1", " uom=\"m\""),
            "CityGML measuredHeight requires nonnegative number and unit"},
        AttributeRow {"codeSpace", field("bldg", "function", "1000", " codeSpace=\"urn:x\""), kOk,
            {{"bldg:function", "1000"}, {"bldg:function.codeSpace", "urn:x"}}},
        AttributeRow {"year1999", field("bldg", "yearOfConstruction", "1999"), kOk, {{"bldg:yearOfConstruction", "1999"}}},
        AttributeRow {"year0000", field("bldg", "yearOfConstruction", "0000"), "CityGML year requires four digits"},
        AttributeRow {"year999", field("bldg", "yearOfConstruction", "999"), "CityGML year requires four digits"},
        AttributeRow {"year19999", field("bldg", "yearOfDemolition", "19999"), "CityGML year requires four digits"},
        AttributeRow {"storeysPlusThree", field("bldg", "storeysAboveGround", "+3"), kOk, {{"bldg:storeysAboveGround", 3}}},
        AttributeRow {"storeysMinusOne", field("bldg", "storeysBelowGround", "-1"), "Invalid CityGML storey count"},
        AttributeRow {"storeysFraction", field("bldg", "storeysAboveGround", "3.0"), "Invalid CityGML storey count"},
        AttributeRow {"emptyField", field("bldg", "roofType", "  "), "CityGML standard field requires scalar value"},
        AttributeRow {"fieldWithChild", field("bldg", "roofType", "<gen:value>1</gen:value>"),
            "CityGML standard field requires scalar value"},
        AttributeRow {"intMax", generic("intAttribute", "n", "2147483647"), kOk, {{"n", 2147483647}}},
        AttributeRow {"intOverflow", generic("intAttribute", "n", "2147483648"), "Invalid CityGML int attribute"},
        AttributeRow {"intFraction", generic("intAttribute", "n", "1.0"), "Invalid CityGML int attribute"},
        AttributeRow {"double", generic("doubleAttribute", "d", " 2.5e1 "), kOk, {{"d", 25.0}}},
        AttributeRow {"doubleText", generic("doubleAttribute", "d", "inf"), "Invalid CityGML double attribute"},
        AttributeRow {"untrimmedString", generic("stringAttribute", " spaced ", "  a b  "), kOk, {{" spaced ", "  a b  "}}},
        AttributeRow {"emptyString", generic("stringAttribute", "e", ""), kOk, {{"e", ""}}},
        AttributeRow {"reservedName", generic("stringAttribute", "name", "x"),
            "Invalid, duplicate or reserved CityGML attribute name"},
        AttributeRow {"gmlPrefix", generic("stringAttribute", "gml:x", "x"), "Invalid, duplicate or reserved CityGML attribute name"},
        AttributeRow {"blankName", generic("stringAttribute", "  ", "x"), "Invalid, duplicate or reserved CityGML attribute name"},
        AttributeRow {"duplicateName", generic("stringAttribute", "a", "x") + generic("intAttribute", "a", "1"),
            "Invalid, duplicate or reserved CityGML attribute name"},
        AttributeRow {"unknownGeneric", generic("uriAttribute", "u", "x"), "Unsupported CityGML generic attribute type"},
        AttributeRow {"twoValues", "<gen:stringAttribute name=\"s\"><gen:value>a</gen:value><gen:value>b</gen:value></gen:stringAttribute>",
            "CityGML attribute requires one scalar value"},
        AttributeRow {"textBesideValue", "<gen:stringAttribute name=\"s\">x<gen:value>a</gen:value></gen:stringAttribute>",
            "CityGML attribute requires one scalar value"},
        AttributeRow {"leapDayInvalid", generic("dateAttribute", "d", "2021-02-29"),
            "CityGML date attribute requires a valid YYYY-MM-DD date with optional Z or UTC offset"},
        AttributeRow {"leapDayZ", generic("dateAttribute", "d", " 2020-02-29Z "), kOk, {{"d", "2020-02-29Z"}}},
        AttributeRow {"offset14", generic("dateAttribute", "d", "2020-01-01+14:00"), kOk, {{"d", "2020-01-01+14:00"}}},
        AttributeRow {"offset1430", generic("dateAttribute", "d", "2020-01-01+14:30"),
            "CityGML date attribute requires a valid YYYY-MM-DD date with optional Z or UTC offset"},
        AttributeRow {"creationDate", field("core", "creationDate", "2019-12-31"), kOk, {{"core:creationDate", "2019-12-31"}}},
        AttributeRow {"badCreationDate", field("core", "creationDate", "2019-12-31T10:00"),
            "CityGML metadata date requires YYYY-MM-DD with optional Z or UTC offset"},
        AttributeRow {"storeyHeights", field("bldg", "storeyHeightsAboveGround", " 3 2.5\n2.5 ", " uom=\"m\""), kOk,
            {{"bldg:storeyHeightsAboveGround", QJsonArray {3, 2.5, 2.5}}, {"bldg:storeyHeightsAboveGround.uom", "m"}}},
        AttributeRow {"storeyHeightsBlankUnit", field("bldg", "storeyHeightsAboveGround", "3", " uom=\" \""),
            "CityGML storey heights require a unit"},
        AttributeRow {"storeyHeightNegative", field("bldg", "storeyHeightsBelowGround", "3 -1", " uom=\"m\""),
            "CityGML storey heights require finite nonnegative numbers"},
        AttributeRow {"twoThoroughfareNumbers",
            address(kCountry + "<xAL:Thoroughfare><xAL:ThoroughfareNumber>1</xAL:ThoroughfareNumber>"
                               "<xAL:ThoroughfareNumber> 3 </xAL:ThoroughfareNumber></xAL:Thoroughfare>"),
            kOk,
            {{"bldg:address.CountryName", "Germany"}, {"bldg:address.ThoroughfareNumber", "1"},
                {"bldg:address.ThoroughfareNumber[2]", "3"}}},
        AttributeRow {"foreignNamespaceInXal", address("<xAL:Country><gen:value>x</gen:value></xAL:Country>"),
            "Unsupported namespace in xAL address"},
        AttributeRow {"addressWithPoint", address(kCountry, multiPoint(kPoint)), kOk, {{"bldg:address.CountryName", "Germany"}}},
        AttributeRow {"posWithoutDimension", address(kCountry, multiPoint(kPoint, "")), "Address Point requires a 3D pos"},
        AttributeRow {"posTwoCoordinates",
            address(kCountry, multiPoint("<gml:pointMember><gml:Point><gml:pos>1 2</gml:pos></gml:Point></gml:pointMember>")),
            "Address pos requires three coordinates"},
        AttributeRow {"emptyMultiPoint", address(kCountry, multiPoint("")), "Address MultiPoint must not be empty"},
        AttributeRow {"twoMultiPoints", address(kCountry, multiPoint(kPoint) + multiPoint(kPoint)), "Duplicate address multiPoint"},
        AttributeRow {"noXal", "<bldg:address><core:Address/></bldg:address>", "CityGML address requires xAL 2.0 AddressDetails"},
        AttributeRow {"addressChild", address(kCountry, "<core:street>x</core:street>"), "Unsupported CityGML Address child"},
        AttributeRow {"externalInformationOnly",
            "<core:externalReference><core:informationSystem>x</core:informationSystem></core:externalReference>",
            "Missing CityGML externalObject"},
        AttributeRow {"externalThreeChildren",
            "<core:externalReference><core:informationSystem>x</core:informationSystem><core:externalObject>"
            "<core:name>a</core:name></core:externalObject><core:informationSystem>y</core:informationSystem>"
            "</core:externalReference>",
            "Invalid CityGML externalReference"},
        AttributeRow {"externalBlankTarget",
            "<core:externalReference><core:externalObject><core:uri> </core:uri></core:externalObject></core:externalReference>",
            "Invalid CityGML externalObject target"},
        AttributeRow {"otherNamespacesIgnored",
            "<app:appearance/><gml:name>n</gml:name><bldg:lod2Solid/>" + field("bldg", "roofType", "1000"), kOk,
            {{"bldg:roofType", "1000"}}}),
    [](const ::testing::TestParamInfo<AttributeRow>& info) { return std::string(info.param.name); });

TEST(CityGmlAttributes, StoredFormsAndOrder)
{
    const Attributes result = attributesOf(
        "<core:externalReference><core:informationSystem>x</core:informationSystem><core:externalObject>"
        "<core:name>a</core:name></core:externalObject></core:externalReference>"
        + field("bldg", "function", "1") + field("bldg", "function", "2") + field("bldg", "function", "3"));
    ASSERT_EQ(result.error, "no exception");
    EXPECT_EQ(result.object.value("bldg:function[3]").toString(), "3");
    const QJsonObject external = result.object.value("core:externalReference").toObject();
    EXPECT_EQ(external.value("element").toString(), "externalReference");
    EXPECT_EQ(external.value("children").toArray().size(), 2);
    EXPECT_EQ(result.object.size(), 4);
}

TEST(CityGmlAttributes, KeyBudgetForGenericAndStandard)
{
    QByteArray children;
    for (int i = 0; i < 256; ++i)
        children += generic("intAttribute", "a" + QByteArray::number(i), "1");
    EXPECT_EQ(attributesOf(children).object.size(), 256);
    EXPECT_EQ(attributesOf(children + generic("intAttribute", "more", "1")).error,
        "Invalid, duplicate or reserved CityGML attribute name");
    EXPECT_EQ(attributesOf(children + field("bldg", "roofType", "1")).error, "CityGML attribute budget exceeded");
    // uom and codeSpace keys are not counted against the budget.
    QByteArray almost;
    for (int i = 0; i < 255; ++i)
        almost += generic("intAttribute", "a" + QByteArray::number(i), "1");
    const Attributes withUnit = attributesOf(almost + field("bldg", "measuredHeight", "3", " uom=\"m\""));
    ASSERT_EQ(withUnit.error, "no exception");
    EXPECT_EQ(withUnit.object.size(), 257);
}

TEST(CityGmlAttributes, RepetitionBudgets)
{
    const auto heights = [](int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += "3 ";
        return field("bldg", "storeyHeightsAboveGround", text, " uom=\"m\"");
    };
    EXPECT_EQ(attributesOf(heights(1024)).object.value("bldg:storeyHeightsAboveGround").toArray().size(), 1024);
    EXPECT_EQ(attributesOf(heights(1025)).error, "CityGML storey height count exceeds limit");
    EXPECT_EQ(attributesOf(field("bldg", "storeyHeightsAboveGround", QByteArray(65537, '1'), " uom=\"m\"")).error,
        "CityGML storey height text budget exceeded");

    EXPECT_EQ(attributesOf(generic("stringAttribute", "s", QByteArray(65536, 'x'))).object.value("s").toString().size(),
        65536);
    EXPECT_EQ(attributesOf(generic("stringAttribute", "s", QByteArray(65537, 'x'))).error,
        "CityGML attribute value exceeds limit");
    EXPECT_EQ(attributesOf(generic("stringAttribute", QByteArray(257, 'n'), "x")).error,
        "Invalid, duplicate or reserved CityGML attribute name");

    const auto leaves = [](int count) {
        QByteArray details;
        for (int i = 0; i < count; ++i)
            details += "<xAL:AddressLine>l</xAL:AddressLine>";
        return address(details);
    };
    EXPECT_EQ(attributesOf(leaves(128)).object.value("bldg:address.AddressLine[128]").toString(), "l");
    EXPECT_EQ(attributesOf(leaves(129)).error, "CityGML address value budget exceeded");

    const auto elements = [](int count) {
        QByteArray details;
        for (int i = 1; i < count; ++i)
            details += "<xAL:Locality/>";
        return address(details);
    };
    EXPECT_EQ(attributesOf(elements(1024)).error, "no exception");
    EXPECT_EQ(attributesOf(elements(1025)).error, "CityGML address structure budget exceeded");

    const auto nested = [](int depth) {
        QByteArray open;
        QByteArray close;
        for (int i = 0; i < depth; ++i) {
            open += "<xAL:Locality>";
            close.prepend("</xAL:Locality>");
        }
        return address(open + close);
    };
    EXPECT_EQ(attributesOf(nested(16)).error, "no exception");
    EXPECT_EQ(attributesOf(nested(17)).error, "CityGML address structure budget exceeded");

    const auto points = [](int count) {
        QByteArray members;
        for (int i = 0; i < count; ++i)
            members += "<gml:Point><gml:pos>1 2 3</gml:pos></gml:Point>";
        return address(kCountry, multiPoint("<gml:pointMembers>" + members + "</gml:pointMembers>"));
    };
    EXPECT_EQ(attributesOf(points(256)).error, "no exception");
    EXPECT_EQ(attributesOf(points(257)).error, "CityGML address point budget exceeded");
}

TEST(CityGmlAttributes, ReliefHeader)
{
    const auto header = [](const QByteArray& children) {
        ReliefHeader result;
        const std::string error = thrownBy([&] {
            ParsedTree tree = parseTree(cityModel("<dem:ReliefFeature gml:id=\"r\">" + children + "</dem:ReliefFeature>"));
            result = tree.reader->readReliefHeader(tree.root.children.front());
        }).message;
        return std::make_pair(error, result);
    };
    const auto ok = header("<gml:name> Hills </gml:name><dem:lod>2</dem:lod><dem:reliefComponent/>");
    EXPECT_EQ(ok.first, "no exception");
    EXPECT_EQ(ok.second.name, "Hills");
    EXPECT_EQ(ok.second.lod, "2");
    EXPECT_EQ(header("<dem:lod>5</dem:lod>").first, "Invalid relief LoD");
    EXPECT_EQ(header("<dem:lod>02</dem:lod>").first, "Invalid relief LoD");
    EXPECT_EQ(header("<dem:lod>1</dem:lod><dem:lod>1</dem:lod>").first, "Invalid relief LoD");
    EXPECT_EQ(header("<gml:name>a</gml:name><gml:name>b</gml:name><dem:lod>1</dem:lod>").first, "Invalid relief name");
    EXPECT_EQ(header("<gml:name>a</gml:name>").first, "Relief requires explicit LoD");
}

TEST(CityGmlDate, UtcInstantOfLocalMidnight)
{
    const QDateTime east = parseDate(QStringLiteral("2020-05-01+02:00"));
    EXPECT_EQ(east, QDateTime(QDate(2020, 5, 1), QTime(0, 0), Qt::UTC).addSecs(-2 * 3600));
    EXPECT_EQ(east, QDateTime(QDate(2020, 4, 30), QTime(22, 0), Qt::UTC));
    const QDateTime west = parseDate(QStringLiteral("2020-05-01-05:30"));
    EXPECT_EQ(west, QDateTime(QDate(2020, 5, 1), QTime(5, 30), Qt::UTC));
    EXPECT_EQ(west.timeSpec(), Qt::UTC);
    EXPECT_EQ(parseDate(QStringLiteral("2020-05-01")), QDateTime(QDate(2020, 5, 1), QTime(0, 0), Qt::UTC));
    for (const char* invalid : {"2020-5-01", "2020-05-01T00:00", "2020-05-01+15:00", "2020-05-01+10:60",
             "2020-02-30", "2020-05-01 Z", ""})
        EXPECT_FALSE(parseDate(QString::fromLatin1(invalid)).isValid()) << invalid;
}

} // namespace
