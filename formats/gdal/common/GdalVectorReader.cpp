#include "formats/gdal/common/GdalVectorReader.h"

#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalProgress.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/common/GdalVectorPaths.h"
#include "formats/gdal/common/OgrReadConversion.h"

#include <QList>
#include <QPair>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// The file's own feature count can be edited to anything; beyond this the
// list grows as features are actually read.
constexpr GIntBig MaximumReservedShapes = 1'000'000;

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

GdalVectorOpenResult readVectorDataset(const QString& path, const std::function<void(int)>& progress)
{
    reportProgress(progress, 0);
    registerGdalVectorDrivers();

    const QString datasetPath = gdalVectorDatasetPath(path);
    GdalDatasetPtr dataset;
    {
        const CslPtr options = csvOpenOptions(datasetPath);
        dataset = openGdalVectorDataset(datasetPath, 0, nullptr, options.get());
    }
    if (!dataset)
        throwRuntimeError(QStringLiteral("Cannot open vector dataset with GDAL: %1").arg(path));
    OGRLayer* layer = firstLayer(dataset.get());
    if (layer == nullptr) {
        dataset.reset();
        throwRuntimeError(QStringLiteral("Vector dataset has no readable GDAL layer: %1").arg(path));
    }

    GdalVectorOpenResult result;
    readCoordinateSystemFacts(*layer, result);

    const OGRFeatureDefn* definition = layer->GetLayerDefn();
    if (definition != nullptr) {
        result.attributeDefinitions.reserve(definition->GetFieldCount());
        for (int i = 0; i < definition->GetFieldCount(); ++i) {
            Core::Layers::Defs::GisAttributeDefinition attribute =
                attributeDefinitionFromOgrField(definition->GetFieldDefn(i));
            if (!attribute.name.isEmpty())
                result.attributeDefinitions.append(attribute);
        }
    }

    readExtent(*layer, needsForcedExtent(path), result);

    const GIntBig cheapCount = std::max<GIntBig>(layer->GetFeatureCount(FALSE), 0);
    result.featureCount = cheapCount;
    if (cheapCount >= 1)
        result.shapes.reserve(static_cast<std::size_t>(std::min(cheapCount, MaximumReservedShapes)));

    const QList<QPair<int, QString>> keys = fieldKeys(definition);
    qint64 seen = 0;
    layer->ResetReading();
    for (OgrFeaturePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
        std::unique_ptr<Core::Shapes::GisShape> shape = shapeFromOgrGeometry(feature->GetGeometryRef());
        if (shape) {
            QHash<QString, QVariant>& attributes = shape->attributes();
            for (const QPair<int, QString>& key : keys)
                attributes.insert(key.second, variantFromOgrField(feature.get(), key.first));
            result.shapes.push_back(std::move(shape));
        }
        ++seen;
        if (progress && cheapCount > 0 && (seen % 1000 == 0 || seen == cheapCount)) {
            // A count edited in the file must not push progress past 95.
            const double percent = std::min(95.0, static_cast<double>(seen) * 95.0 / static_cast<double>(cheapCount));
            progress(static_cast<int>(percent));
        }
    }
    // Reading is the truth: a stored count that disagrees was wrong.
    result.featureCount = seen;

    dataset.reset();
    reportProgress(progress, 100);
    return result;
}

} // namespace Vantrel::Formats::Common::Gdal
