#include "formats/web/wfs/GisLayerWFS.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "formats/web/common/ServiceUrl.h"
#include "formats/web/wfs/WfsFeatureReading.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

#include <stdexcept>

namespace Vantrel::Formats::Raster::Wfs {

using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::Layers::Defs::GisAttributeDefinition;
using Vantrel::Formats::Web::appendQueryItems;
using Vantrel::Formats::Web::percentEncoded;

namespace {

QString versionOrDefault(const QString& version)
{
    const QString v = version.trimmed();
    return v.isEmpty() ? QStringLiteral("1.1.0") : v;
}

} // namespace

GisLayerWFS::GisLayerWFS(QString name, QString serviceUrl, QString typeName, QString version, QString srsName,
                         QString outputFormat, int maxFeatures)
    : GisLayerVector(QString()),
      m_serviceUrl(std::move(serviceUrl)),
      m_typeName(std::move(typeName)),
      m_version(std::move(version)),
      m_srsName(std::move(srsName)),
      m_outputFormat(std::move(outputFormat)),
      m_maxFeatures(qMax(maxFeatures, 0))
{
    setName(name.isEmpty() ? QStringLiteral("WFS Layer") : name);
    setPath(featureUrl());
    applyCoordinateSystem();
}

GisLayerWFS::~GisLayerWFS() = default;

QString GisLayerWFS::buildFeatureUrl(const QString& serviceUrl, const QString& version, const QString& typeName,
                                     const QString& srsName, const QString& outputFormat, int maxFeatures)
{
    const QString v = versionOrDefault(version);
    const bool wfs2 = v.startsWith(QStringLiteral("2."));
    const QString format = outputFormat.trimmed().isEmpty() ? QStringLiteral("application/json") : outputFormat.trimmed();
    QStringList items{QStringLiteral("SERVICE=WFS"), QStringLiteral("REQUEST=GetFeature"),
                      QStringLiteral("VERSION=%1").arg(percentEncoded(v)),
                      QStringLiteral("%1=%2").arg(wfs2 ? QStringLiteral("TYPENAMES") : QStringLiteral("TYPENAME"),
                                                  percentEncoded(typeName.trimmed())),
                      QStringLiteral("OUTPUTFORMAT=%1").arg(percentEncoded(format))};
    if (!srsName.trimmed().isEmpty())
        items.append(QStringLiteral("SRSNAME=%1").arg(percentEncoded(srsName.trimmed())));
    if (maxFeatures >= 1)
        items.append(QStringLiteral("%1=%2").arg(wfs2 ? QStringLiteral("COUNT") : QStringLiteral("MAXFEATURES")).arg(maxFeatures));
    return appendQueryItems(serviceUrl, items);
}

QString GisLayerWFS::buildGetCapabilitiesUrl(const QString& serviceUrl, const QString& version)
{
    return appendQueryItems(serviceUrl, {QStringLiteral("SERVICE=WFS"), QStringLiteral("REQUEST=GetCapabilities"),
                                         QStringLiteral("VERSION=%1").arg(percentEncoded(versionOrDefault(version)))});
}

QString GisLayerWFS::featureUrl() const
{
    return buildFeatureUrl(m_serviceUrl, m_version, m_typeName, m_srsName, m_outputFormat, m_maxFeatures);
}

void GisLayerWFS::setServiceUrl(const QString& value)
{
    m_serviceUrl = value;
    setPath(featureUrl());
}

void GisLayerWFS::setTypeName(const QString& value)
{
    m_typeName = value;
    setPath(featureUrl());
}

void GisLayerWFS::setVersion(const QString& value)
{
    m_version = value;
    setPath(featureUrl());
}

void GisLayerWFS::setSrsName(const QString& value)
{
    m_srsName = value;
    setPath(featureUrl());
    applyCoordinateSystem();
}

void GisLayerWFS::setOutputFormat(const QString& value)
{
    m_outputFormat = value;
    setPath(featureUrl());
}

void GisLayerWFS::setMaxFeatures(int value)
{
    m_maxFeatures = qMax(value, 0);
    setPath(featureUrl());
}

void GisLayerWFS::applyCoordinateSystem()
{
    const auto is = [this](const char* name) {
        return m_srsName.compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0;
    };
    if (is("EPSG:3857") || is("EPSG:900913"))
        setCoordinateSystem(CoordinateSystemFactory::fromEpsg(3857));
    else if (is("EPSG:4326") || is("CRS:84") || m_srsName.contains(QStringLiteral("CRS84"), Qt::CaseInsensitive))
        setCoordinateSystem(CoordinateSystemFactory::fromEpsg(4326));
    else
        setCoordinateSystem(CoordinateSystemFactory::fromUserInput(m_srsName));
}

void GisLayerWFS::fail(const QString& message)
{
    m_lastError = message;
    throw std::runtime_error(message.toUtf8().toStdString());
}

void GisLayerWFS::loadGeoJson(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        fail(QStringLiteral("Invalid WFS GeoJSON: %1").arg(parseError.errorString()));
    WfsFeatures features = readWfsFeatures(document.object());
    if (features.records.empty())
        fail(QStringLiteral("WFS GeoJSON did not contain readable features."));
    clearAttributeDefinitions();
    for (auto it = features.attributeTypes.cbegin(); it != features.attributeTypes.cend(); ++it)
        addAttributeDefinition(GisAttributeDefinition{it.key(), it.value(), 0, 0});
    for (WfsFeatureRecord& record : features.records) {
        record.shape->attributes() = std::move(record.attributes);
        addShape(std::move(record.shape));
    }
}

void GisLayerWFS::open()
{
    resetVectorLayerState();
    const QString url = featureUrl();
    setPath(url);
    applyCoordinateSystem();
    m_lastError.clear();
    QString downloadError;
    const QByteArray body = downloadWfsBytes(url, &downloadError);
    if (body.isEmpty())
        fail(downloadError.isEmpty() ? QStringLiteral("WFS returned an empty response.") : downloadError);
    try {
        loadGeoJson(body);
    } catch (...) {
        // A failed open leaves the layer empty, also when a later feature fails.
        resetVectorLayerState();
        throw;
    }
    buildSpatialIndex();
    setIsOpen(true);
    clearContentDirty();
}

void GisLayerWFS::close()
{
    setIsOpen(false);
}

} // namespace Vantrel::Formats::Raster::Wfs
