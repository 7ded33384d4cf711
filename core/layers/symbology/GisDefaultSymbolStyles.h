#pragma once

#include "core/foundation/shapes/GisShapeType.h"
#include "core/layers/layers/GisLayerStyle.h"
#include "core/layers/symbology/GisGeometryOperationStyle.h"
#include "core/layers/symbology/GisLabelPreset.h"
#include "core/layers/symbology/GisSymbolStyleRole.h"
#include "core/layers/symbology/GisSymbolTheme.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

#include <optional>

namespace Vantrel::Core::Symbology {

// Catalogue of ready-made styles: colour themes with a canvas colour and a
// style per symbol role, label presets, and the styles of two geometry
// operations. Names are matched ignoring case, blanks, '-', '_' and '/'.
// Numbers outside a table fall back to its first entry (geometry
// operations: to FindDeleteLoopsResultPolygon).
class VANTREL_CORE_EXPORT GisDefaultSymbolStyles {
public:
    GisDefaultSymbolStyles& operator=(const GisDefaultSymbolStyles&) { return *this; }
    GisDefaultSymbolStyles& operator=(GisDefaultSymbolStyles&&) noexcept { return *this; }

    static GisSymbolTheme defaultTheme();
    static QString canvasColor();
    static QString canvasColor(GisSymbolTheme theme);
    static Layers::GisLayerStyle style(GisSymbolTheme theme, GisSymbolStyleRole role);
    static Layers::GisLayerStyle style(GisSymbolStyleRole role);
    static Layers::GisLayerStyle styleForShapeType(GisSymbolTheme theme, Shapes::GisShapeType shapeType);
    static Layers::GisLayerStyle styleForShapeType(Shapes::GisShapeType shapeType);
    static Layers::GisLayerStyle labelStyle(GisLabelPreset preset);
    static Layers::GisLayerStyle geometryOperationStyle(GisGeometryOperationStyle operation);

    static QString name(GisSymbolTheme theme);
    static QString name(GisSymbolStyleRole role);
    static QString name(GisLabelPreset preset);
    static QString name(GisGeometryOperationStyle operation);
    static QList<QString> themeNames();
    static QList<QString> roleNames();
    static QList<QString> labelPresetNames();
    static QList<QString> geometryOperationStyleNames();

    static std::optional<GisSymbolTheme> findThemeByName(const QString& name);
    static std::optional<GisSymbolStyleRole> findRoleByName(const QString& name);
    static std::optional<GisLabelPreset> findLabelPresetByName(const QString& name);
    // Leave `out` untouched when a name is not found.
    static bool tryGetStyle(const QString& themeName, const QString& roleName, Layers::GisLayerStyle& out);
    static bool tryGetLabelStyle(const QString& presetName, Layers::GisLayerStyle& out);

private:
    static QString normalizedName(const QString& name);
};

} // namespace Vantrel::Core::Symbology
