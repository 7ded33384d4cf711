#pragma once

#include "core/layers/layers/GisRasterWorldTransform.h"

#include <QString>

namespace Vantrel::Formats::Common::Gdal {

// What the elevation provider knows of its open band; the defaults describe
// a closed provider.
struct GdalElevationMetadata {
    QString path;
    QString driverName;
    QString projectionWkt;
    Core::Layers::Defs::GisRasterWorldTransform worldTransform;
    int width = 0;
    int height = 0;
    int band = 1;
    int epsgCode = 0;
    float noDataValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    bool hasWorldTransform = false;
    bool hasNoData = false;
    bool hasValueRange = false;
};

} // namespace Vantrel::Formats::Common::Gdal
