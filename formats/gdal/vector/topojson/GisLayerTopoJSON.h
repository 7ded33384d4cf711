#pragma once

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::TopoJson {

// TopoJSON files; read through the GDAL vector layer, never written.
class VANTREL_FORMATS_EXPORT GisLayerTopoJSON : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads nothing: opening is the base's.
    explicit GisLayerTopoJSON(const QString& path);
    ~GisLayerTopoJSON() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);
};

} // namespace Vantrel::Formats::Vector::TopoJson
