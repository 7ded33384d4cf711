#include "analysis/backends/GdalAnalysisBackend.h"
#include "core/foundation/serialization/Utf8Text.h"

#include "analysis/backends/BackendProgress.h"
#include "analysis/backends/OgrHandles.h"
#include "analysis/backends/TopologyPredicate.h"
#include "core/foundation/serialization/GisWkbReader.h"
#include "core/spatial/topology/GisTopology.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <cpl_error.h>

#include <QStringList>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace Vantrel::Analysis {

using Core::Operations::OperationCancellationToken;
using Core::Serialization::Wkb::GisWkbReader;
using Core::Shapes::GisShape;
using Core::Topology::GisTopology;

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

void ensureDriversRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

void report(const std::function<void(const AnalysisProgress&)>& progress, int percent, const QString& message)
{
    reportExecuting(progress, AnalysisBackend::Gdal, percent, message);
}

QVariant fieldValue(OGRFeature& feature, int index)
{
    if (!feature.IsFieldSetAndNotNull(index))
        return QVariant();
    switch (feature.GetFieldDefnRef(index)->GetType()) {
    case OFTInteger:
        return feature.GetFieldAsInteger(index);
    case OFTInteger64:
        return QVariant::fromValue<qint64>(feature.GetFieldAsInteger64(index));
    case OFTReal:
        return feature.GetFieldAsDouble(index);
    default:
        return Vantrel::Core::Serialization::Utf8Text::decode(feature.GetFieldAsString(index));
    }
}

QByteArray exportWkb(const OGRGeometry& geometry)
{
    bool ok = false;
    QByteArray wkb = Ogr::geometryToWkb(geometry, &ok);
    if (!ok)
        fail(QStringLiteral("GDAL could not export a geometry to WKB."));
    return wkb;
}

struct OutputField {
    int index;
    QString name;
};

} // namespace

GdalAnalysisBackend::~GdalAnalysisBackend() = default;

AnalysisBackendCapability GdalAnalysisBackend::capability() const
{
    AnalysisBackendCapability capability;
    capability.backend = AnalysisBackend::Gdal;
    capability.available = true;
    capability.operations = {AnalysisOperation::AttributeFilter, AnalysisOperation::SpatialFilter,
                             AnalysisOperation::SpatialPredicate, AnalysisOperation::Reproject,
                             AnalysisOperation::Validate};
    capability.inputKinds = {AnalysisInputKind::VectorFile, AnalysisInputKind::GeoParquet};
    capability.supportsRemote = true;
    capability.supportsPredicatePushdown = false;
    capability.supportsProjectionPushdown = true;
    return capability;
}

QMap<QString, QVariant> GdalAnalysisBackend::execute(const AnalysisRequest& request,
                                                     const OperationCancellationToken& cancellationToken,
                                                     const std::function<void(const AnalysisProgress&)>& progress)
{
    report(progress, 15, QStringLiteral("Opening GDAL vector source."));
    if (request.source.trimmed().isEmpty())
        fail(QStringLiteral("GDAL analysis requires a source path or URI."));
    ensureDriversRegistered();

    const QMap<QString, QVariant>& options = request.options;
    const QByteArray sourceUtf8 = request.source.toUtf8();
    CPLErrorReset();
    Ogr::DatasetPtr dataset(!Vantrel::Core::Serialization::PlainFileSource::isSafeDatasetPath(request.source)
            ? nullptr
            : GDALDataset::FromHandle(GDALOpenEx(sourceUtf8.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
    if (!dataset)
        fail(QStringLiteral("GDAL could not open the vector source: %1 (%2)")
                 .arg(request.source, QString::fromUtf8(CPLGetLastErrorMsg())));

    const int layerIndex = options.value(QStringLiteral("layerIndex"), 0).toInt();
    OGRLayer* layer = dataset->GetLayer(layerIndex);
    if (!layer)
        fail(QStringLiteral("GDAL source does not contain layer index %1.").arg(layerIndex));

    const QString where = options.value(QStringLiteral("where")).toString();
    if (!where.isEmpty() && layer->SetAttributeFilter(where.toUtf8().constData()) != OGRERR_NONE)
        fail(QStringLiteral("GDAL rejected the attribute filter: %1").arg(where));

    const QVariantList extent = options.value(QStringLiteral("extent")).toList();
    if (!extent.isEmpty()) {
        if (extent.size() != 4)
            fail(QStringLiteral("GDAL extent must be [xmin, ymin, xmax, ymax]."));
        layer->SetSpatialFilterRect(extent[0].toDouble(), extent[1].toDouble(), extent[2].toDouble(),
                                    extent[3].toDouble());
    }

    std::unique_ptr<GisShape> predicateShape;
    QString predicate;
    if (request.operation == AnalysisOperation::SpatialPredicate) {
        const QByteArray geometryWkb = options.value(QStringLiteral("geometry")).toByteArray();
        Ogr::GeometryPtr filter = Ogr::geometryFromWkb(geometryWkb);
        if (!filter)
            fail(QStringLiteral("The GDAL geometry filter contains invalid WKB."));
        predicateShape = GisWkbReader::read(geometryWkb);
        predicate = options.value(QStringLiteral("predicate"), QStringLiteral("intersects")).toString().toLower();
        // Disjoint features lie outside the geometry's envelope, so no source filter then.
        if (predicate != QLatin1String("disjoint"))
            layer->SetSpatialFilter(filter.get());
    }

    Ogr::TransformationPtr transformation;
    int targetEpsg = 0;
    if (request.operation == AnalysisOperation::Reproject) {
        targetEpsg = options.value(QStringLiteral("targetEpsg"), 0).toInt();
        if (targetEpsg < 1)
            fail(QStringLiteral("GDAL Reproject requires targetEpsg."));
        OGRSpatialReference target;
        const OGRErr imported = target.importFromEPSG(targetEpsg);
        target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        const OGRSpatialReference* layerReference = layer->GetSpatialRef();
        if (!layerReference || imported != OGRERR_NONE)
            fail(QStringLiteral("GDAL could not resolve source or target coordinate system."));
        OGRSpatialReference source(*layerReference);
        source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        transformation.reset(OGRCreateCoordinateTransformation(&source, &target));
        if (!transformation)
            fail(QStringLiteral("GDAL could not create the coordinate transformation."));
    }

    QStringList wanted;
    for (const QVariant& column : options.value(QStringLiteral("columns")).toList())
        wanted.append(column.toString());
    const qint64 limit = std::max<qint64>(0, options.value(QStringLiteral("limit"), 0).toLongLong());
    const bool fixInvalid = options.value(QStringLiteral("fixInvalid"), false).toBool();
    const qint64 estimate = std::max<qint64>(layer->GetFeatureCount(FALSE), 1);

    OGRFeatureDefn* definition = layer->GetLayerDefn();
    QList<OutputField> fields;
    QStringList columnNames;
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const QString name = QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef());
        if (wanted.isEmpty() || wanted.contains(name, Qt::CaseInsensitive)) {
            fields.append({i, name});
            columnNames.append(name);
        }
    }

    layer->ResetReading();
    if (cancellationToken.isCancellationRequested())
        fail(QStringLiteral("GDAL analysis was cancelled."));

    GisTopology topology;
    QVariantList rows;
    QVariantList geometries;
    QVariantList valid;
    bool allValid = true;
    qint64 count = 0;
    int lastPercent = -1;
    while (Ogr::FeaturePtr feature{layer->GetNextFeature()}) {
        const OGRGeometry* geometry = feature->GetGeometryRef();
        if (geometry) {
            Ogr::GeometryPtr clone(geometry->clone());
            bool keep = true;
            if (predicateShape) {
                const std::unique_ptr<GisShape> shape = GisWkbReader::read(exportWkb(*clone));
                const std::optional<bool> answer = evaluateTopologyPredicate(topology, predicate, *shape,
                                                                             *predicateShape);
                if (!answer)
                    fail(QStringLiteral("Unsupported GDAL spatial predicate: %1").arg(predicate));
                keep = *answer;
            }
            if (keep) {
                if (transformation && clone->transform(transformation.get()) != OGRERR_NONE)
                    fail(QStringLiteral("GDAL failed to reproject a geometry."));
                QByteArray wkb = exportWkb(*clone);
                const std::unique_ptr<GisShape> shape = GisWkbReader::read(wkb);
                const bool isValid = topology.CheckShape(*shape);
                if (request.operation == AnalysisOperation::Validate && fixInvalid && !isValid) {
                    if (const std::unique_ptr<GisShape> repaired = topology.FixShape(*shape)) {
                        Ogr::GeometryPtr replacement = Ogr::geometryFromWkb(repaired->toWkb());
                        if (!replacement)
                            fail(QStringLiteral("The GDAL geometry filter contains invalid WKB."));
                        clone = std::move(replacement);
                        wkb = exportWkb(*clone);
                    }
                }
                valid.append(isValid);
                allValid = allValid && isValid;
                geometries.append(wkb);
                QMap<QString, QVariant> row;
                for (const OutputField& field : fields)
                    row.insert(field.name, fieldValue(*feature, field.index));
                rows.append(row);

                ++count;
                const int percent = static_cast<int>(20 + std::min(count, estimate) * 75 / estimate);
                if (percent != lastPercent) {
                    report(progress, percent,
                           QStringLiteral("Reading GDAL feature %1 of approximately %2.").arg(count).arg(estimate));
                    lastPercent = percent;
                }
                if (limit >= 1 && count >= limit)
                    break;
            }
        }
        if (cancellationToken.isCancellationRequested())
            break;
    }
    if (cancellationToken.isCancellationRequested())
        fail(QStringLiteral("GDAL analysis was cancelled."));

    QMap<QString, QVariant> output;
    output.insert(QStringLiteral("source"), request.source);
    output.insert(QStringLiteral("layerIndex"), layerIndex);
    output.insert(QStringLiteral("columns"), columnNames);
    output.insert(QStringLiteral("rows"), rows);
    output.insert(QStringLiteral("geometries"), geometries);
    output.insert(QStringLiteral("rowCount"), QVariant::fromValue<qint64>(count));
    if (request.operation == AnalysisOperation::Validate) {
        output.insert(QStringLiteral("valid"), valid);
        output.insert(QStringLiteral("allValid"), allValid);
    }
    if (request.operation == AnalysisOperation::Reproject)
        output.insert(QStringLiteral("targetEpsg"), targetEpsg);
    return output;
}

} // namespace Vantrel::Analysis
