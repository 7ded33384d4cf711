#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonModelFace.h"
#include "viewer3d/city/CityJsonSurface.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

namespace Vantrel3D {

struct CityJsonModelData;

// The surface passes the shell, solid, collection, semantic-type and source
// geometry/patch filters of the settings (exact, case-sensitive).
VANTREL_VIEWER3D_EXPORT bool cityJsonSurfaceVisible(
    const CityJsonImportSettings& settings, const CityJsonSurface& surface);

// The face is visible and passes the attribute and time filters; values are
// read from the face's object, else from its Building. Never throws for
// malformed values: they do not match.
VANTREL_VIEWER3D_EXPORT bool cityJsonFaceMatches(
    const CityJsonImportSettings& settings, const CityJsonModelFace& face);

// With resident objects every surface is active; otherwise only the model's
// active LoD, compared as exact text ("2" is not "2.0").
VANTREL_VIEWER3D_EXPORT bool cityJsonLodActive(const CityJsonModelData& model, const CityJsonSurface& surface);

// A shown surface: it passed the filters, is drawn (opacity above 0, false
// for NaN) and is at an active LoD. The one rule every city query, report
// and export selects by.
VANTREL_VIEWER3D_EXPORT bool cityJsonSurfaceShown(const CityJsonModelData& model, const CityJsonModelFace& face);

} // namespace Vantrel3D
