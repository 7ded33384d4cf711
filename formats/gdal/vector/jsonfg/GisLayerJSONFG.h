#pragma once

#include "formats/gdal/vector/jsonfg/JsonFgSourceLayerInfo.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::JsonFg {

// OGC Features and Geometries JSON; read and written through the GDAL vector layer.
class VANTREL_FORMATS_EXPORT GisLayerJSONFG : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads nothing: opening is the base's.
    explicit GisLayerJSONFG(const QString& path);
    ~GisLayerJSONFG() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

    static QList<JsonFgSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);

    // By name (".jsonfg", "*.fg.json") or, for ".json", by the parsed
    // document's JSON-FG members. Never throws.
    static bool isJsonFgPath(const QString& path);

protected:
    QString writebackDriverName() const override;
    QList<QString> writebackSidecars() const override;
};

} // namespace Vantrel::Formats::Vector::JsonFg
