#pragma once

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::FlatGeobuf {

// FlatGeobuf files; read and written through the GDAL vector layer.
class VANTREL_FORMATS_EXPORT GisLayerFlatGeobuf : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads nothing: opening is the base's.
    explicit GisLayerFlatGeobuf(const QString& path);
    ~GisLayerFlatGeobuf() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

protected:
    QString writebackDriverName() const override;
    QList<QString> writebackSidecars() const override;
};

} // namespace Vantrel::Formats::Vector::FlatGeobuf
