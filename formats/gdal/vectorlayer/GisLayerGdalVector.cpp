#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/logging/LoadMetric.h"
#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalCoordinateSystem.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/common/OgrReadConversion.h"
#include "formats/gdal/vectorlayer/GdalOpenedDatasetKeep.h"
#include "formats/gdal/vectorlayer/GdalVectorLayerSource.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <ogr_spatialref.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vantrel::Formats::Common::Gdal {

using Core::Shapes::GisExtent;

namespace {

constexpr qint64 MaximumCount = std::numeric_limits<int>::max();

bool isFormat(const QString& formatName, const char* name)
{
    return formatName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool usesForcedExtent(const QString& formatName)
{
    static const std::array<const char*, 14> formats = {"mif",  "csv",  "geopackage", "gpkg",     "georss",
                                                        "gml",  "gpx",  "gtfs",       "jsonfg",   "mapml",
                                                        "esrijson", "osm", "spreadsheet", "topojson"};
    return std::any_of(formats.begin(), formats.end(), [&](const char* name) { return isFormat(formatName, name); });
}

// Formats whose driver reads the whole file into memory on open: a second
// open would parse it all again.
bool parsesWholeFileOnOpen(const QString& formatName)
{
    return isFormat(formatName, "topojson");
}

Core::Shapes::GisShapeType shapeTypeForOgr(OGRwkbGeometryType type)
{
    switch (wkbFlatten(type)) {
    case wkbPoint:
    case wkbMultiPoint:
        return Core::Shapes::GisShapeType::Point;
    case wkbLineString:
    case wkbMultiLineString:
        return Core::Shapes::GisShapeType::Polyline;
    case wkbPolygon:
    case wkbMultiPolygon:
        return Core::Shapes::GisShapeType::Polygon;
    default:
        return Core::Shapes::GisShapeType::None;
    }
}

QHash<QString, QVariant> featureAttributes(const OGRFeature& feature)
{
    QHash<QString, QVariant> attributes;
    const OGRFeatureDefn* definition = feature.GetDefnRef();
    for (int i = 0; i < definition->GetFieldCount(); ++i)
        attributes.insert(QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef()), variantFromOgrField(&feature, i));
    return attributes;
}

OGRLayer* rangeLayer(GDALDataset& dataset, int index)
{
    if (index < 0 || index >= dataset.GetLayerCount())
        return nullptr;
    return dataset.GetLayer(index);
}

qint32 readLittleEndian32(const unsigned char* bytes)
{
    const quint32 value = static_cast<quint32>(bytes[0]) | (static_cast<quint32>(bytes[1]) << 8) |
                          (static_cast<quint32>(bytes[2]) << 16) | (static_cast<quint32>(bytes[3]) << 24);
    return static_cast<qint32>(value);
}

} // namespace

GisLayerGdalVector::GisLayerGdalVector(QString path, QString formatName, QString loadMetricsChannel)
    : GisLayerVector(path)
    , m_provider(path, QStringLiteral("gdal-vector:%1").arg(formatName))
    , m_formatName(std::move(formatName))
    , m_loadMetricsChannel(std::move(loadMetricsChannel))
{
}

GisLayerGdalVector::~GisLayerGdalVector() = default;

void GisLayerGdalVector::open()
{
    openMetadataOnly(std::function<void(int)>());
}

void GisLayerGdalVector::open(const std::function<void(int)>& progress)
{
    openMetadataOnly(progress);
}

void GisLayerGdalVector::close()
{
    m_openedDataset.reset();
    m_extentLeftToReader = false;
    forgetSourceFeatureCount();
    resetVectorLayerState();
    m_provider.setOpen(false);
}

Core::Layers::Providers::GisLayerProvider* GisLayerGdalVector::layerProvider()
{
    return &m_provider;
}

const Core::Layers::Providers::GisLayerProvider* GisLayerGdalVector::layerProvider() const
{
    return &m_provider;
}

void GisLayerGdalVector::setSourceLayerIndex(int index)
{
    forgetSourceFeatureCount();
    m_sourceLayerIndex = index;
}

int GisLayerGdalVector::sourceLayerIndex() const
{
    return m_sourceLayerIndex;
}

const QString& GisLayerGdalVector::formatName() const
{
    return m_formatName;
}

const QString& GisLayerGdalVector::loadMetricsChannel() const
{
    return m_loadMetricsChannel;
}

void GisLayerGdalVector::openMetadataOnly(const std::function<void(int)>& progress)
{
    QElapsedTimer timer;
    timer.start();
    // What GDAL says about the file goes to the log; a failure still ends the open below.
    const GdalErrorWatch messages(path());
    if (progress)
        progress(0);

    clearShapes();
    clearAttributeDefinitions();
    clearAttributeValueCache();
    clearMetadataExtent();
    setShapeType(Core::Shapes::GisShapeType::None);

    forgetSourceFeatureCount();
    m_openedDataset.reset();
    m_extentLeftToReader = false;
    // Taken before the read, so a change during it counts too.
    m_openedFingerprint = GdalSourceFingerprint::of(layerSourceDatasetPath(path()), writebackSidecars());
    GdalDatasetPtr dataset;
    QString gdalError;
    {
        // The open's own first failure: a driver's last word alone seldom says where the file is wrong.
        const GdalErrorWatch openMessages;
        dataset = openLayerSourceDataset(path());
        if (!dataset)
            gdalError = openMessages.failureReason();
    }
    if (!dataset) {
        QString message = QStringLiteral("Cannot open vector metadata with GDAL: %1").arg(path());
        if (!gdalError.isEmpty())
            message += QStringLiteral(" (%1)").arg(gdalError);
        throwRuntimeError(message);
    }
    const QString noLayer = QStringLiteral("Vector dataset has no readable GDAL layer: %1").arg(path());
    if (dataset->GetLayerCount() < 1)
        throwRuntimeError(noLayer);

    const bool pmtiles = isFormat(m_formatName, "pmtiles");
    if (pmtiles)
        expandMetadataExtent(pmtilesHeaderExtent(layerSourceDatasetPath(path())));
    const bool forcedExtent = usesForcedExtent(m_formatName);
    const bool geopackage = isFormat(m_formatName, "geopackage") || isFormat(m_formatName, "gpkg");

    // Only Shapefiles read their ".prj" themselves; every other format's
    // layer carries its own system, which must not be taken for degrees.
    const bool readsOwnSystem = isFormat(m_formatName, "shapefile");
    std::shared_ptr<Core::CoordinateSystems::CoordinateSystem> datasetSystem;
    bool systemRefused = false;
    bool found = false;
    bool mixed = false;
    qint64 total = 0;
    // Whether every layer told its count without a scan: then the layer's
    // feature count needs no second read of the file.
    bool countsKnown = !pmtiles;
    QSet<QString> takenNames;
    const GdalLayerRange range = sourceLayerRange(dataset.get(), m_sourceLayerIndex);
    for (int index = range.first; index < range.end; ++index) {
        OGRLayer* layer = rangeLayer(*dataset, index);
        if (layer == nullptr)
            continue;
        found = true;
        if (!readsOwnSystem && !datasetSystem && !systemRefused)
            datasetSystem = coordinateSystemOf(layer->GetSpatialRef(), systemRefused);

        const Core::Shapes::GisShapeType mapped = shapeTypeForOgr(layer->GetGeomType());
        if (!mixed && mapped != Core::Shapes::GisShapeType::None) {
            if (shapeType() == Core::Shapes::GisShapeType::None) {
                setShapeType(mapped);
            } else if (shapeType() != mapped) {
                setShapeType(Core::Shapes::GisShapeType::None);
                mixed = true;
            }
        }

        if (!pmtiles) {
            OGREnvelope envelope;
            // A GeoPackage table keeps its extent; a view's is a pass over
            // its geometries, left to the source that reads them next.
            const bool leaveToReader = geopackage && GdalOpenedDatasetKeep::active();
            if (layer->GetExtent(&envelope, forcedExtent && !leaveToReader ? TRUE : FALSE) == OGRERR_NONE)
                expandMetadataExtent(GisExtent(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY));
            else
                m_extentLeftToReader = m_extentLeftToReader || leaveToReader;
        }

        if (const OGRFeatureDefn* definition = layer->GetLayerDefn()) {
            for (int i = 0; i < definition->GetFieldCount(); ++i) {
                const Core::Layers::Defs::GisAttributeDefinition attribute =
                    attributeDefinitionFromOgrField(definition->GetFieldDefn(i));
                const QString folded = attribute.name.toCaseFolded();
                if (attribute.name.isEmpty() || takenNames.contains(folded))
                    continue;
                takenNames.insert(folded);
                addAttributeDefinition(attribute);
            }
        }

        if (!pmtiles) {
            const GIntBig count = layer->GetFeatureCount(FALSE);
            countsKnown = countsKnown && count >= 0;
            if (count > 0)
                total = std::min<qint64>(MaximumCount, total + std::min<qint64>(count, MaximumCount));
        }
    }
    if (!found)
        throwRuntimeError(noLayer);
    if (countsKnown)
        m_sourceFeatureCount = static_cast<int>(total);

    if (parsesWholeFileOnOpen(m_formatName)
        || (isFormat(m_formatName, "shapefile") && GdalOpenedDatasetKeep::active()))
        m_openedDataset = std::shared_ptr<GDALDataset>(dataset.release(), GdalDatasetCloser());
    dataset.reset();
    // A refused system leaves the layer without one: guessing degrees would
    // read metres as longitudes.
    if (datasetSystem || systemRefused)
        setCoordinateSystem(std::move(datasetSystem));
    setIsOpen(true);
    m_provider.setOpen(true);
    if (progress)
        progress(100);

    if (!m_loadMetricsChannel.isEmpty()) {
        Core::Common::LoadMetric metric;
        metric.format = m_formatName;
        metric.component = QStringLiteral("metadata");
        metric.path = path();
        metric.status = QStringLiteral("ok");
        metric.action = QStringLiteral("open_gdal_metadata");
        metric.elapsedMs = timer.elapsed();
        metric.bytes = sourceByteSize();
        metric.featureCount = total;
        metric.rebuildIndex = false;
        Core::Common::Logger::writeLoadMetric(m_loadMetricsChannel, metric);
    }
}

std::shared_ptr<GDALDataset> GisLayerGdalVector::takeOpenedDataset() const
{
    std::shared_ptr<GDALDataset> dataset = std::move(m_openedDataset);
    m_openedDataset.reset();
    // Files changed since the open: the reader opens them afresh.
    if (dataset && GdalSourceFingerprint::of(layerSourceDatasetPath(path()), writebackSidecars()) != m_openedFingerprint)
        dataset.reset();
    return dataset;
}

std::optional<int> GisLayerGdalVector::openedFeatureCount() const
{
    if (m_sourceFeatureCount < 0
        || GdalSourceFingerprint::of(layerSourceDatasetPath(path()), writebackSidecars()) != m_openedFingerprint)
        return std::nullopt;
    return m_sourceFeatureCount;
}

bool GisLayerGdalVector::extentLeftToReader() const
{
    return m_extentLeftToReader;
}

void GisLayerGdalVector::setExtentFromReader(const GisExtent& extent)
{
    if (!m_extentLeftToReader)
        return;
    m_extentLeftToReader = false;
    expandMetadataExtent(extent);
}

QHash<QString, QVariant> GisLayerGdalVector::attributesForFeatureId(int featureId) const
{
    if (count() != 0)
        return GisLayerVector::attributesForFeatureId(featureId);
    return attributesForRow(rowIndexForFeatureId(featureId));
}

QVariant GisLayerGdalVector::attributeValueForRow(int row, const QString& fieldName) const
{
    if (count() != 0)
        return GisLayerVector::attributeValueForRow(row, fieldName);
    const QString name = fieldName.trimmed();
    if (row < 0 || name.isEmpty() || m_deletedRows.contains(row))
        return QVariant();

    const auto edit = m_attributeEdits.constFind(row);
    if (edit != m_attributeEdits.constEnd()) {
        const auto value = edit->constFind(name);
        if (value != edit->constEnd())
            return value.value();
    }

    const QString key = name.toCaseFolded();
    QVariant value;
    if (tryGetCachedAttributeValue(key, row, value))
        return value;

    // A column is read when a host asks: what GDAL says goes to the log.
    const GdalErrorWatch messages(path());
    const GdalDatasetPtr dataset = openLayerSourceDataset(path());
    if (!dataset)
        return QVariant();
    const QByteArray nameUtf8 = name.toUtf8();
    QList<QVariant> column;
    const GdalLayerRange range = sourceLayerRange(dataset.get(), m_sourceLayerIndex);
    for (int index = range.first; index < range.end; ++index) {
        OGRLayer* layer = rangeLayer(*dataset, index);
        if (layer == nullptr)
            continue;
        const OGRFeatureDefn* definition = layer->GetLayerDefn();
        const int fieldIndex = definition != nullptr ? definition->GetFieldIndex(nameUtf8.constData()) : -1;
        layer->SetSpatialFilter(nullptr);
        layer->ResetReading();
        for (OgrFeaturePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
            if (!featureHasRow(*feature))
                continue;
            column.append(fieldIndex >= 0 ? variantFromOgrField(feature.get(), fieldIndex) : QVariant());
        }
    }
    const QVariant result = row < column.size() ? column.at(row) : QVariant();
    setCachedAttributeValues(key, std::move(column));
    return result;
}

QHash<QString, QVariant> GisLayerGdalVector::attributesForRow(int row) const
{
    if (count() != 0)
        return GisLayerVector::attributesForRow(row);
    if (row < 0 || m_deletedRows.contains(row))
        return {};

    QHash<QString, QVariant> attributes;
    bool foundRow = false;
    {
        const GdalErrorWatch messages(path());
        const GdalDatasetPtr dataset = openLayerSourceDataset(path());
        if (!dataset)
            return {};
        int current = 0;
        const GdalLayerRange range = sourceLayerRange(dataset.get(), m_sourceLayerIndex);
        for (int index = range.first; index < range.end && !foundRow; ++index) {
            OGRLayer* layer = rangeLayer(*dataset, index);
            if (layer == nullptr)
                continue;
            layer->SetSpatialFilter(nullptr);
            layer->ResetReading();
            for (OgrFeaturePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
                if (!featureHasRow(*feature))
                    continue;
                if (current++ == row) {
                    attributes = featureAttributes(*feature);
                    foundRow = true;
                    break;
                }
            }
        }
    }
    if (!foundRow)
        return {};
    const auto edit = m_attributeEdits.constFind(row);
    if (edit != m_attributeEdits.constEnd()) {
        for (auto it = edit->constBegin(); it != edit->constEnd(); ++it)
            attributes.insert(it.key(), it.value());
    }
    return attributes;
}

int GisLayerGdalVector::providerFeatureCount() const
{
    if (count() != 0)
        return count();
    return sourceFeatureCount();
}

void GisLayerGdalVector::forgetSourceFeatureCount()
{
    m_sourceFeatureCount = -1;
}

int GisLayerGdalVector::sourceFeatureCount() const
{
    if (m_sourceFeatureCount >= 0)
        return m_sourceFeatureCount;
    // Asked by hosts at any time: what GDAL says about the file goes to the log.
    const GdalErrorWatch messages(path());
    const GdalDatasetPtr dataset = openLayerSourceDataset(path());
    if (!dataset)
        return 0;
    qint64 total = 0;
    const GdalLayerRange range = sourceLayerRange(dataset.get(), m_sourceLayerIndex);
    for (int index = range.first; index < range.end; ++index) {
        if (OGRLayer* layer = rangeLayer(*dataset, index)) {
            const GIntBig layerCount = layer->GetFeatureCount(TRUE);
            if (layerCount > 0)
                total = std::min<qint64>(MaximumCount, total + std::min<qint64>(layerCount, MaximumCount));
        }
    }
    m_sourceFeatureCount = static_cast<int>(total);
    return m_sourceFeatureCount;
}

GisExtent GisLayerGdalVector::pmtilesHeaderExtent(const QString& path)
{
    constexpr size_t HeaderSize = 127;
    std::array<unsigned char, HeaderSize> header{};
    VSILFILE* file = VSIFOpenL(path.toUtf8().constData(), "rb");
    if (file == nullptr)
        return GisExtent::empty();
    const size_t read = VSIFReadL(header.data(), 1, HeaderSize, file);
    VSIFCloseL(file);
    if (read != HeaderSize || std::memcmp(header.data(), "PMTiles", 7) != 0 || header[7] != 3)
        return GisExtent::empty();

    const double minLon = readLittleEndian32(header.data() + 102) / 10000000.0;
    const double minLat = readLittleEndian32(header.data() + 106) / 10000000.0;
    const double maxLon = readLittleEndian32(header.data() + 110) / 10000000.0;
    const double maxLat = readLittleEndian32(header.data() + 114) / 10000000.0;
    if (!(minLon < maxLon && minLat < maxLat))
        return GisExtent::empty();

    const auto geographic = Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(4326);
    const auto webMercator = Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(3857);
    if (!geographic || !webMercator)
        return GisExtent::empty();
    try {
        const Core::CoordinateSystems::CoordinateTransformer transformer(*geographic, *webMercator);
        const Core::Shapes::GisShapePoint low = transformer.transform(Core::Shapes::GisShapePoint(minLon, minLat));
        const Core::Shapes::GisShapePoint high = transformer.transform(Core::Shapes::GisShapePoint(maxLon, maxLat));
        return GisExtent(low.x(), low.y(), high.x(), high.y());
    } catch (const std::exception&) {
        return GisExtent::empty();
    }
}

int GisLayerGdalVector::rowIndexForFeatureId(int featureId) const
{
    return featureId - 1;
}

qint64 GisLayerGdalVector::sourceByteSize() const
{
    return std::max<qint64>(0, QFileInfo(path()).size());
}

QString GisLayerGdalVector::writebackDriverName() const
{
    return QString();
}

QList<QString> GisLayerGdalVector::writebackSidecars() const
{
    return {};
}

QString GisLayerGdalVector::writebackLayerName(const QString& path) const
{
    return QFileInfo(path).completeBaseName();
}

void GisLayerGdalVector::afterWriteback(const QString& path) const
{
    Q_UNUSED(path);
}

} // namespace Vantrel::Formats::Common::Gdal
