#pragma once

#include "formats/gdal/vector/sqlite/SqliteSourceLayerInfo.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::Sqlite {

// SQLite and SpatiaLite databases; read and written through the GDAL vector layer.
class VANTREL_FORMATS_EXPORT GisLayerSQLite : public Common::Gdal::GisLayerGdalVector {
public:
    // Reads nothing: opening is the base's.
    explicit GisLayerSQLite(const QString& path);
    ~GisLayerSQLite() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

    static QList<SqliteSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);

protected:
    QString writebackDriverName() const override;
    QList<QString> writebackSidecars() const override;
};

} // namespace Vantrel::Formats::Vector::Sqlite
