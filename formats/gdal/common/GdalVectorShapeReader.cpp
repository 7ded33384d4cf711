#include "formats/gdal/common/GdalVectorShapeReader.h"

#include "formats/gdal/common/GdalProgress.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/common/GdalVectorPaths.h"
#include "formats/gdal/common/OgrReadConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Formats::Common::Gdal {

namespace {

void readCoordinateSystemFacts(OGRLayer& layer, GdalVectorOpenResult& result)
{
    const OGRSpatialReference* reference = layer.GetSpatialRef();
    if (reference == nullptr)
        return;
    result.isGeographic = reference->IsGeographic();
    if (!result.isGeographic) {
        const double units = reference->GetLinearUnits(nullptr);
        if (std::isfinite(units) && units > 0.0)
            result.linearUnits = units;
    }
}

void readExtent(OGRLayer& layer, bool force, GdalVectorOpenResult& result)
{
    OGREnvelope envelope;
    envelope.MinX = envelope.MinY = std::numeric_limits<double>::infinity();
    envelope.MaxX = envelope.MaxY = -std::numeric_limits<double>::infinity();
    if (layer.GetExtent(&envelope, force ? TRUE : FALSE) == OGRERR_NONE)
        result.extent = Core::Shapes::GisExtent(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY);
}

// Field names decoded once per layer; the keys of every shape's map share them.
QList<QPair<int, QString>> fieldKeys(const OGRFeatureDefn* definition)
{
    QList<QPair<int, QString>> keys;
    if (definition == nullptr)
        return keys;
    keys.reserve(definition->GetFieldCount());
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        if (const OGRFieldDefn* field = definition->GetFieldDefn(i))
            keys.append({i, QString::fromUtf8(field->GetNameRef())});
    }
    return keys;
}

} // namespace

GdalVectorShapeReader::GdalVectorShapeReader(const QString& path, const std::function<void(int)>& progress)
    : m_progress(progress)
{
    reportProgress(m_progress, 0);
    registerGdalVectorDrivers();

    const QString datasetPath = gdalVectorDatasetPath(path);
    {
        const CslPtr options = csvOpenOptions(datasetPath);
        m_dataset = openGdalVectorDataset(datasetPath, 0, nullptr, options.get());
    }
    if (!m_dataset)
        throwRuntimeError(QStringLiteral("Cannot open vector dataset with GDAL: %1").arg(path));
    m_layer = firstLayer(m_dataset.get());
    if (m_layer == nullptr) {
        m_dataset.reset();
        throwRuntimeError(QStringLiteral("Vector dataset has no readable GDAL layer: %1").arg(path));
    }

    readCoordinateSystemFacts(*m_layer, m_facts);

    const OGRFeatureDefn* definition = m_layer->GetLayerDefn();
    if (definition != nullptr) {
        m_facts.attributeDefinitions.reserve(definition->GetFieldCount());
        for (int i = 0; i < definition->GetFieldCount(); ++i) {
            Core::Layers::Defs::GisAttributeDefinition attribute =
                attributeDefinitionFromOgrField(definition->GetFieldDefn(i));
            if (!attribute.name.isEmpty())
                m_facts.attributeDefinitions.append(attribute);
        }
    }

    readExtent(*m_layer, needsForcedExtent(path), m_facts);

    m_storedCount = std::max<GIntBig>(m_layer->GetFeatureCount(FALSE), 0);
    m_facts.featureCount = m_storedCount;
    m_keys = fieldKeys(definition);
    m_layer->ResetReading();
}

GdalVectorShapeReader::~GdalVectorShapeReader() = default;

std::unique_ptr<Core::Shapes::GisShape> GdalVectorShapeReader::next()
{
    while (m_dataset) {
        OgrFeaturePtr feature(m_layer->GetNextFeature());
        if (!feature) {
            // Reading is the truth: a stored count that disagrees was wrong.
            m_facts.featureCount = m_seen;
            m_layer = nullptr;
            m_dataset.reset();
            reportProgress(m_progress, 100);
            break;
        }
        std::unique_ptr<Core::Shapes::GisShape> shape = shapeFromOgrGeometry(feature->GetGeometryRef());
        if (shape) {
            QHash<QString, QVariant>& attributes = shape->attributes();
            for (const QPair<int, QString>& key : m_keys)
                attributes.insert(key.second, variantFromOgrField(feature.get(), key.first));
        }
        ++m_seen;
        if (m_progress && m_storedCount > 0 && (m_seen % 1000 == 0 || m_seen == m_storedCount)) {
            // A count edited in the file must not push progress past 95.
            const double percent =
                std::min(95.0, static_cast<double>(m_seen) * 95.0 / static_cast<double>(m_storedCount));
            m_progress(static_cast<int>(percent));
        }
        if (shape)
            return shape;
    }
    return nullptr;
}

} // namespace Vantrel::Formats::Common::Gdal
