#pragma once

#include "core/layers/layers/GisRasterWorldTransform.h"

#include <QList>
#include <QSize>
#include <QString>

namespace Vantrel::Formats::Common::Gdal {

// What the raster provider knows of its open dataset; the defaults describe
// a closed provider.
struct GdalRasterMetadata {
    QString path;
    QString driverName;
    QString projectionWkt;
    Core::Layers::Defs::GisRasterWorldTransform worldTransform;
    QList<QSize> overviews; // band 1's overviews; the index is the overview level
    int width = 0;
    int height = 0;
    int bandCount = 0;
    int epsgCode = 0;
    bool hasWorldTransform = false;
};

} // namespace Vantrel::Formats::Common::Gdal
