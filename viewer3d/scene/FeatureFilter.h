#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

namespace Vantrel3D {

struct Feature;

// Keeps the features whose attribute text contains a search text. The
// project stores one for roads and one for buildings.
struct VANTREL_VIEWER3D_EXPORT FeatureFilter {
    // Attribute name, matched exactly; empty searches every attribute.
    QString field;
    QString text;

    // A blank text passes everything; a missing or null field never matches.
    bool matches(const Feature& feature) const;
};

} // namespace Vantrel3D
