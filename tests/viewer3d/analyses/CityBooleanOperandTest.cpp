#include "CityQueryFixtures.h"

#include "viewer3d/analyses/CityBooleanOperand.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Vantrel3D::CityBooleanOperand;
using Vantrel3DTest::CityQueryModel;

std::shared_ptr<const Vantrel3D::PlacedModel> operandPlaced(const CityQueryModel& model, bool cityGml)
{
    auto placed = std::const_pointer_cast<Vantrel3D::PlacedModel>(model.placed());
    auto data = std::make_shared<Vantrel3D::CityJsonModelData>(*placed->cityJson);
    data->settings.sourceCityGml = cityGml;
    placed->cityJson = std::move(data);
    return placed;
}

// Object "A": geometry 10, hidden geometry 12, geometry 9 twice (first 9
// then the other surface), and a solid "7" over geometries 5 and 3 after a
// hidden surface of geometry 8; object "B": a shell with an empty solid key.
CityQueryModel operandCity()
{
    CityQueryModel city;
    city.flatTriangle("B", {"B"}, 0, 0, 0).geometryIndex = 2;
    auto& shellWithoutKey = city.faces.back();
    shellWithoutKey.shellIndex = 0;
    city.flatTriangle("A", {"A"}, 0, 0, 0).geometryIndex = 10;
    auto& hidden = city.flatTriangle("A", {"A"}, 0, 0, 0);
    hidden.geometryIndex = 12;
    hidden.visible = false;
    city.flatTriangle("A", {"A"}, 0, 0, 0).geometryIndex = 9;
    city.flatTriangle("A", {"A"}, 1, 0, 0).geometryIndex = 9;
    for (std::int64_t geometry : {8, 5, 3}) {
        auto& face = city.flatTriangle("A", {"A"}, 0, 0, 2);
        face.geometryIndex = geometry;
        face.shellIndex = 0;
        face.solidSourceKey = "7";
        if (geometry == 8)
            face.opacity = 0.0f;
    }
    return city;
}

void expectOperands(const std::vector<CityBooleanOperand>& got, const std::vector<CityBooleanOperand>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].objectId, want[i].objectId);
        EXPECT_EQ(got[i].label, want[i].label);
        EXPECT_EQ(got[i].geometryIndex, want[i].geometryIndex);
    }
}

} // namespace

TEST(CityBooleanOperand, OnePerObjectAndSolidOrGeometry)
{
    const CityQueryModel city = operandCity();
    // CityGML: the solid is one operand with the geometry of its first shown surface.
    expectOperands(Vantrel3D::cityBooleanOperands(*operandPlaced(city, true)),
        {{"A", "geometry 10", 10}, {"A", "geometry 9", 9}, {"A", "solid 7", 5}, {"B", "geometry 2", 2}});
    // CityJSON never has solid operands, whatever the surfaces carry.
    expectOperands(Vantrel3D::cityBooleanOperands(*operandPlaced(city, false)),
        {{"A", "geometry 10", 10}, {"A", "geometry 3", 3}, {"A", "geometry 5", 5}, {"A", "geometry 9", 9},
            {"B", "geometry 2", 2}});
}

TEST(CityBooleanOperand, UnavailableModelsAndTheLimit)
{
    const auto placed = operandPlaced(operandCity(), true);
    Vantrel3D::PlacedModel noReference = *placed;
    noReference.reference.reset();
    EXPECT_TRUE(Vantrel3D::cityBooleanOperands(noReference).empty());
    Vantrel3D::PlacedModel noCity = *placed;
    noCity.cityJson.reset();
    EXPECT_TRUE(Vantrel3D::cityBooleanOperands(noCity).empty());

    CityQueryModel many;
    for (int i = 0; i < 1001; ++i)
        many.flatTriangle(QStringLiteral("o%1").arg(i, 4, 10, QLatin1Char('0')), {}, 0, 0, 0);
    EXPECT_TRUE(Vantrel3D::cityBooleanOperands(*operandPlaced(many, false)).empty());
    many.faces.pop_back();
    const auto thousand = Vantrel3D::cityBooleanOperands(*operandPlaced(many, false));
    ASSERT_EQ(thousand.size(), 1000u);
    EXPECT_EQ(thousand.front().objectId, "o0000");
    EXPECT_EQ(thousand.back().objectId, "o0999");
    EXPECT_EQ(thousand.back().label, "geometry 999");
}
