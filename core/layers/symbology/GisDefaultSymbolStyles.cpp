#include "core/layers/symbology/GisDefaultSymbolStyles.h"

#include "core/layers/symbology/GisDefaultSymbolStylesTables.h"

#include <algorithm>

namespace Vantrel::Core::Symbology {

using Layers::GisLayerStyle;
namespace T = DefaultStyleTables;

namespace {

int themeIndex(GisSymbolTheme theme)
{
    const int value = int(theme);
    return value >= 0 && value < T::ThemeCount ? value : 0;
}

const T::RoleValues& roleValues(int theme, GisSymbolStyleRole role)
{
    switch (role) {
    case GisSymbolStyleRole::Point:
        return T::PointRole[theme];
    case GisSymbolStyleRole::SelectedPoint:
    case GisSymbolStyleRole::Selection:
        return T::SelectionRole[theme];
    case GisSymbolStyleRole::LinePrimary:
        return T::LinePrimaryRole[theme];
    case GisSymbolStyleRole::LineSecondary:
        return T::LineSecondaryRole[theme];
    case GisSymbolStyleRole::Polygon:
    case GisSymbolStyleRole::Unknown:
        break;
    }
    return T::PolygonRole[theme];
}

const T::LabelPresetEntry& presetEntry(GisLabelPreset preset)
{
    const int value = int(preset);
    return T::LabelPresets[value >= 0 && value < T::LabelPresetCount ? value : 0];
}

const T::GeometryOperationEntry& operationEntry(GisGeometryOperationStyle operation)
{
    const int value = int(operation);
    return T::GeometryOperations[value >= 0 && value < T::GeometryOperationCount ? value
                                                                                 : T::GeometryOperationCount - 1];
}

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// Theme styles and geometry-operation styles share these steps.
GisLayerStyle buildStyle(int theme, GisSymbolStyleRole role, const T::RoleValues& values)
{
    const bool dark = T::Themes[theme].dark;
    const GisLayerStyle labels =
        GisDefaultSymbolStyles::labelStyle(dark ? GisLabelPreset::HighContrast : GisLabelPreset::Modern);
    GisLayerStyle style;
    style.setLabelColor(labels.labelColor());
    style.setLabelFontFamily(labels.labelFontFamily());
    style.setLabelFontSize(labels.labelFontSize());
    style.setLabelHaloColor(labels.labelHaloColor());
    style.setLabelHaloEnabled(labels.labelHaloEnabled());
    style.setLabelHaloWidth(labels.labelHaloWidth());
    style.setLabelBold(labels.labelBold());

    style.setFillColor(text(values.fillColor));
    style.setLineColor(text(values.lineColor));
    style.setPointColor(text(values.pointColor));
    style.setFillOpacity(values.fillOpacity);
    style.setLineWidth(values.lineWidth);
    style.setPointSize(values.pointSize);

    if (role == GisSymbolStyleRole::SelectedPoint || role == GisSymbolStyleRole::Selection) {
        style.setSelectedLineColor(style.lineColor());
        style.setSelectedLineWidth(std::max(style.lineWidth() + 1.0f, 2.0f));
    } else {
        style.setSelectedLineColor(dark ? QStringLiteral("#FFD166") : QStringLiteral("#F59E0B"));
        style.setSelectedLineWidth(3.0f);
    }
    return style;
}

template <typename Entry, int N>
QList<QString> namesOf(const Entry (&table)[N])
{
    QList<QString> out;
    out.reserve(N);
    for (const Entry& entry : table)
        out.append(text(entry.name));
    return out;
}

template <typename Entry, int N>
QString nameOf(const Entry (&table)[N], int value, const char* fallback)
{
    for (const Entry& entry : table) {
        if (entry.value == value)
            return text(entry.name);
    }
    return text(fallback);
}

} // namespace

QString GisDefaultSymbolStyles::normalizedName(const QString& name)
{
    QString key = name.trimmed().toCaseFolded();
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char('-'));
    key.remove(QLatin1Char('_'));
    key.remove(QLatin1Char('/'));
    return key;
}

GisSymbolTheme GisDefaultSymbolStyles::defaultTheme()
{
    return GisSymbolTheme::SoftProfessional;
}

QString GisDefaultSymbolStyles::canvasColor()
{
    return canvasColor(defaultTheme());
}

QString GisDefaultSymbolStyles::canvasColor(GisSymbolTheme theme)
{
    return text(T::Themes[themeIndex(theme)].canvasColor);
}

GisLayerStyle GisDefaultSymbolStyles::style(GisSymbolTheme theme, GisSymbolStyleRole role)
{
    const int index = themeIndex(theme);
    return buildStyle(index, role, roleValues(index, role));
}

GisLayerStyle GisDefaultSymbolStyles::style(GisSymbolStyleRole role)
{
    return style(defaultTheme(), role);
}

GisLayerStyle GisDefaultSymbolStyles::styleForShapeType(GisSymbolTheme theme, Shapes::GisShapeType shapeType)
{
    // Shapefile codes, including the multipoint and Z variants.
    switch (int(shapeType)) {
    case 1:
    case 8:
    case 11:
    case 18:
        return style(theme, GisSymbolStyleRole::Point);
    case 3:
    case 13:
        return style(theme, GisSymbolStyleRole::LinePrimary);
    case 5:
    case 15:
        return style(theme, GisSymbolStyleRole::Polygon);
    default:
        return style(theme, GisSymbolStyleRole::Unknown);
    }
}

GisLayerStyle GisDefaultSymbolStyles::styleForShapeType(Shapes::GisShapeType shapeType)
{
    return styleForShapeType(defaultTheme(), shapeType);
}

GisLayerStyle GisDefaultSymbolStyles::labelStyle(GisLabelPreset preset)
{
    const T::LabelPresetEntry& entry = presetEntry(preset);
    GisLayerStyle style;
    style.setLabelColor(text(entry.labelColor));
    style.setLabelFontFamily(text(entry.fontFamily));
    style.setLabelFontSize(entry.fontSize);
    style.setLabelHaloColor(text(entry.haloColor));
    style.setLabelHaloWidth(entry.haloWidth);
    style.setLabelHaloEnabled(true);
    style.setLabelBold(entry.bold);
    return style;
}

GisLayerStyle GisDefaultSymbolStyles::geometryOperationStyle(GisGeometryOperationStyle operation)
{
    const T::GeometryOperationEntry& entry = operationEntry(operation);
    return buildStyle(0, entry.role, entry.values);
}

QString GisDefaultSymbolStyles::name(GisSymbolTheme theme)
{
    return nameOf(T::Themes, int(theme), "SoftProfessional");
}

QString GisDefaultSymbolStyles::name(GisSymbolStyleRole role)
{
    return nameOf(T::Roles, int(role), "Unknown");
}

QString GisDefaultSymbolStyles::name(GisLabelPreset preset)
{
    return nameOf(T::LabelPresets, int(preset), "Classic");
}

QString GisDefaultSymbolStyles::name(GisGeometryOperationStyle operation)
{
    return nameOf(T::GeometryOperations, int(operation), "FindDeleteLoopsResultPolygon");
}

QList<QString> GisDefaultSymbolStyles::themeNames()
{
    return namesOf(T::Themes);
}

QList<QString> GisDefaultSymbolStyles::roleNames()
{
    return namesOf(T::Roles);
}

QList<QString> GisDefaultSymbolStyles::labelPresetNames()
{
    return namesOf(T::LabelPresets);
}

QList<QString> GisDefaultSymbolStyles::geometryOperationStyleNames()
{
    return namesOf(T::GeometryOperations);
}

namespace {

template <typename Enum, typename Entry, int N>
std::optional<Enum> findByName(const Entry (&table)[N], const QString& key,
                               QString (*normalize)(const QString&))
{
    if (key.isEmpty())
        return std::nullopt;
    for (const Entry& entry : table) {
        if (normalize(text(entry.name)) == key)
            return static_cast<Enum>(entry.value);
    }
    return std::nullopt;
}

} // namespace

std::optional<GisSymbolTheme> GisDefaultSymbolStyles::findThemeByName(const QString& name)
{
    return findByName<GisSymbolTheme>(T::Themes, normalizedName(name), &normalizedName);
}

std::optional<GisSymbolStyleRole> GisDefaultSymbolStyles::findRoleByName(const QString& name)
{
    return findByName<GisSymbolStyleRole>(T::Roles, normalizedName(name), &normalizedName);
}

std::optional<GisLabelPreset> GisDefaultSymbolStyles::findLabelPresetByName(const QString& name)
{
    return findByName<GisLabelPreset>(T::LabelPresets, normalizedName(name), &normalizedName);
}

bool GisDefaultSymbolStyles::tryGetStyle(const QString& themeName, const QString& roleName, GisLayerStyle& out)
{
    const std::optional<GisSymbolTheme> theme = findThemeByName(themeName);
    const std::optional<GisSymbolStyleRole> role = findRoleByName(roleName);
    if (!theme || !role)
        return false;
    out = style(*theme, *role);
    return true;
}

bool GisDefaultSymbolStyles::tryGetLabelStyle(const QString& presetName, GisLayerStyle& out)
{
    const std::optional<GisLabelPreset> preset = findLabelPresetByName(presetName);
    if (!preset)
        return false;
    out = labelStyle(*preset);
    return true;
}

} // namespace Vantrel::Core::Symbology
