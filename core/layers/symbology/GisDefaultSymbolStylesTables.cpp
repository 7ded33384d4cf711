// The catalogue of GisDefaultSymbolStyles: themes, label presets and the
// fill, line and point values of every theme and role.
#include "core/layers/symbology/GisDefaultSymbolStylesTables.h"

namespace Vantrel::Core::Symbology::DefaultStyleTables {

const ThemeEntry Themes[ThemeCount] = {
    {0, "SoftProfessional", "#F7F9F8", false},
    {1, "ClassicGIS", "#FFFFFF", false},
    {2, "Dark", "#101418", true},
    {3, "HighContrast", "#FFFFFF", false},
    {4, "Presentation", "#F6F7FB", false},
    {5, "Blueprint", "#0F2A44", true},
    {6, "SatelliteOverlay", "#1B1B1B", false},
    {7, "VintageMap", "#F8F2DE", false},
    {8, "Pastel", "#FAFAFA", false},
    {9, "MidnightBlue", "#08141D", true},
    {10, "Monochrome", "#FFFFFF", false},
    {11, "Neon", "#0B0B0B", true},
    {12, "GoogleLight", "#F2F1EC", false},
    {13, "ArcGISProModern", "#EEF4EF", false},
    {14, "QGISGreen", "#E4F1D9", false},
    {15, "GitHub", "#F6F8FA", false},
    {16, "MaterialDesign", "#FAFAFA", false},
};

const RoleEntry Roles[RoleCount] = {
    {0, "Unknown"}, {1, "Point"}, {2, "SelectedPoint"}, {3, "LinePrimary"},
    {4, "LineSecondary"}, {5, "Polygon"}, {6, "Selection"},
};

const LabelPresetEntry LabelPresets[LabelPresetCount] = {
    {0, "Classic", "Segoe UI", 10.0f, "#222222", "#FFFFFF", 1.8f, false},
    {1, "Cartographic", "Georgia", 10.0f, "#3A3A2A", "#FFF4D6", 2.0f, false},
    {2, "Modern", "Inter", 10.0f, "#1F2933", "#FFFFFF", 1.8f, true},
    {3, "HighContrast", "Segoe UI", 11.0f, "#000000", "#FFFFFF", 2.0f, true},
};

const RoleValues PointRole[ThemeCount] = {
    {"#E85D3D", "#8F2F20", "#E85D3D", 235, 1.0f, 6.0f}, // 0 SoftProfessional
    {"#D9534F", "#6E1F1A", "#D9534F", 230, 1.0f, 6.0f}, // 1 ClassicGIS
    {"#FF6B4A", "#FFD0C2", "#FF6B4A", 230, 1.0f, 6.0f}, // 2 Dark
    {"#FFCC00", "#000000", "#FFCC00", 255, 1.5f, 7.0f}, // 3 HighContrast
    {"#EF476F", "#7F1D3A", "#EF476F", 235, 1.2f, 8.0f}, // 4 Presentation
    {"#FFD166", "#8A5A00", "#FFD166", 255, 1.0f, 6.0f}, // 5 Blueprint
    {"#FFD166", "#7A4F00", "#FFD166", 255, 1.0f, 6.0f}, // 6 SatelliteOverlay
    {"#8B5E34", "#4E3D2F", "#8B5E34", 230, 1.0f, 6.0f}, // 7 VintageMap
    {"#F28C6A", "#A84C34", "#F28C6A", 230, 1.0f, 6.0f}, // 8 Pastel
    {"#FF8A5B", "#FFD0BF", "#FF8A5B", 235, 1.0f, 6.0f}, // 9 MidnightBlue
    {"#000000", "#000000", "#000000", 255, 1.0f, 6.0f}, // 10 Monochrome
    {"#00FF88", "#D5FFE8", "#00FF88", 255, 1.0f, 7.0f}, // 11 Neon
    {"#EA4335", "#A52714", "#EA4335", 230, 1.0f, 6.0f}, // 12 GoogleLight
    {"#C94F3D", "#7A241A", "#C94F3D", 230, 1.0f, 6.0f}, // 13 ArcGISProModern
    {"#D95F02", "#7F3300", "#D95F02", 230, 1.0f, 6.0f}, // 14 QGISGreen
    {"#CF222E", "#82071E", "#CF222E", 230, 1.0f, 6.0f}, // 15 GitHub
    {"#6750A4", "#3D2D67", "#6750A4", 230, 1.0f, 6.0f}, // 16 MaterialDesign
};

const RoleValues SelectionRole[ThemeCount] = {
    {"#FFD166", "#A66A00", "#FFD166", 220, 2.2f, 9.0f}, // 0 SoftProfessional
    {"#00AEEF", "#006F9E", "#00AEEF", 180, 2.4f, 9.0f}, // 1 ClassicGIS
    {"#FFD166", "#FFF3B0", "#FFD166", 210, 2.4f, 9.0f}, // 2 Dark
    {"#00FFFF", "#000000", "#00FFFF", 220, 2.6f, 10.0f}, // 3 HighContrast
    {"#FFD166", "#8A5A00", "#FFD166", 220, 2.8f, 11.0f}, // 4 Presentation
    {"#FF595E", "#FFE1E3", "#FF595E", 230, 2.6f, 9.0f}, // 5 Blueprint
    {"#FF9F1C", "#8A4B00", "#FF9F1C", 240, 2.6f, 9.0f}, // 6 SatelliteOverlay
    {"#B85C38", "#5A2E1C", "#B85C38", 220, 2.3f, 9.0f}, // 7 VintageMap
    {"#7DCE82", "#2F7D36", "#7DCE82", 220, 2.3f, 9.0f}, // 8 Pastel
    {"#49D6FF", "#D9F7FF", "#49D6FF", 220, 2.6f, 9.0f}, // 9 MidnightBlue
    {"#666666", "#000000", "#666666", 180, 2.4f, 9.0f}, // 10 Monochrome
    {"#FF00FF", "#FFD6FF", "#FF00FF", 230, 2.6f, 10.0f}, // 11 Neon
    {"#4285F4", "#174EA6", "#4285F4", 220, 2.4f, 9.0f}, // 12 GoogleLight
    {"#00A2FF", "#005D92", "#00A2FF", 220, 2.4f, 9.0f}, // 13 ArcGISProModern
    {"#F3B600", "#8A6500", "#F3B600", 230, 2.4f, 9.0f}, // 14 QGISGreen
    {"#0969DA", "#033D8B", "#0969DA", 220, 2.4f, 9.0f}, // 15 GitHub
    {"#FFB74D", "#8C5200", "#FFB74D", 220, 2.4f, 9.0f}, // 16 MaterialDesign
};

const RoleValues LinePrimaryRole[ThemeCount] = {
    {"#2F80ED", "#2F80ED", "#2F80ED", 0, 2.0f, 6.0f}, // 0 SoftProfessional
    {"#2E86DE", "#2E86DE", "#2E86DE", 0, 2.0f, 6.0f}, // 1 ClassicGIS
    {"#4EA1FF", "#4EA1FF", "#4EA1FF", 0, 2.0f, 6.0f}, // 2 Dark
    {"#005BFF", "#005BFF", "#005BFF", 0, 2.5f, 7.0f}, // 3 HighContrast
    {"#118AB2", "#118AB2", "#118AB2", 0, 2.8f, 8.0f}, // 4 Presentation
    {"#7EC8FF", "#7EC8FF", "#7EC8FF", 0, 2.0f, 6.0f}, // 5 Blueprint
    {"#00FFFF", "#00FFFF", "#00FFFF", 0, 2.0f, 6.0f}, // 6 SatelliteOverlay
    {"#7A6A45", "#7A6A45", "#7A6A45", 0, 2.0f, 6.0f}, // 7 VintageMap
    {"#74A9CF", "#74A9CF", "#74A9CF", 0, 2.0f, 6.0f}, // 8 Pastel
    {"#49D6FF", "#49D6FF", "#49D6FF", 0, 2.0f, 6.0f}, // 9 MidnightBlue
    {"#000000", "#000000", "#000000", 0, 1.4f, 6.0f}, // 10 Monochrome
    {"#00FFFF", "#00FFFF", "#00FFFF", 0, 2.3f, 7.0f}, // 11 Neon
    {"#FFFFFF", "#DADCE0", "#FFFFFF", 0, 2.0f, 6.0f}, // 12 GoogleLight
    {"#00A2FF", "#00A2FF", "#00A2FF", 0, 2.0f, 6.0f}, // 13 ArcGISProModern
    {"#719C5A", "#719C5A", "#719C5A", 0, 2.0f, 6.0f}, // 14 QGISGreen
    {"#0969DA", "#0969DA", "#0969DA", 0, 2.0f, 6.0f}, // 15 GitHub
    {"#6750A4", "#6750A4", "#6750A4", 0, 2.0f, 6.0f}, // 16 MaterialDesign
};

const RoleValues LineSecondaryRole[ThemeCount] = {
    {"#E85D3D", "#E85D3D", "#E85D3D", 0, 2.0f, 6.0f}, // 0 SoftProfessional
    {"#E4572E", "#E4572E", "#E4572E", 0, 2.0f, 6.0f}, // 1 ClassicGIS
    {"#FF8A5B", "#FF8A5B", "#FF8A5B", 0, 2.0f, 6.0f}, // 2 Dark
    {"#FF00FF", "#FF00FF", "#FF00FF", 0, 2.5f, 7.0f}, // 3 HighContrast
    {"#FF8A5B", "#FF8A5B", "#FF8A5B", 0, 2.8f, 8.0f}, // 4 Presentation
    {"#7EC8FF", "#7EC8FF", "#7EC8FF", 0, 2.0f, 6.0f}, // 5 Blueprint
    {"#00FFFF", "#00FFFF", "#00FFFF", 0, 2.0f, 6.0f}, // 6 SatelliteOverlay
    {"#B85C38", "#B85C38", "#B85C38", 0, 2.0f, 6.0f}, // 7 VintageMap
    {"#F28C6A", "#F28C6A", "#F28C6A", 0, 2.0f, 6.0f}, // 8 Pastel
    {"#FF8A5B", "#FF8A5B", "#FF8A5B", 0, 2.0f, 6.0f}, // 9 MidnightBlue
    {"#000000", "#000000", "#000000", 0, 1.4f, 6.0f}, // 10 Monochrome
    {"#FF00FF", "#FF00FF", "#FF00FF", 0, 2.3f, 7.0f}, // 11 Neon
    {"#FBBC04", "#FBBC04", "#FBBC04", 0, 2.0f, 6.0f}, // 12 GoogleLight
    {"#C94F3D", "#C94F3D", "#C94F3D", 0, 2.0f, 6.0f}, // 13 ArcGISProModern
    {"#D95F02", "#D95F02", "#D95F02", 0, 2.0f, 6.0f}, // 14 QGISGreen
    {"#CF222E", "#CF222E", "#CF222E", 0, 2.0f, 6.0f}, // 15 GitHub
    {"#625B71", "#625B71", "#625B71", 0, 2.0f, 6.0f}, // 16 MaterialDesign
};

const RoleValues PolygonRole[ThemeCount] = {
    {"#DDEBE7", "#6F8D88", "#E85D3D", 215, 0.9f, 6.0f}, // 0 SoftProfessional
    {"#E8F0EA", "#7B8F88", "#D9534F", 220, 0.9f, 6.0f}, // 1 ClassicGIS
    {"#1F2A2E", "#5F7F7A", "#FF6B4A", 225, 0.9f, 6.0f}, // 2 Dark
    {"#FFFFFF", "#000000", "#FFCC00", 80, 1.4f, 7.0f}, // 3 HighContrast
    {"#D8F3DC", "#40916C", "#EF476F", 220, 1.2f, 8.0f}, // 4 Presentation
    {"#143E5E", "#6AB7FF", "#FFD166", 210, 1.0f, 6.0f}, // 5 Blueprint
    {"#FFFFFF", "#FFFFFF", "#FFD166", 8, 1.1f, 6.0f}, // 6 SatelliteOverlay
    {"#EFE6C9", "#947E52", "#8B5E34", 230, 1.0f, 6.0f}, // 7 VintageMap
    {"#E8F4F0", "#95B8AF", "#F28C6A", 225, 0.9f, 6.0f}, // 8 Pastel
    {"#112531", "#5B9FB2", "#FF8A5B", 230, 1.0f, 6.0f}, // 9 MidnightBlue
    {"#FFFFFF", "#000000", "#000000", 255, 1.0f, 6.0f}, // 10 Monochrome
    {"#1B1B1B", "#00FFFF", "#00FF88", 230, 1.0f, 7.0f}, // 11 Neon
    {"#F2F1EC", "#C9C9C9", "#EA4335", 235, 0.8f, 6.0f}, // 12 GoogleLight
    {"#EEF4EF", "#A3B2A4", "#C94F3D", 230, 0.9f, 6.0f}, // 13 ArcGISProModern
    {"#E4F1D9", "#719C5A", "#D95F02", 230, 0.9f, 6.0f}, // 14 QGISGreen
    {"#EAF2F8", "#8AA4B0", "#CF222E", 230, 0.9f, 6.0f}, // 15 GitHub
    {"#FAFAFA", "#79747E", "#6750A4", 230, 0.9f, 6.0f}, // 16 MaterialDesign
};

const GeometryOperationEntry GeometryOperations[GeometryOperationCount] = {
    {0, "GetCrossingsLeftLine", GisSymbolStyleRole::LinePrimary, {"#2F80ED", "#2F80ED", "#2F80ED", 0, 2.5f, 6.0f}},
    {1, "GetCrossingsRightLine", GisSymbolStyleRole::LineSecondary, {"#EB5757", "#EB5757", "#EB5757", 0, 2.5f, 6.0f}},
    {2, "GetCrossingsIntersectionPoint", GisSymbolStyleRole::Point, {"#F2C94C", "#6B4E00", "#F2C94C", 255, 1.0f, 7.0f}},
    {3, "FindDeleteLoopsValidPolygon", GisSymbolStyleRole::Polygon, {"#27AE60", "#219653", "#27AE60", 46, 1.5f, 6.0f}},
    {4, "FindDeleteLoopsInvalidPolygon", GisSymbolStyleRole::Polygon, {"#EB5757", "#EB5757", "#EB5757", 36, 1.5f, 6.0f}},
    {5, "FindDeleteLoopsResultPolygon", GisSymbolStyleRole::Polygon, {"#00A676", "#00A676", "#00A676", 35, 2.0f, 6.0f}},
};

} // namespace Vantrel::Core::Symbology::DefaultStyleTables
