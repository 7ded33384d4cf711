#pragma once

#include "vantrel.viewer3d_export.h"

#include <QColor>
#include <QString>

namespace Vantrel3D::Interop {

enum class StyleAction { Reset, Filter, Theme, Focus, Color, Appearance, Unknown };

// A layer styling command of Vantrel3D_UpdateLayerStyling, read and checked
// without a viewer: what it asks of which layer, or the failure it ends in
// once its layer was found.
struct StyleCommand {
    StyleAction action = StyleAction::Unknown;
    // "id"; unused by Reset.
    QString layerId;
    // Filter: field and text; Theme: field.
    QString field;
    QString text;
    // Color: invalid for the source colours.
    QColor colour;
    // Appearance.
    bool visible = true;
    float opacity = 1.0f;
    // Set for a command that fails after its layer lookup ("Invalid color.",
    // "Invalid appearance.", "Unknown style action.").
    QString failure;
};

// Throws std::invalid_argument "Style command is required." for null and
// "Invalid style command." for text that is no JSON object. Action names
// are compared exactly.
VANTREL_VIEWER3D_EXPORT StyleCommand parseStyleCommand(const char* commandJson);

} // namespace Vantrel3D::Interop
