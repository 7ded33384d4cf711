#pragma once

#include "core/layers/layers/GisLayer.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Viewer::Loading {

// One row of the format table: a display name, the lower-case suffixes
// without the dot, the factory that constructs the unopened layer, and
// whether the layer is a raster read through GDAL.
struct LayerFormatEntry {
    QString name;
    QList<QString> extensions;
    std::function<std::unique_ptr<Core::Layers::GisLayer>(const QString&)> factory;
    bool raster = false;
};

} // namespace Vantrel::Viewer::Loading
