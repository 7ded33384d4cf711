#include "CityJsonAppearanceFixtures.h"

#include "viewer3d/city/CityJsonMaterialResolver.h"
#include "viewer3d/city/CityJsonRenderSlots.h"
#include "viewer3d/city/CityJsonTextureResolver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

QJsonArray twoMaterials()
{
    return QJsonArray{QJsonObject{{"name", "roof"}, {"diffuseColor", QJsonArray{0.5, 0.25, 1}},
                          {"emissiveColor", QJsonArray{0.1, 0, 0}}, {"specularColor", QJsonArray{1, 1, 1}},
                          {"shininess", 0.2}, {"ambientIntensity", 0.4}, {"isSmooth", true}},
        QJsonObject{{"name", "glass"}, {"transparency", 0.25}}};
}

struct Expected {
    bool present;
    int index;
    float opacity;
    const char* theme;
};

struct MaterialRow {
    const char* name;
    QJsonArray geometries;
    QJsonObject appearance;
    QString theme;
    CityJsonSurface surface;
    std::optional<Expected> expected;
    const char* message;
};

QJsonObject appearanceWith(const QJsonObject& extra = {})
{
    QJsonObject appearance{{"materials", twoMaterials()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        appearance.insert(it.key(), it.value());
    return appearance;
}

QJsonObject themes(const QJsonObject& entries)
{
    return QJsonObject{{"material", entries}};
}

QJsonArray one(const QJsonObject& geometry)
{
    return QJsonArray{QJsonValue(geometry)};
}

} // namespace

TEST(CityJsonMaterialResolver, ResolutionTable)
{
    const QJsonObject valuesTheme{{"values", QJsonArray{0, QJsonValue(), 1}}};
    const QJsonObject valueTheme{{"value", 1}};
    const MaterialRow rows[] = {
        {"no material member, theme selected", one(multiSurface()), appearanceWith(), "summer", squareSurface(0),
            Expected{false, -1, 1.0f, ""}, nullptr},
        {"empty material object", one(multiSurface(themes({}))), appearanceWith(), "", squareSurface(0),
            Expected{false, -1, 1.0f, ""}, nullptr},
        {"one implicit theme", one(multiSurface(themes({{"only", valuesTheme}}))), appearanceWith(), "",
            squareSurface(0), Expected{true, 0, 1.0f, "only"}, nullptr},
        {"null at the surface level", one(multiSurface(themes({{"only", valuesTheme}}))), appearanceWith(), "",
            squareSurface(1), Expected{false, -1, 1.0f, "only"}, nullptr},
        {"transparency 0.25", one(multiSurface(themes({{"only", valuesTheme}}))), appearanceWith(), "",
            squareSurface(2), Expected{true, 1, 0.75f, "only"}, nullptr},
        {"selected theme", one(multiSurface(themes({{"a", valuesTheme}, {"b", valueTheme}}))), appearanceWith(), "b",
            squareSurface(0), Expected{true, 1, 0.75f, "b"}, nullptr},
        {"default theme", one(multiSurface(themes({{"a", valuesTheme}, {"b", valueTheme}}))),
            appearanceWith({{"default-theme-material", "a"}}), "", squareSurface(0), Expected{true, 0, 1.0f, "a"},
            nullptr},
        {"value null", one(multiSurface(themes({{"a", QJsonObject{{"value", QJsonValue()}}}}))), appearanceWith(), "",
            squareSurface(0), Expected{false, -1, 1.0f, "a"}, nullptr},
        {"no appearance", one(multiSurface()), QJsonObject(), "", squareSurface(0), Expected{false, -1, 1.0f, ""},
            nullptr},
        // Refusals, in the order of the checks.
        {"appearance not an object", one(multiSurface()), QJsonObject{{"bad", 1}}, "", squareSurface(0), {},
            "Invalid CityJSON appearance"},
        {"materials not an array", one(multiSurface()), QJsonObject{{"materials", QJsonObject()}}, "",
            squareSurface(0), {}, "Invalid CityJSON material definitions"},
        {"default theme not a string", one(multiSurface()), appearanceWith({{"default-theme-material", 3}}), "",
            squareSurface(0), {}, "Invalid CityJSON default material theme"},
        {"missing geometry", one(multiSurface()), appearanceWith(), "", squareSurface(0, 1), {},
            "Missing material geometry"},
        {"material not an object", one(multiSurface({{"material", QJsonArray{}}})), appearanceWith(), "",
            squareSurface(0), {}, "Invalid CityJSON material themes"},
        {"two themes without default", one(multiSurface(themes({{"a", valuesTheme}, {"b", valueTheme}}))),
            appearanceWith(), "", squareSurface(0), {},
            "Multiple CityJSON material themes require default-theme-material"},
        {"selected theme missing", one(multiSurface(themes({{"a", valuesTheme}}))), appearanceWith(), "summer",
            squareSurface(0), {}, "Default CityJSON material theme missing in geometry"},
        {"theme not an object", one(multiSurface(themes({{"a", 1}}))), appearanceWith(), "", squareSurface(0), {},
            "Default CityJSON material theme missing in geometry"},
        {"value and values", one(multiSurface(themes({{"a", QJsonObject{{"value", 0}, {"values", QJsonArray{}}}}}))),
            appearanceWith(), "", squareSurface(0), {}, "CityJSON material requires either value or values"},
        {"neither", one(multiSurface(themes({{"a", QJsonObject{}}}))), appearanceWith(), "", squareSurface(0), {},
            "CityJSON material requires either value or values"},
        {"path beyond the values", one(multiSurface(themes({{"a", valuesTheme}}))), appearanceWith(), "",
            squareSurface(5), {}, "Invalid material boundary path"},
        {"index 2 of 2", one(multiSurface(themes({{"a", QJsonObject{{"value", 2}}}}))), appearanceWith(), "",
            squareSurface(0), {}, "Invalid CityJSON material index"},
        {"index 0.5", one(multiSurface(themes({{"a", QJsonObject{{"values", QJsonArray{0.5, 0, 0}}}}}))),
            appearanceWith(), "", squareSurface(0), {}, "Invalid CityJSON material index"},
        {"values shape", one(multiSurface(themes({{"a", QJsonObject{{"values", QJsonArray{0, 1}}}}}))),
            appearanceWith(), "", squareSurface(0), {}, "CityJSON material values shape does not match boundaries"},
        {"definition not an object",
            one(multiSurface(themes({{"a", valueTheme}}))), QJsonObject{{"materials", QJsonArray{1, 2}}}, "",
            squareSurface(0), {}, "Invalid CityJSON material object"},
        {"material without name", one(multiSurface(themes({{"a", QJsonObject{{"value", 0}}}}))),
            QJsonObject{{"materials", QJsonArray{QJsonValue(QJsonObject{{"transparency", 0.5}})}}}, "", squareSurface(0), {},
            "CityJSON material name is required"},
        {"two colour components", one(multiSurface(themes({{"a", QJsonObject{{"value", 0}}}}))),
            QJsonObject{{"materials", QJsonArray{QJsonValue(QJsonObject{{"name", "x"}, {"diffuseColor", QJsonArray{1, 1}}})}}},
            "", squareSurface(0), {}, "CityJSON material color requires RGB"},
        {"component 1.5", one(multiSurface(themes({{"a", QJsonObject{{"value", 0}}}}))),
            QJsonObject{{"materials", QJsonArray{QJsonValue(QJsonObject{{"name", "x"}, {"transparency", 1.5}})}}}, "",
            squareSurface(0), {}, "CityJSON material component outside [0,1]"},
        {"specular checked", one(multiSurface(themes({{"a", QJsonObject{{"value", 0}}}}))),
            QJsonObject{{"materials", QJsonArray{QJsonValue(QJsonObject{{"name", "x"}, {"specularColor", QJsonArray{0, 2, 0}}})}}},
            "", squareSurface(0), {}, "CityJSON material component outside [0,1]"},
        {"smooth flag", one(multiSurface(themes({{"a", QJsonObject{{"value", 0}}}}))),
            QJsonObject{{"materials", QJsonArray{QJsonValue(QJsonObject{{"name", "x"}, {"isSmooth", "yes"}})}}}, "",
            squareSurface(0), {}, "Invalid CityJSON smooth flag"},
    };
    for (const MaterialRow& row : rows) {
        SCOPED_TRACE(row.name);
        const bool withAppearance = !row.appearance.isEmpty();
        QJsonObject appearance = row.appearance;
        CityJsonDocument document = appearanceDocument(row.geometries, appearance, withAppearance);
        if (row.appearance.contains("bad"))
            document.json.insert("appearance", 5);
        try {
            CityJsonMaterialResolver resolver(document, row.theme, {});
            const CityJsonSurfaceMaterial result = resolver.resolve(row.surface);
            ASSERT_TRUE(row.expected.has_value()) << "accepted";
            EXPECT_EQ(result.present, row.expected->present);
            EXPECT_EQ(result.index, row.expected->index);
            EXPECT_FLOAT_EQ(result.opacity, row.expected->opacity);
            EXPECT_EQ(result.theme, row.expected->theme);
        } catch (const std::invalid_argument& error) {
            ASSERT_NE(row.message, nullptr) << error.what();
            EXPECT_STREQ(error.what(), row.message);
        }
    }
}

TEST(CityJsonMaterialResolver, MaterialValuesAreReadOnce)
{
    const CityJsonDocument document = appearanceDocument(
        QJsonArray{multiSurface(themes({{"t", QJsonObject{{"values", QJsonArray{0, 0, 1}}}}})),
            multiSurface(themes({{"t", QJsonObject{{"value", 0}}}}))},
        appearanceWith());
    CityJsonMaterialResolver resolver(document, "t", {});
    const CityJsonSurfaceMaterial roof = resolver.resolve(squareSurface(0));
    EXPECT_TRUE(roof.hasDiffuse);
    EXPECT_FLOAT_EQ(roof.diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(roof.emissive[0], 0.1f);
    EXPECT_EQ(roof.material.value("name").toString(), "roof");
    resolver.resolve(squareSurface(1));
    resolver.resolve(squareSurface(0, 1));
    EXPECT_EQ(resolver.materialCache.size(), 1u);
    EXPECT_EQ(resolver.geometryCache.size(), 2u);
    EXPECT_FALSE(resolver.resolve(squareSurface(2)).hasDiffuse);
    EXPECT_EQ(resolver.materialCache.size(), 2u);
}

TEST(CityJsonMaterialResolver, ValueReaders)
{
    EXPECT_FLOAT_EQ(materialComponent(0.0), 0.0f);
    EXPECT_FLOAT_EQ(materialComponent(1.0), 1.0f);
    for (const QJsonValue& bad : {QJsonValue(-0.01), QJsonValue(1.01), QJsonValue("0.5"), QJsonValue()})
        EXPECT_THROW(materialComponent(bad), std::invalid_argument);
    EXPECT_THROW(materialColour(QJsonArray{0, 0, 0, 0}), std::invalid_argument);
    EXPECT_THROW(materialColour(QJsonObject{}), std::invalid_argument);
    const auto colour = materialColour(QJsonArray{0.25, 0.5, 0.75});
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
}

TEST(CityJsonMaterialResolver, CancelPassesThrough)
{
    const CityJsonDocument document
        = appearanceDocument(one(multiSurface(themes({{"a", QJsonObject{{"values", QJsonArray{0, 1, 0}}}}}))),
            appearanceWith());
    CityJsonMaterialResolver resolver(document, "", [] { throw std::logic_error("stop"); });
    EXPECT_THROW(resolver.resolve(squareSurface(0)), std::logic_error);
}

TEST(CityJsonRenderSlots, OpacityAndFlags)
{
    const CityJsonDocument document
        = appearanceDocument(one(multiSurface(themes({{"a", QJsonObject{{"values", QJsonArray{0, QJsonValue(), 1}}}}}))),
            appearanceWith());
    CityJsonMaterialResolver materials(document, "", {});
    CityJsonTextureResolver textures(document, "/tmp/source.city.json", {}, "");
    ModelMaterials model = newCityModelMaterials();
    ASSERT_EQ(model.instances.size(), 1u);
    EXPECT_EQ(model.atlas.size(), QSize(32, 1));
    CityJsonRenderSlots renderSlots;
    std::uint32_t slotOf[3];
    for (int k = 0; k < 3; ++k) {
        const CityJsonSurfaceMaterial material = materials.resolve(squareSurface(k));
        const CityJsonSurfaceTexture texture = textures.resolve(squareSurface(k));
        slotOf[k] = renderSlots.slot(material, texture, material.opacity, textures, model);
    }
    EXPECT_EQ(slotOf[0], 1u);
    EXPECT_EQ(slotOf[1], 0u) << "no material, no texture";
    EXPECT_EQ(slotOf[2], 2u);
    EXPECT_EQ(renderSlots.slot(materials.resolve(squareSurface(0)), {}, 1.0f, textures, model), 1u) << "pair met before";
    ASSERT_EQ(model.instances.size(), 3u);
    EXPECT_EQ(model.instances[1].flags, 16.0f);
    EXPECT_EQ(model.instances[1].baseColorFactor[3], 1.0f);
    EXPECT_EQ(model.instances[2].flags, 528.0f);
    EXPECT_EQ(model.instances[2].baseColorFactor[3], 0.75f);

    // The default record, float by float.
    const ModelMaterialInstance record = defaultCityRenderMaterial();
    float values[46];
    std::memcpy(values, &record, sizeof(values));
    const float expected[46] = {1, 1, 1, 1, 0, 1, -1, 16, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
        0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 46; ++i)
        EXPECT_EQ(values[i], expected[i]) << "float " << i;
}
