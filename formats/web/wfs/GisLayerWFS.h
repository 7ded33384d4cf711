#pragma once

#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.formats_export.h"

#include <QByteArray>
#include <QString>

namespace Vantrel::Formats::Raster::Wfs {

// An OGC Web Feature Service read once per open() as GeoJSON into an
// in-memory vector layer; edits stay in memory. open() blocks the calling
// thread (nested event loop) for up to 30 s; the layer has no lock.
class VANTREL_FORMATS_EXPORT GisLayerWFS : public Vantrel::Core::Layers::GisLayerVector {
public:
    GisLayerWFS(QString name, QString serviceUrl, QString typeName, QString version, QString srsName,
                QString outputFormat, int maxFeatures);
    ~GisLayerWFS() override;

    void open() override;
    void close() override;

    QString serviceUrl() const { return m_serviceUrl; }
    QString typeName() const { return m_typeName; }
    QString version() const { return m_version; }
    QString srsName() const { return m_srsName; }
    QString outputFormat() const { return m_outputFormat; }
    int maxFeatures() const { return m_maxFeatures; }
    QString featureUrl() const;
    QString lastError() const { return m_lastError; }

    void setServiceUrl(const QString& value);
    void setTypeName(const QString& value);
    void setVersion(const QString& value);
    void setSrsName(const QString& value);
    void setOutputFormat(const QString& value);
    void setMaxFeatures(int value);

    static QString buildFeatureUrl(const QString& serviceUrl, const QString& version, const QString& typeName,
                                   const QString& srsName, const QString& outputFormat, int maxFeatures);
    static QString buildGetCapabilitiesUrl(const QString& serviceUrl, const QString& version);

private:
    void applyCoordinateSystem();
    void loadGeoJson(const QByteArray& body);
    [[noreturn]] void fail(const QString& message);

    QString m_serviceUrl;
    QString m_typeName;
    QString m_version;
    QString m_srsName;
    QString m_outputFormat;
    int m_maxFeatures = 0;
    QString m_lastError;
};

} // namespace Vantrel::Formats::Raster::Wfs
