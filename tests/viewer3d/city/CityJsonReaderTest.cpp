#include "viewer3d/city/CityJsonReader.h"

#include "CityJsonFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

using Vantrel3DTest::kLimits;

QJsonArray identityMatrix()
{
    return QJsonArray {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

QJsonObject surfaceTemplate()
{
    return QJsonObject {{"type", "MultiSurface"}, {"lod", "2"},
        {"boundaries", QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {0, 1, 2, 0})})}}};
}

QJsonObject instanceGeometry(const QJsonObject& overrides = {})
{
    QJsonObject instance {{"type", "GeometryInstance"}, {"template", 0}, {"boundaries", QJsonArray {0}},
        {"transformationMatrix", identityMatrix()}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        instance.insert(it.key(), it.value());
    return instance;
}

// A document whose object "tree" holds `instance` of `templateGeometry`.
QJsonObject instanceDocument(const QJsonObject& templateGeometry, const QJsonObject& instance)
{
    const QJsonObject templates {{"templates", QJsonArray {QJsonValue(templateGeometry)}},
        {"vertices-templates", QJsonArray {QJsonArray {0, 0, 0}, QJsonArray {1, 0, 0}, QJsonArray {0, 1, 0}}}};
    const QJsonObject objects {{"tree", QJsonObject {{"type", "SolitaryVegetationObject"},
                                             {"geometry", QJsonArray {QJsonValue(instance)}}}}};
    return cityJsonRoot(objects, QJsonArray {QJsonValue(QJsonArray {100, 200, 10})}, QJsonObject {{"geometry-templates", templates}});
}

QJsonObject withGeometry(const QJsonObject& geometry)
{
    return cityJsonRoot(QJsonObject {{"b", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(geometry)}}}}},
        unitCubeVertices());
}

QJsonObject ringGeometry(const QJsonValue& index)
{
    return QJsonObject {{"type", "MultiSurface"}, {"boundaries", QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {0, 1, index})})}}};
}

QJsonObject replaced(QJsonObject root, const QString& key, const QJsonValue& value)
{
    root.insert(key, value);
    return root;
}

QJsonObject removed(QJsonObject root, const QString& key)
{
    root.remove(key);
    return root;
}

QJsonObject withTransform(const QJsonValue& scale, const QJsonValue& translate)
{
    return replaced(cityJsonRoot({}, {}), "transform", QJsonObject {{"scale", scale}, {"translate", translate}});
}

QString wrapped(const char* message)
{
    return QStringLiteral("CityObject tree GeometryInstance: %1").arg(QLatin1String(message));
}

QJsonValue nested(int arrays, const QJsonValue& inner)
{
    QJsonValue value = inner;
    for (int i = 0; i < arrays; ++i)
        value = QJsonArray {QJsonValue(value)};
    return value;
}

struct RefusalCase {
    const char* name;
    std::function<QByteArray()> text;
    QString message;
    CityJsonInstanceLimits limits = kLimits;
};

void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class CityJsonRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CityJsonRefusal, NamesTheFirstFailingCheck)
{
    const RefusalCase& row = GetParam();
    const Thrown thrown = thrownBy([&] { readCityJson(row.text(), {}, row.limits); });
    EXPECT_EQ(thrown.message, row.message.toStdString());
    EXPECT_EQ(thrown.kind, "invalid_argument");
}

const QJsonObject kBase = cityJsonRoot({}, {});

// The base document whose "vertices" member is `text` as written.
QByteArray withVertexText(const char* text)
{
    return bytesOf(replaced(kBase, "vertices", QJsonArray {})).replace("\"vertices\":[]", QByteArray("\"vertices\":") + text);
}

INSTANTIATE_TEST_SUITE_P(Reader, CityJsonRefusal,
    ::testing::Values(
        RefusalCase {"notJson", [] { return QByteArray("{\"type\":"); }, "Invalid CityJSON document"},
        RefusalCase {"arrayRoot", [] { return QByteArray("[1]"); }, "Invalid CityJSON document"},
        RefusalCase {"sequenceFeature", [] { return bytesOf(replaced(kBase, "type", "CityJSONFeature")); },
            "Expected a CityJSON document (not CityJSONSeq/CityGML)"},
        RefusalCase {"threePartVersion", [] { return bytesOf(replaced(kBase, "version", "2.0.1")); },
            "Unsupported CityJSON version"},
        RefusalCase {"numericVersion", [] { return bytesOf(replaced(kBase, "version", 2.0)); },
            "Unsupported CityJSON version"},
        RefusalCase {"versionBeforeObjects",
            [] { return bytesOf(removed(replaced(kBase, "version", "3.0"), "CityObjects")); },
            "Unsupported CityJSON version"},
        RefusalCase {"missingObjects", [] { return bytesOf(removed(kBase, "CityObjects")); },
            "CityJSON requires CityObjects and vertices"},
        RefusalCase {"verticesObject", [] { return bytesOf(replaced(kBase, "vertices", QJsonObject {})); },
            "CityJSON requires CityObjects and vertices"},
        RefusalCase {"transformArray", [] { return bytesOf(replaced(kBase, "transform", QJsonArray {})); },
            "Invalid CityJSON transform"},
        RefusalCase {"noTransform11",
            [] { return bytesOf(replaced(removed(kBase, "transform"), "version", "1.1")); },
            "CityJSON 1.1/2.0 requires transform"},
        RefusalCase {"noTransform20", [] { return bytesOf(removed(kBase, "transform")); },
            "CityJSON 1.1/2.0 requires transform"},
        RefusalCase {"twoElementScale",
            [] { return bytesOf(withTransform(QJsonArray {1, 1}, QJsonArray {0, 0, 0})); },
            "Invalid CityJSON transform dimensions"},
        RefusalCase {"scaleNotArray", [] { return bytesOf(withTransform(1, QJsonArray {0, 0, 0})); },
            "Invalid CityJSON transform dimensions"},
        RefusalCase {"zeroScale",
            [] { return bytesOf(withTransform(QJsonArray {1, 0, 1}, QJsonArray {0, 0, 0})); },
            "Invalid CityJSON transform values"},
        RefusalCase {"negativeScale",
            [] { return bytesOf(withTransform(QJsonArray {1, 1, -1}, QJsonArray {0, 0, 0})); },
            "Invalid CityJSON transform values"},
        RefusalCase {"stringTranslate",
            [] { return bytesOf(withTransform(QJsonArray {1, 1, 1}, QJsonArray {0, "0", 0})); },
            "Invalid CityJSON transform values"},
        RefusalCase {"vertexNotArray", [] { return bytesOf(replaced(kBase, "vertices", QJsonArray {7})); },
            "Invalid CityJSON vertex"},
        RefusalCase {"vertexXY",
            [] { return bytesOf(replaced(kBase, "vertices", QJsonArray {QJsonValue(QJsonArray {1, 2})})); },
            "CityJSON vertex requires XYZ"},
        RefusalCase {"vertexString",
            [] { return bytesOf(replaced(kBase, "vertices", QJsonArray {QJsonValue(QJsonArray {1, 2, "3"})})); },
            "Non-numeric CityJSON coordinate"},
        // Scale 1e300 takes a 64-bit vertex past the largest double, whatever the vertices hold.
        RefusalCase {"coordinateOverflow",
            [] {
                return bytesOf(replaced(withTransform(QJsonArray {1e300, 1, 1}, QJsonArray {0, 0, 0}), "vertices",
                    QJsonArray {QJsonValue(QJsonArray {1e10, 0, 0})}));
            },
            "CityJSON transform.scale takes 64-bit vertices beyond finite coordinates"},
        RefusalCase {"scaleOverflowsOnSmallVertices",
            [] {
                return bytesOf(replaced(withTransform(QJsonArray {1, 1, 1e300}, QJsonArray {0, 0, 0}), "vertices",
                    QJsonArray {QJsonValue(QJsonArray {1, 2, 3})}));
            },
            "CityJSON transform.scale takes 64-bit vertices beyond finite coordinates"},
        // Under a transform vertices are integers on its grid.
        RefusalCase {"vertexFraction",
            [] { return bytesOf(replaced(kBase, "vertices", QJsonArray {QJsonValue(QJsonArray {0.5, 0, 0})})); },
            "CityJSON vertices value is not an integer"},
        RefusalCase {"vertexFractionUnderVersion10Transform",
            [] {
                return bytesOf(replaced(replaced(kBase, "version", "1.0"), "vertices",
                    QJsonArray {QJsonValue(QJsonArray {0, 0, 2.25})}));
            },
            "CityJSON vertices value is not an integer"},
        // Written as integers one past each end of the signed 64-bit range.
        RefusalCase {"vertexTextBeyond64Bits",
            [] { return withVertexText("[[9223372036854775808,0,0]]"); },
            "CityJSON vertices value does not fit a 64-bit integer"},
        RefusalCase {"vertexTextBelow64Bits",
            [] { return withVertexText("[[0,-9223372036854775809,0]]"); },
            "CityJSON vertices value does not fit a 64-bit integer"},
        RefusalCase {"vertexFractionBeyond53Bits",
            [] { return withVertexText("[[0,0,9007199254740993.5]]"); },
            "CityJSON vertices value is not an integer"},
        // 2^53 and 2^53 + 1 read exactly, but a scale of 1 puts both on one double.
        RefusalCase {"neighboursMergeAtScaleOne",
            [] { return withVertexText("[[9007199254740992,0,0],[9007199254740993,0,0]]"); },
            "CityJSON transform.scale is too fine for the vertices' range to give distinct coordinates"},
        // 2^64 and a bare 1e308: integers no 64-bit integer holds.
        RefusalCase {"vertexBeyond64Bits",
            [] {
                return bytesOf(replaced(kBase, "vertices",
                    QJsonArray {QJsonValue(QJsonArray {0, 18446744073709551616.0, 0})}));
            },
            "CityJSON vertices value does not fit a 64-bit integer"},
        RefusalCase {"vertexHuge",
            [] { return bytesOf(replaced(kBase, "vertices", QJsonArray {QJsonValue(QJsonArray {0, 0, -1e308})})); },
            "CityJSON vertices value does not fit a 64-bit integer"},
        // Doubles near 1e285 lie far more than a millimetre apart: every vertex would fall on one x.
        RefusalCase {"translateSwampsScale",
            [] {
                return bytesOf(replaced(withTransform(QJsonArray {0.001, 0.001, 0.001}, QJsonArray {-1e285, 0, 0}),
                    "vertices", QJsonArray {QJsonValue(QJsonArray {0, 0, 0}), QJsonValue(QJsonArray {1, 0, 0})}));
            },
            "CityJSON transform.translate is too large for transform.scale to give distinct coordinates"},
        RefusalCase {"objectNotObject",
            [] { return bytesOf(replaced(kBase, "CityObjects", QJsonObject {{"a", 1}})); }, "Invalid CityObject"},
        RefusalCase {"objectWithoutType",
            [] { return bytesOf(replaced(kBase, "CityObjects", QJsonObject {{"a", QJsonObject {}}})); },
            "Missing CityObject type"},
        RefusalCase {"parentsNotArray",
            [] {
                return bytesOf(replaced(kBase, "CityObjects",
                    QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"parents", "b"}}}}));
            },
            "Invalid CityObject hierarchy"},
        RefusalCase {"selfParent",
            [] {
                return bytesOf(replaced(kBase, "CityObjects",
                    QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"parents", QJsonArray {"a"}}}}}));
            },
            "Unresolved CityObject hierarchy reference"},
        RefusalCase {"missingChild",
            [] {
                return bytesOf(replaced(kBase, "CityObjects",
                    QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"children", QJsonArray {"x"}}}}}));
            },
            "Unresolved CityObject hierarchy reference"},
        RefusalCase {"numericParent",
            [] {
                return bytesOf(replaced(kBase, "CityObjects",
                    QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"parents", QJsonArray {1}}}},
                        {"1", QJsonObject {{"type", "Building"}}}}));
            },
            "Unresolved CityObject hierarchy reference"},
        RefusalCase {"geometryNotArray",
            [] {
                return bytesOf(replaced(kBase, "CityObjects",
                    QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"geometry", QJsonObject {}}}}}));
            },
            "Invalid CityObject geometry list"},
        RefusalCase {"geometryNotObject",
            [] {
                return bytesOf(replaced(kBase, "CityObjects",
                    QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {1}}}}}));
            },
            "Invalid CityJSON geometry"},
        RefusalCase {"missingBoundaries",
            [] { return bytesOf(withGeometry(QJsonObject {{"type", "MultiSurface"}})); },
            "Missing CityJSON boundaries"},
        RefusalCase {"fractionIndex", [] { return bytesOf(withGeometry(ringGeometry(3.5))); },
            "CityJSON vertex index outside vertices"},
        RefusalCase {"negativeIndex", [] { return bytesOf(withGeometry(ringGeometry(-1))); },
            "CityJSON vertex index outside vertices"},
        RefusalCase {"nullIndex", [] { return bytesOf(withGeometry(ringGeometry(QJsonValue::Null))); },
            "CityJSON vertex index outside vertices"},
        RefusalCase {"indexEqualsCount", [] { return bytesOf(withGeometry(ringGeometry(8))); },
            "CityJSON vertex index outside vertices"},
        RefusalCase {"semanticsNotObject",
            [] { return bytesOf(withGeometry(replaced(ringGeometry(2), "semantics", QJsonArray {}))); },
            "Invalid CityJSON semantics"},
        RefusalCase {"semanticValuesMissing",
            [] {
                return bytesOf(withGeometry(
                    replaced(ringGeometry(2), "semantics", QJsonObject {{"surfaces", QJsonArray {}}})));
            },
            "Invalid CityJSON semantic arrays"},
        RefusalCase {"semanticSurfaceWithoutType",
            [] {
                return bytesOf(withGeometry(replaced(ringGeometry(2), "semantics",
                    QJsonObject {{"surfaces", QJsonArray {QJsonValue(QJsonObject {})}}, {"values", QJsonArray {0}}})));
            },
            "Invalid CityJSON semantic surface"},
        RefusalCase {"semanticIndexEqualsCount",
            [] {
                return bytesOf(withGeometry(replaced(ringGeometry(2), "semantics",
                    QJsonObject {{"surfaces", QJsonArray {QJsonValue(QJsonObject {{"type", "RoofSurface"}})}},
                        {"values", QJsonArray {1}}})));
            },
            "CityJSON semantic index outside surfaces"},
        RefusalCase {"missingTemplates",
            [] { return bytesOf(removed(instanceDocument(surfaceTemplate(), instanceGeometry()), "geometry-templates")); },
            wrapped("Missing geometry-templates")},
        RefusalCase {"templatesNotArrays",
            [] {
                return bytesOf(replaced(instanceDocument(surfaceTemplate(), instanceGeometry()), "geometry-templates",
                    QJsonObject {{"templates", QJsonArray {}}}));
            },
            wrapped("Invalid geometry-templates arrays")},
        RefusalCase {"templateIndexFraction",
            [] { return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"template", 0.5}}))); },
            wrapped("Invalid template or vertex reference")},
        RefusalCase {"templateNotObject",
            [] {
                QJsonObject root = instanceDocument(surfaceTemplate(), instanceGeometry());
                root.insert("geometry-templates", QJsonObject {{"templates", QJsonArray {1}},
                                                      {"vertices-templates", QJsonArray {}}});
                return bytesOf(root);
            },
            wrapped("Invalid template geometry")},
        RefusalCase {"nestedTemplate",
            [] {
                return bytesOf(instanceDocument(replaced(surfaceTemplate(), "type", "GeometryInstance"), instanceGeometry()));
            },
            wrapped("Only surface/solid templates are supported; nested instances are not supported")},
        RefusalCase {"instanceSemantics",
            [] { return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"material", QJsonObject {}}}))); },
            wrapped("Instance-level semantics or appearance is unsupported; use template bindings")},
        RefusalCase {"twoAnchors",
            [] {
                return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"boundaries", QJsonArray {0, 0}}})));
            },
            wrapped("Instance needs exactly one root anchor")},
        RefusalCase {"anchorOutside",
            [] {
                return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"boundaries", QJsonArray {1}}})));
            },
            wrapped("Invalid template or vertex reference")},
        RefusalCase {"fifteenValues",
            [] {
                QJsonArray matrix = identityMatrix();
                matrix.removeLast();
                return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"transformationMatrix", matrix}})));
            },
            wrapped("Instance matrix requires 16 values")},
        RefusalCase {"stringInMatrix",
            [] {
                QJsonArray matrix = identityMatrix();
                matrix.replace(3, "1");
                return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"transformationMatrix", matrix}})));
            },
            wrapped("Non-finite or non-numeric instance matrix")},
        RefusalCase {"projectiveLastRow",
            [] {
                QJsonArray matrix = identityMatrix();
                matrix.replace(15, 2);
                return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"transformationMatrix", matrix}})));
            },
            wrapped("Only affine instance matrices are supported")},
        RefusalCase {"mirror",
            [] {
                QJsonArray matrix = identityMatrix();
                matrix.replace(0, -1);
                return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"transformationMatrix", matrix}})));
            },
            wrapped("Singular or mirrored instance matrices are not supported")},
        RefusalCase {"singular",
            [] {
                QJsonArray matrix = identityMatrix();
                matrix.replace(10, 0);
                return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry({{"transformationMatrix", matrix}})));
            },
            wrapped("Singular or mirrored instance matrices are not supported")},
        RefusalCase {"templateWithoutBoundaries",
            [] { return bytesOf(instanceDocument(removed(surfaceTemplate(), "boundaries"), instanceGeometry())); },
            wrapped("Missing template boundaries")},
        RefusalCase {"depthNine",
            [] {
                return bytesOf(instanceDocument(replaced(surfaceTemplate(), "boundaries", nested(9, 0)), instanceGeometry()));
            },
            wrapped("Template boundary nesting exceeds limit")},
        RefusalCase {"templateVertexOutside",
            [] {
                return bytesOf(instanceDocument(
                    replaced(surfaceTemplate(), "boundaries", nested(3, QJsonArray {0, 1, 3})), instanceGeometry()));
            },
            wrapped("Invalid template or vertex reference")},
        RefusalCase {"vertexBudget",
            [] { return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry())); },
            wrapped("Instance expanded vertex budget exceeded"), CityJsonInstanceLimits {2, 1000000}},
        RefusalCase {"boundaryWorkBudget",
            [] { return bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry())); },
            wrapped("Instance boundary work budget exceeded"), CityJsonInstanceLimits {100000, 5}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(CityJsonReader, MinimalVersion10DocumentHasOneNote)
{
    const CityJsonDocument document = readCityJson(bytesOf(removed(replaced(kBase, "version", "1.0"), "transform")), {}, kLimits);
    EXPECT_TRUE(document.vertices.empty());
    EXPECT_TRUE(document.instances.empty());
    ASSERT_EQ(document.notes.size(), 1);
    EXPECT_EQ(document.notes.front(),
        "Source CRS coordinates retained; no reprojection, triangulation or rendering in this inspector.");
}

TEST(CityJsonReader, ExtensionsAndAppearanceAddNotesInOrder)
{
    const QJsonObject root = cityJsonRoot(QJsonObject {{"b", buildingObject()}}, unitCubeVertices(),
        QJsonObject {{"extensions", QJsonObject {}}, {"appearance", QJsonObject {{"materials", QJsonArray {}}}}});
    const CityJsonDocument document = readCityJson(bytesOf(root), {}, kLimits);
    ASSERT_EQ(document.notes.size(), 3);
    EXPECT_EQ(document.notes.at(1), "Extensions preserved as JSON; extension-specific interpretation is not implemented.");
    EXPECT_EQ(document.notes.at(2), "Appearance preserved; texture assets are not loaded.");
    EXPECT_EQ(document.json, root);
    EXPECT_EQ(document.vertices.size(), 8u);
}

TEST(CityJsonReader, TransformIsMultiplyThenAdd)
{
    const QJsonObject root = replaced(
        withTransform(QJsonArray {0.001, 0.001, 0.001}, QJsonArray {1000, 2000, 0}), "vertices",
        QJsonArray {QJsonValue(QJsonArray {10, 20, 30})});
    const CityJsonDocument document = readCityJson(bytesOf(root), {}, kLimits);
    ASSERT_EQ(document.vertices.size(), 1u);
    const double scale = 0.001;
    EXPECT_EQ(document.vertices[0].x, 10 * scale + 1000.0);
    EXPECT_EQ(document.vertices[0].y, 20 * scale + 2000.0);
    EXPECT_EQ(document.vertices[0].z, 30 * scale + 0.0);
    EXPECT_NEAR(document.vertices[0].x, 1000.01, 1e-9);
    EXPECT_NEAR(document.vertices[0].z, 0.03, 1e-12);
}

// Vertex integers are read exactly: 2^53 + 1 stays apart from 2^53 where the
// transform's grid can tell them apart; real coordinates still pass where
// there is no transform (1.0) and in our own cache payloads.
TEST(CityJsonReader, VertexIntegersAreExact)
{
    // Translated back by 2^52 metres at half a metre a step: 0 and 0.5.
    QByteArray text = bytesOf(replaced(withTransform(QJsonArray {0.5, 1, 1}, QJsonArray {-4503599627370496.0, 0, 0}),
        "vertices", QJsonArray {QJsonValue(QJsonArray {0, 0, 0})}));
    // The second written with a zero fraction, which a double parse would round to 2^53.
    text.replace("[[0,0,0]]", "[[9007199254740992,0,0],[9007199254740993.0,-1e0,10E-1]]");
    const CityJsonDocument document = readCityJson(text, {}, kLimits);
    ASSERT_EQ(document.vertices.size(), 2u);
    EXPECT_EQ(document.vertices[0].x, 0.0);
    EXPECT_EQ(document.vertices[1].x, 0.5);

    const QJsonObject realCoordinates = replaced(removed(replaced(kBase, "version", "1.0"), "transform"), "vertices",
        QJsonArray {QJsonValue(QJsonArray {0.5, 1.25, 2})});
    EXPECT_EQ(readCityJson(bytesOf(realCoordinates), {}, kLimits).vertices.at(0).y, 1.25);
    const QJsonObject payload = replaced(kBase, "vertices", QJsonArray {QJsonValue(QJsonArray {0.5, 1.25, 2})});
    EXPECT_EQ(readCityJsonText(bytesOf(payload), {}, kLimits, CityJsonVertexText::Payload).vertices.at(0).x, 0.5);
    EXPECT_EQ(thrownBy([&] { readCityJson(bytesOf(payload), {}, kLimits); }).message,
        "CityJSON vertices value is not an integer");
}

TEST(CityJsonReader, AcceptsWhatOnlyLooksOdd)
{
    // Integral fractions, null semantics, cycles and one-sided hierarchy all pass.
    QJsonObject geometry = ringGeometry(3.0);
    geometry.insert("semantics", QJsonObject {{"surfaces", QJsonArray {QJsonValue(QJsonObject {{"type", "RoofSurface"}})}},
                                     {"values", QJsonArray {QJsonValue(QJsonValue::Null)}}});
    const QJsonObject objects {
        {"a", QJsonObject {{"type", "Building"}, {"parents", QJsonArray {"b"}}, {"geometry", QJsonArray {QJsonValue(geometry)}}}},
        {"b", QJsonObject {{"type", "Building"}, {"parents", QJsonArray {"a"}}}},
        {"c", QJsonObject {{"type", "BuildingPart"}, {"parents", QJsonArray {"a"}}}}};
    EXPECT_NO_THROW(readCityJson(bytesOf(cityJsonRoot(objects, unitCubeVertices())), {}, kLimits));
}

TEST(CityJsonReader, IdenticalInstancesExpandOnce)
{
    // Same members in another order and spacing: one key, one expansion.
    const QByteArray text = R"({"type":"CityJSON","version":"2.0",
      "transform":{"scale":[1,1,1],"translate":[0,0,0]},
      "vertices":[[100,200,10]],
      "geometry-templates":{"templates":[{"type":"MultiSurface","lod":"2","boundaries":[[[0,1,2,0,0]]]}],
        "vertices-templates":[[0,0,0],[1,0,0],[0,1,0]]},
      "CityObjects":{
        "t1":{"type":"SolitaryVegetationObject","geometry":[{"type":"GeometryInstance","template":0,
          "boundaries":[0],"transformationMatrix":[2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1]}]},
        "t2":{"type":"SolitaryVegetationObject","geometry":[{"transformationMatrix":[2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1],
          "boundaries":[0],  "template":0, "type":"GeometryInstance"}]}}})";
    const CityJsonDocument document = readCityJson(text, {}, kLimits);
    ASSERT_EQ(document.instances.size(), 1u);
    // Vertex 0 is referenced three times and appended once.
    ASSERT_EQ(document.vertices.size(), 4u);
    EXPECT_EQ(document.vertices[1].x, 100.0);
    EXPECT_EQ(document.vertices[2].x, 102.0);
    EXPECT_EQ(document.vertices[3].y, 202.0);
    EXPECT_EQ(document.vertices[3].z, 10.0);
    const QJsonObject expansion = document.instances.begin()->second;
    EXPECT_EQ(expansion.value("type").toString(), "MultiSurface");
    EXPECT_EQ(expansion.value("boundaries").toArray(),
        (QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {1, 2, 3, 1, 1})})}));
    // The source JSON keeps the instances unexpanded.
    EXPECT_EQ(document.json.value("CityObjects").toObject().value("t1").toObject().value("geometry").toArray()
                  .at(0).toObject().value("type").toString(),
        "GeometryInstance");
    const QJsonObject objects = expandedCityObjects(document);
    for (const char* id : {"t1", "t2"})
        EXPECT_EQ(objects.value(id).toObject().value("geometry").toArray().at(0).toObject(), expansion) << id;
}

TEST(CityJsonReader, CompositeSolidTemplateAtDepthFivePasses)
{
    const QJsonObject templateGeometry = replaced(
        replaced(surfaceTemplate(), "type", "CompositeSolid"), "boundaries", nested(4, QJsonArray {0, 1, 2}));
    const CityJsonDocument document = readCityJson(bytesOf(instanceDocument(templateGeometry, instanceGeometry())), {}, kLimits);
    EXPECT_EQ(document.vertices.size(), 4u);
}

TEST(CityJsonReader, ExpansionStopsAtTheDocumentVertexBudget)
{
    // 1000 template vertices per instance, 100 distinct instances fill the
    // budget exactly; the 101st fails on its first new vertex.
    QJsonArray templateVertices;
    QJsonArray ring;
    for (int i = 0; i < 1000; ++i) {
        templateVertices.append(QJsonArray {i, 0, 0});
        ring.append(i);
    }
    const QJsonObject templates {{"templates", QJsonArray {QJsonValue(QJsonObject {{"type", "MultiSurface"},
                                                   {"boundaries", QJsonArray {QJsonValue(QJsonArray {QJsonValue(ring)})}}})}},
        {"vertices-templates", templateVertices}};
    QJsonObject objects;
    for (int i = 0; i <= 100; ++i) {
        QJsonArray matrix = identityMatrix();
        matrix.replace(3, i);
        objects.insert(QStringLiteral("o%1").arg(i, 3, 10, QLatin1Char('0')),
            QJsonObject {{"type", "CityFurniture"},
                {"geometry", QJsonArray {QJsonValue(instanceGeometry({{"transformationMatrix", matrix}}))}}});
    }
    const QJsonObject root = cityJsonRoot(objects, QJsonArray {QJsonValue(QJsonArray {0, 0, 0})},
        QJsonObject {{"geometry-templates", templates}});
    const Thrown thrown = thrownBy([&] { readCityJson(bytesOf(root), {}, kLimits); });
    EXPECT_EQ(thrown.message, "CityObject o100 GeometryInstance: Instance expanded vertex budget exceeded");
    EXPECT_EQ(thrown.kind, "invalid_argument");
    objects.remove("o100");
    const CityJsonDocument document
        = readCityJson(bytesOf(replaced(root, "CityObjects", objects)), {}, kLimits);
    EXPECT_EQ(document.vertices.size(), 100001u);
}

struct StopAfter {
    int calls = 0;
    int limit;
    void operator()()
    {
        if (++calls == limit)
            throw std::logic_error("stopped");
    }
};

TEST(CityJsonReader, CancelEndsTheReadUnwrapped)
{
    const QByteArray text = bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry()));
    auto stopper = std::make_shared<StopAfter>(StopAfter {0, 10});
    const std::function<void()> cancel = [stopper] { (*stopper)(); };
    try {
        readCityJson(text, cancel, kLimits);
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "stopped");
    }
    EXPECT_EQ(stopper->calls, 10);
}

TEST(CityJsonReader, RoundTripThroughDocumentBytes)
{
    QJsonObject objects {{"b", buildingObject()}};
    objects.insert("tree", QJsonObject {{"type", "SolitaryVegetationObject"}, {"geometry", QJsonArray {QJsonValue(instanceGeometry())}}});
    QJsonObject root = instanceDocument(surfaceTemplate(), instanceGeometry());
    root.insert("CityObjects", objects);
    root.insert("vertices", unitCubeVertices());
    root.insert("transform", QJsonObject {{"scale", QJsonArray {0.001, 0.001, 0.001}}, {"translate", QJsonArray {0.1, 1e6, 7}}});
    root.insert("metadata", QJsonObject {{"referenceSystem", "https://www.opengis.net/def/crs/EPSG/0/7415"}});
    const CityJsonDocument source = readCityJson(bytesOf(root), {}, kLimits);

    const QByteArray bytes = cityJsonDocumentBytes(source, {});
    EXPECT_EQ(bytes, cityJsonDocumentBytes(source, {}));
    EXPECT_TRUE(bytes.contains(R"("transform":{"scale":[1,1,1],"translate":[0,0,0]})"));
    EXPECT_FALSE(bytes.contains("geometry-templates"));
    const CityJsonDocument again = readCityJsonText(bytes, {}, kLimits, CityJsonVertexText::Payload);
    ASSERT_EQ(again.vertices.size(), source.vertices.size());
    for (std::size_t i = 0; i < source.vertices.size(); ++i) {
        EXPECT_EQ(std::memcmp(&again.vertices[i], &source.vertices[i], sizeof(Vec3d)), 0) << i;
    }
    EXPECT_TRUE(again.instances.empty());
    EXPECT_EQ(expandedCityObjects(again), expandedCityObjects(source));
    EXPECT_EQ(again.json.value("metadata"), root.value("metadata"));
}

TEST(CityJsonReader, ChangedInstanceIsRefused)
{
    CityJsonDocument document = readCityJson(bytesOf(instanceDocument(surfaceTemplate(), instanceGeometry())), {}, kLimits);
    QJsonObject objects = document.json.value("CityObjects").toObject();
    QJsonObject tree = objects.value("tree").toObject();
    tree.insert("geometry", QJsonArray {QJsonValue(instanceGeometry({{"template", 0.0}, {"boundaries", QJsonArray {0.0, 0}}}))});
    objects.insert("tree", tree);
    document.json.insert("CityObjects", objects);
    const Thrown thrown = thrownBy([&] { expandedCityObjects(document); });
    EXPECT_EQ(thrown.message, "CityJSON instance changed; re-read source before use");
    EXPECT_EQ(thrown.kind, "invalid_argument");
}

TEST(CityJsonReader, InputLimitIsRefusedBeforeParsing)
{
    const QByteArray oversize(67108865, ' ');
    const Thrown direct = thrownBy([&] { readCityJson(oversize, {}, kLimits); });
    EXPECT_EQ(direct.message, "CityJSON document exceeds 64 MiB input limit");
    EXPECT_EQ(direct.kind, "invalid_argument");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("big.city.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(67108865));
    }
    const Thrown fromFile = thrownBy([&] { readCityJsonFile(path); });
    EXPECT_EQ(fromFile.message, "CityJSON document exceeds 64 MiB input limit");
    EXPECT_EQ(fromFile.kind, "runtime_error");

    const Thrown missing = thrownBy([&] { readCityJsonFile(dir.filePath("absent.json")); });
    EXPECT_EQ(missing.message, "Cannot open CityJSON file");
    EXPECT_EQ(missing.kind, "runtime_error");
}

TEST(CityJsonReader, ReadsAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("b.city.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytesOf(cityJsonRoot(QJsonObject {{"b", buildingObject()}}, unitCubeVertices())));
    }
    EXPECT_EQ(readCityJsonFile(path).vertices.size(), 8u);
}

TEST(CityJsonReader, DeepNestingStaysBounded)
{
    // The JSON parser's own nesting limit refuses this before our walk.
    QByteArray text = R"({"type":"CityJSON","version":"1.0","vertices":[[0,0,0]],"CityObjects":{"a":{"type":"Building","geometry":[{"type":"MultiSurface","boundaries":)";
    text += QByteArray(100000, '[') + "0" + QByteArray(100000, ']') + "}]}}}";
    const Thrown thrown = thrownBy([&] { readCityJson(text, {}, kLimits); });
    EXPECT_EQ(thrown.message, "Invalid CityJSON document");
}

} // namespace
