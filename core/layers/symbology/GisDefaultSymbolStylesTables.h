#pragma once

#include "core/layers/symbology/GisSymbolStyleRole.h"

// Constant tables behind GisDefaultSymbolStyles (internal).
namespace Vantrel::Core::Symbology::DefaultStyleTables {

constexpr int ThemeCount = 17;
constexpr int RoleCount = 7;
constexpr int LabelPresetCount = 4;
constexpr int GeometryOperationCount = 6;

struct ThemeEntry {
    int value;
    const char* name;
    const char* canvasColor;
    bool dark;
};

struct LabelPresetEntry {
    int value;
    const char* name;
    const char* fontFamily;
    float fontSize;
    const char* labelColor;
    const char* haloColor;
    float haloWidth;
    bool bold;
};

// The six values a theme fixes for one role.
struct RoleValues {
    const char* fillColor;
    const char* lineColor;
    const char* pointColor;
    int fillOpacity;
    float lineWidth;
    float pointSize;
};

struct GeometryOperationEntry {
    int value;
    const char* name;
    GisSymbolStyleRole role;
    RoleValues values;
};

struct RoleEntry {
    int value;
    const char* name;
};

extern const ThemeEntry Themes[ThemeCount];
extern const RoleEntry Roles[RoleCount];
extern const LabelPresetEntry LabelPresets[LabelPresetCount];
extern const GeometryOperationEntry GeometryOperations[GeometryOperationCount];
// By theme; SelectionRole serves SelectedPoint and Selection, PolygonRole
// serves Polygon, Unknown and every other role number.
extern const RoleValues PointRole[ThemeCount];
extern const RoleValues SelectionRole[ThemeCount];
extern const RoleValues LinePrimaryRole[ThemeCount];
extern const RoleValues LineSecondaryRole[ThemeCount];
extern const RoleValues PolygonRole[ThemeCount];

} // namespace Vantrel::Core::Symbology::DefaultStyleTables
