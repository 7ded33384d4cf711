#include "core/layers/symbology/GisDefaultSymbolStyles.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Symbology;
using Vantrel::Core::Layers::GisLayerStyle;
using Vantrel::Core::Shapes::GisShapeType;
using Theme = GisSymbolTheme;
using Role = GisSymbolStyleRole;

namespace {

// Field-by-field equality over the values the catalogue sets.
void expectSame(const GisLayerStyle& a, const GisLayerStyle& b, const char* what)
{
    EXPECT_EQ(a.fillColor(), b.fillColor()) << what;
    EXPECT_EQ(a.lineColor(), b.lineColor()) << what;
    EXPECT_EQ(a.pointColor(), b.pointColor()) << what;
    EXPECT_EQ(a.fillOpacity(), b.fillOpacity()) << what;
    EXPECT_EQ(a.lineWidth(), b.lineWidth()) << what;
    EXPECT_EQ(a.pointSize(), b.pointSize()) << what;
    EXPECT_EQ(a.selectedLineColor(), b.selectedLineColor()) << what;
    EXPECT_EQ(a.selectedLineWidth(), b.selectedLineWidth()) << what;
    EXPECT_EQ(a.labelColor(), b.labelColor()) << what;
    EXPECT_EQ(a.labelFontFamily(), b.labelFontFamily()) << what;
    EXPECT_EQ(a.labelFontSize(), b.labelFontSize()) << what;
    EXPECT_EQ(a.labelHaloColor(), b.labelHaloColor()) << what;
    EXPECT_EQ(a.labelHaloWidth(), b.labelHaloWidth()) << what;
    EXPECT_EQ(a.labelHaloEnabled(), b.labelHaloEnabled()) << what;
    EXPECT_EQ(a.labelBold(), b.labelBold()) << what;
    EXPECT_EQ(a.showLabels(), b.showLabels()) << what;
}

} // namespace

TEST(GisDefaultSymbolStyles, ThemeNameMatching)
{
    const struct {
        const char* input;
        int theme; // -1: not found
    } cases[] = {
        {"midnight blue", 9}, {"Midnight-Blue", 9}, {"  MIDNIGHT_BLUE ", 9}, {"midnight/blue", 9},
        {"", -1},             {"   ", -1},          {"Midnight Blues", -1},  {"High Contrast", 3},
        {"qgis green", 14},   {"arcgis-pro modern", 13}, {"SoftProfessional", 0}, {"Midnight.Blue", -1},
    };
    for (const auto& c : cases) {
        const std::optional<Theme> found = GisDefaultSymbolStyles::findThemeByName(QString::fromLatin1(c.input));
        EXPECT_EQ(found ? int(*found) : -1, c.theme) << c.input;
    }
    EXPECT_EQ(GisDefaultSymbolStyles::findLabelPresetByName(QStringLiteral("High Contrast")),
              GisLabelPreset::HighContrast);
    EXPECT_EQ(GisDefaultSymbolStyles::findRoleByName(QStringLiteral("selected point")), Role::SelectedPoint);
    EXPECT_EQ(GisDefaultSymbolStyles::findRoleByName(QStringLiteral("line_primary")), Role::LinePrimary);
    EXPECT_FALSE(GisDefaultSymbolStyles::findRoleByName(QStringLiteral("Nothing")).has_value());
    EXPECT_FALSE(GisDefaultSymbolStyles::findLabelPresetByName(QStringLiteral("Modernist")).has_value());
}

TEST(GisDefaultSymbolStyles, Names)
{
    const QList<QString> themes = GisDefaultSymbolStyles::themeNames();
    ASSERT_EQ(themes.size(), 17);
    EXPECT_EQ(themes.first(), QStringLiteral("SoftProfessional"));
    EXPECT_EQ(themes.last(), QStringLiteral("MaterialDesign"));
    const QList<QString> roles = GisDefaultSymbolStyles::roleNames();
    ASSERT_EQ(roles.size(), 7);
    EXPECT_EQ(roles.first(), QStringLiteral("Unknown"));
    EXPECT_EQ(roles.last(), QStringLiteral("Selection"));
    EXPECT_EQ(GisDefaultSymbolStyles::labelPresetNames(),
              (QList<QString>{QStringLiteral("Classic"), QStringLiteral("Cartographic"), QStringLiteral("Modern"),
                              QStringLiteral("HighContrast")}));
    EXPECT_EQ(GisDefaultSymbolStyles::geometryOperationStyleNames().size(), 6);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(GisDefaultSymbolStyles::name(Theme(i)), themes[i]);
        EXPECT_EQ(GisDefaultSymbolStyles::findThemeByName(themes[i]), Theme(i));
    }
    EXPECT_EQ(GisDefaultSymbolStyles::name(Theme(42)), QStringLiteral("SoftProfessional"));
    EXPECT_EQ(GisDefaultSymbolStyles::name(Role(-1)), QStringLiteral("Unknown"));
    EXPECT_EQ(GisDefaultSymbolStyles::name(Role::Selection), QStringLiteral("Selection"));
    EXPECT_EQ(GisDefaultSymbolStyles::name(GisLabelPreset(9)), QStringLiteral("Classic"));
    EXPECT_EQ(GisDefaultSymbolStyles::name(GisGeometryOperationStyle(9)),
              QStringLiteral("FindDeleteLoopsResultPolygon"));
    EXPECT_EQ(GisDefaultSymbolStyles::name(GisGeometryOperationStyle::GetCrossingsRightLine),
              QStringLiteral("GetCrossingsRightLine"));
}

TEST(GisDefaultSymbolStyles, CanvasAndFallbacks)
{
    EXPECT_EQ(GisDefaultSymbolStyles::defaultTheme(), Theme::SoftProfessional);
    EXPECT_EQ(GisDefaultSymbolStyles::canvasColor(), QStringLiteral("#F7F9F8"));
    EXPECT_EQ(GisDefaultSymbolStyles::canvasColor(Theme(42)), QStringLiteral("#F7F9F8"));
    EXPECT_EQ(GisDefaultSymbolStyles::canvasColor(Theme::MidnightBlue), QStringLiteral("#08141D"));
    EXPECT_EQ(GisDefaultSymbolStyles::canvasColor(Theme::MaterialDesign), QStringLiteral("#FAFAFA"));
    expectSame(GisDefaultSymbolStyles::style(Theme(42), Role::Point),
               GisDefaultSymbolStyles::style(Theme::SoftProfessional, Role::Point), "theme 42");
    expectSame(GisDefaultSymbolStyles::style(Role::LineSecondary),
               GisDefaultSymbolStyles::style(Theme::SoftProfessional, Role::LineSecondary), "default theme");
    expectSame(GisDefaultSymbolStyles::style(Theme::Neon, Role(17)),
               GisDefaultSymbolStyles::style(Theme::Neon, Role::Polygon), "role 17");
    expectSame(GisDefaultSymbolStyles::labelStyle(GisLabelPreset(7)),
               GisDefaultSymbolStyles::labelStyle(GisLabelPreset::Classic), "preset 7");
    expectSame(GisDefaultSymbolStyles::geometryOperationStyle(GisGeometryOperationStyle(9)),
               GisDefaultSymbolStyles::geometryOperationStyle(GisGeometryOperationStyle::FindDeleteLoopsResultPolygon),
               "operation 9");
}

TEST(GisDefaultSymbolStyles, ThemeStyles)
{
    const struct {
        Theme theme;
        Role role;
        const char* fill;
        const char* line;
        const char* point;
        int opacity;
        float lineWidth;
        float pointSize;
        const char* selectedColor;
        float selectedWidth;
        const char* labelFont;
    } cases[] = {
        {Theme::Dark, Role::Selection, "#FFD166", "#FFF3B0", "#FFD166", 210, 2.4f, 9.0f, "#FFF3B0", 3.4f, "Segoe UI"},
        {Theme::Dark, Role::Polygon, "#1F2A2E", "#5F7F7A", "#FF6B4A", 225, 0.9f, 6.0f, "#FFD166", 3.0f, "Segoe UI"},
        {Theme::SoftProfessional, Role::LinePrimary, "#2F80ED", "#2F80ED", "#2F80ED", 0, 2.0f, 6.0f, "#F59E0B",
         3.0f, "Inter"},
        {Theme::SatelliteOverlay, Role::Polygon, "#FFFFFF", "#FFFFFF", "#FFD166", 8, 1.1f, 6.0f, "#F59E0B", 3.0f,
         "Inter"},
        {Theme::SoftProfessional, Role::SelectedPoint, "#FFD166", "#A66A00", "#FFD166", 220, 2.2f, 9.0f, "#A66A00",
         3.2f, "Inter"},
        {Theme::HighContrast, Role::Point, "#FFCC00", "#000000", "#FFCC00", 255, 1.5f, 7.0f, "#F59E0B", 3.0f,
         "Inter"},
        {Theme::Neon, Role::LineSecondary, "#FF00FF", "#FF00FF", "#FF00FF", 0, 2.3f, 7.0f, "#FFD166", 3.0f,
         "Segoe UI"},
        {Theme::GoogleLight, Role::LinePrimary, "#FFFFFF", "#DADCE0", "#FFFFFF", 0, 2.0f, 6.0f, "#F59E0B", 3.0f,
         "Inter"},
        {Theme::MaterialDesign, Role::Unknown, "#FAFAFA", "#79747E", "#6750A4", 230, 0.9f, 6.0f, "#F59E0B", 3.0f,
         "Inter"},
        {Theme::Blueprint, Role::Selection, "#FF595E", "#FFE1E3", "#FF595E", 230, 2.6f, 9.0f, "#FFE1E3", 3.6f,
         "Segoe UI"},
        {Theme::Monochrome, Role::LinePrimary, "#000000", "#000000", "#000000", 0, 1.4f, 6.0f, "#F59E0B", 3.0f,
         "Inter"},
    };
    for (const auto& c : cases) {
        const GisLayerStyle s = GisDefaultSymbolStyles::style(c.theme, c.role);
        const std::string what = std::to_string(int(c.theme)) + "/" + std::to_string(int(c.role));
        EXPECT_EQ(s.fillColor(), QString::fromLatin1(c.fill)) << what;
        EXPECT_EQ(s.lineColor(), QString::fromLatin1(c.line)) << what;
        EXPECT_EQ(s.pointColor(), QString::fromLatin1(c.point)) << what;
        EXPECT_EQ(s.fillOpacity(), c.opacity) << what;
        EXPECT_FLOAT_EQ(s.lineWidth(), c.lineWidth) << what;
        EXPECT_FLOAT_EQ(s.pointSize(), c.pointSize) << what;
        EXPECT_EQ(s.selectedLineColor(), QString::fromLatin1(c.selectedColor)) << what;
        EXPECT_FLOAT_EQ(s.selectedLineWidth(), c.selectedWidth) << what;
        EXPECT_EQ(s.labelFontFamily(), QString::fromLatin1(c.labelFont)) << what;
        EXPECT_FALSE(s.showLabels()) << what;
        EXPECT_FALSE(s.labelItalic()) << what;
        EXPECT_TRUE(s.labelHaloEnabled()) << what;
        EXPECT_TRUE(s.labelBold()) << what; // Modern and HighContrast are both bold
        EXPECT_EQ(s.labelField(), GisLayerStyle().labelField()) << what;
        EXPECT_EQ(s.labelMaxCandidatesPerFeature(), 9) << what;
    }

    const GisLayerStyle dark = GisDefaultSymbolStyles::style(Theme::Dark, Role::Polygon);
    EXPECT_EQ(dark.labelColor(), QStringLiteral("#000000"));
    EXPECT_EQ(dark.labelFontSize(), 11.0f);
    EXPECT_EQ(dark.labelHaloColor(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(dark.labelHaloWidth(), 2.0f);
    const GisLayerStyle soft = GisDefaultSymbolStyles::style(Theme::SoftProfessional, Role::LinePrimary);
    EXPECT_EQ(soft.labelColor(), QStringLiteral("#1F2933"));
    EXPECT_EQ(soft.labelFontSize(), 10.0f);
    EXPECT_FLOAT_EQ(soft.labelHaloWidth(), 1.8f);
}

TEST(GisDefaultSymbolStyles, StyleForShapeType)
{
    const struct {
        int code;
        Role role;
    } cases[] = {{1, Role::Point},        {8, Role::Point},       {11, Role::Point},   {18, Role::Point},
                 {3, Role::LinePrimary},  {13, Role::LinePrimary}, {5, Role::Polygon}, {15, Role::Polygon},
                 {0, Role::Unknown},      {31, Role::Unknown}};
    for (Theme theme : {Theme::SoftProfessional, Theme::Dark, Theme::QGISGreen}) {
        for (const auto& c : cases)
            expectSame(GisDefaultSymbolStyles::styleForShapeType(theme, GisShapeType(c.code)),
                       GisDefaultSymbolStyles::style(theme, c.role), "shape type");
    }
    expectSame(GisDefaultSymbolStyles::styleForShapeType(GisShapeType::Point),
               GisDefaultSymbolStyles::style(Role::Point), "default theme point");
    expectSame(GisDefaultSymbolStyles::style(Theme::Pastel, Role::Unknown),
               GisDefaultSymbolStyles::style(Theme::Pastel, Role::Polygon), "unknown is polygon");
}

TEST(GisDefaultSymbolStyles, LabelPresets)
{
    const struct {
        GisLabelPreset preset;
        const char* family;
        float size;
        const char* color;
        const char* halo;
        float haloWidth;
        bool bold;
    } cases[] = {
        {GisLabelPreset::Classic, "Segoe UI", 10, "#222222", "#FFFFFF", 1.8f, false},
        {GisLabelPreset::Cartographic, "Georgia", 10, "#3A3A2A", "#FFF4D6", 2.0f, false},
        {GisLabelPreset::Modern, "Inter", 10, "#1F2933", "#FFFFFF", 1.8f, true},
        {GisLabelPreset::HighContrast, "Segoe UI", 11, "#000000", "#FFFFFF", 2.0f, true},
    };
    const GisLayerStyle defaults;
    for (const auto& c : cases) {
        const GisLayerStyle s = GisDefaultSymbolStyles::labelStyle(c.preset);
        EXPECT_EQ(s.labelFontFamily(), QString::fromLatin1(c.family));
        EXPECT_EQ(s.labelFontSize(), c.size);
        EXPECT_EQ(s.labelColor(), QString::fromLatin1(c.color));
        EXPECT_EQ(s.labelHaloColor(), QString::fromLatin1(c.halo));
        EXPECT_FLOAT_EQ(s.labelHaloWidth(), c.haloWidth);
        EXPECT_EQ(s.labelBold(), c.bold);
        EXPECT_TRUE(s.labelHaloEnabled());
        EXPECT_FALSE(s.showLabels());
        EXPECT_EQ(s.fillColor(), defaults.fillColor());
        EXPECT_EQ(s.lineWidth(), defaults.lineWidth());
        EXPECT_EQ(s.selectedLineColor(), defaults.selectedLineColor());
    }

    GisLayerStyle out;
    out.setFillColor(QStringLiteral("untouched"));
    EXPECT_FALSE(GisDefaultSymbolStyles::tryGetLabelStyle(QStringLiteral("nope"), out));
    EXPECT_EQ(out.fillColor(), QStringLiteral("untouched"));
    EXPECT_TRUE(GisDefaultSymbolStyles::tryGetLabelStyle(QStringLiteral("cartographic"), out));
    EXPECT_EQ(out.labelFontFamily(), QStringLiteral("Georgia"));
}

TEST(GisDefaultSymbolStyles, TryGetStyle)
{
    GisLayerStyle out;
    out.setFillColor(QStringLiteral("untouched"));
    EXPECT_FALSE(GisDefaultSymbolStyles::tryGetStyle(QStringLiteral("Dark"), QStringLiteral("Nothing"), out));
    EXPECT_FALSE(GisDefaultSymbolStyles::tryGetStyle(QStringLiteral("Darkest"), QStringLiteral("Point"), out));
    EXPECT_EQ(out.fillColor(), QStringLiteral("untouched"));
    EXPECT_TRUE(GisDefaultSymbolStyles::tryGetStyle(QStringLiteral("dark"), QStringLiteral("selected point"), out));
    expectSame(out, GisDefaultSymbolStyles::style(Theme::Dark, Role::SelectedPoint), "tryGetStyle");
}

TEST(GisDefaultSymbolStyles, GeometryOperationStyles)
{
    const struct {
        GisGeometryOperationStyle operation;
        const char* fill;
        const char* line;
        int opacity;
        float lineWidth;
        float pointSize;
    } cases[] = {
        {GisGeometryOperationStyle::GetCrossingsLeftLine, "#2F80ED", "#2F80ED", 0, 2.5f, 6.0f},
        {GisGeometryOperationStyle::GetCrossingsRightLine, "#EB5757", "#EB5757", 0, 2.5f, 6.0f},
        {GisGeometryOperationStyle::GetCrossingsIntersectionPoint, "#F2C94C", "#6B4E00", 255, 1.0f, 7.0f},
        {GisGeometryOperationStyle::FindDeleteLoopsValidPolygon, "#27AE60", "#219653", 46, 1.5f, 6.0f},
        {GisGeometryOperationStyle::FindDeleteLoopsInvalidPolygon, "#EB5757", "#EB5757", 36, 1.5f, 6.0f},
        {GisGeometryOperationStyle::FindDeleteLoopsResultPolygon, "#00A676", "#00A676", 35, 2.0f, 6.0f},
    };
    for (const auto& c : cases) {
        const GisLayerStyle s = GisDefaultSymbolStyles::geometryOperationStyle(c.operation);
        EXPECT_EQ(s.fillColor(), QString::fromLatin1(c.fill));
        EXPECT_EQ(s.pointColor(), QString::fromLatin1(c.fill));
        EXPECT_EQ(s.lineColor(), QString::fromLatin1(c.line));
        EXPECT_EQ(s.fillOpacity(), c.opacity);
        EXPECT_FLOAT_EQ(s.lineWidth(), c.lineWidth);
        EXPECT_FLOAT_EQ(s.pointSize(), c.pointSize);
        EXPECT_EQ(s.selectedLineColor(), QStringLiteral("#F59E0B"));
        EXPECT_EQ(s.selectedLineWidth(), 3.0f);
        EXPECT_EQ(s.labelFontFamily(), QStringLiteral("Inter"));
    }
}
