#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

namespace Vantrel3D {

// The EPSG codes of a CityGML srsName; `verticalEpsg` is 0 unless compound.
struct CityGmlCrs {
    QString srsName;
    int epsg = 0;
    int verticalEpsg = 0;
};

// Accepts, in this order, the compound URN, "EPSG:h+v" and the single forms
// ("EPSG:c", "urn:ogc:def:crs:EPSG::c", the OGC definition URI); nothing is
// trimmed. std::invalid_argument for any other text or a code out of range.
VANTREL_VIEWER3D_EXPORT CityGmlCrs parseCityGmlCrs(const QString& srsName);

} // namespace Vantrel3D
