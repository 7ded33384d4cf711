#include "formats/gdal/vectorlayer/GdalVectorWriteback.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/common/GdalTransaction.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/common/GdalVectorPaths.h"
#include "formats/gdal/common/OgrWriteConversion.h"
#include "formats/gdal/vectorlayer/GdalSqliteTableCopy.h"
#include "formats/gdal/vectorlayer/GdalVectorLayerSource.h"
#include "formats/gdal/vectorlayer/GdalWritebackFeatures.h"
#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFile>
#include <QMap>

#include <cpl_error.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace {

[[noreturn]] void throwWriteFailure(const QString& path)
{
    throwRuntimeError(QStringLiteral("GDAL failed to write edited vector dataset: %1").arg(path));
}

GdalGeometryColumns geometryColumns(OGRLayer& sourceLayer, bool csvColumns)
{
    return csvColumns ? csvGeometryColumns(sourceLayer) : GdalGeometryColumns();
}

void applyRowEdits(OGRFeature& feature, int row, const GdalVectorWritebackRequest& request,
                   OGRwkbGeometryType layerType, const GdalGeometryColumns& columns, const QString& path)
{
    const auto attributes = request.edits.attributeEdits.constFind(row);
    if (attributes != request.edits.attributeEdits.constEnd())
        setFeatureAttributes(feature, attributes.value());
    const auto geometry = request.edits.geometryEdits.constFind(row);
    if (geometry != request.edits.geometryEdits.constEnd() && geometry.value())
        setFeatureGeometry(feature, *geometry.value(), layerType, columns, path);
}

void copyFieldDefinitions(const OGRFeatureDefn& source, OGRLayer& target, const QString& targetPath)
{
    for (int i = 0; i < source.GetFieldCount(); ++i) {
        const OGRFieldDefn* sourceField = source.GetFieldDefn(i);
        OGRFieldDefn field(sourceField);
        if (target.CreateField(&field, TRUE) != OGRERR_NONE)
            throwRuntimeError(QStringLiteral("GDAL failed to copy vector field: %1").arg(targetPath));
    }
}

// The layer with the first row of the range, where added shapes go.
int appendLayerIndex(GDALDataset& dataset, const GdalLayerRange& range)
{
    for (int index = range.first; index < range.end && index < dataset.GetLayerCount(); ++index) {
        if (dataset.GetLayer(index) != nullptr)
            return index;
    }
    return -1;
}

struct WrittenLayer {
    QByteArray name;
    GIntBig features = 0;
    int fields = 0;
};

// The written copy, closed and opened again, must hold what was written.
void verifyWrittenCopy(const QString& outputPath, const char* driverName, const QList<WrittenLayer>& expected)
{
    const char* const drivers[] = {driverName, nullptr};
    const GdalDatasetPtr reopened = openGdalVectorDataset(outputPath, 0, drivers);
    if (!reopened)
        throwWriteFailure(outputPath);
    for (const WrittenLayer& written : expected) {
        OGRLayer* layer = expected.size() == 1 && reopened->GetLayerCount() == 1
            ? reopened->GetLayer(0)
            : reopened->GetLayerByName(written.name.constData());
        // Some readers add a column (a CSV's geometry text), none may lose one.
        if (layer == nullptr || layer->GetFeatureCount(TRUE) != written.features
            || layer->GetLayerDefn()->GetFieldCount() < written.fields)
            throwWriteFailure(outputPath);
    }
}

bool isSqliteDatabase(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

// GDAL copies only what it lists as layers; a copy that replaces a database
// must not silently lose the rest (unregistered tables, metadata rows).
void refuseLossyReplacement(const QString& outputPath, const char* driverName, const QString& sourceDatabase,
                            const QString& sourcePath)
{
    const char* const drivers[] = {driverName, nullptr};
    const GdalDatasetPtr copy = openGdalVectorDataset(outputPath, 0, drivers);
    if (!copy)
        throwWriteFailure(outputPath);
    QStringList lost;
    {
        GdalSqliteTableCopy comparison(*copy, outputPath, sourceDatabase);
        lost = comparison.isActive() ? comparison.missingFromTarget()
                                     : QStringList{QStringLiteral("tables that could not be compared")};
    }
    if (!lost.isEmpty())
        throwRuntimeError(QStringLiteral("Cannot write edits back through a copy of %1: the copy would drop %2")
                              .arg(sourcePath, lost.join(QStringLiteral(", "))));
}

[[noreturn]] void throwLockFailure(const QString& path)
{
    QString message = QStringLiteral("Cannot open vector dataset for writing (locked or read-only): %1").arg(path);
    const QString gdalError = QString::fromUtf8(CPLGetLastErrorMsg());
    if (!gdalError.isEmpty())
        message += QStringLiteral(" (%1)").arg(gdalError);
    throwRuntimeError(message);
}

bool hasGeometryWork(const GdalVectorWritebackRequest& request)
{
    return !request.edits.geometryEdits.isEmpty() || !request.shapes.isEmpty();
}

// Not being able to update in place only means copying instead.
GdalDatasetPtr openQuietly(const QString& path, const char* const* drivers)
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GdalDatasetPtr dataset = openGdalVectorDataset(path, GDAL_OF_UPDATE, drivers);
    CPLPopErrorHandler();
    return dataset;
}

// The trimmed text of a Shapefile's ".cpg" (at most a few bytes are
// meaningful); empty for other sources or without one.
QString shapefileCpgText(const QString& datasetPath)
{
    if (!datasetPath.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive))
        return {};
    QByteArray content;
    if (!Vector::FormatLayerSupport::readSmallFile(
            Vector::FormatLayerSupport::siblingPath(datasetPath, QStringLiteral(".cpg")), 4096, content))
        return {};
    return QString::fromUtf8(content).trimmed();
}

} // namespace

void writeEditedVectorCopy(const GdalVectorWritebackRequest& request, const QString& outputPath,
                           const QString& driverName, const QString& singleLayerName)
{
    registerGdalVectorDrivers();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.toUtf8().constData());
    if (driver == nullptr)
        throwRuntimeError(QStringLiteral("GDAL driver is not available: %1").arg(driverName));

    const QString datasetPath = layerSourceDatasetPath(request.sourcePath);
    // CSV to CSV keeps the geometry in the columns it was read from; any
    // other driver gets real geometries.
    const bool csvColumns = isCsvPath(datasetPath) && driverName.compare(QLatin1String("CSV"), Qt::CaseInsensitive) == 0;
    const GdalDatasetPtr source = openLayerSourceDataset(request.sourcePath);
    if (!source || source->GetLayerCount() < 1)
        throwRuntimeError(QStringLiteral("Cannot open source vector dataset with GDAL: %1").arg(request.sourcePath));
    const GdalLayerRange range = sourceLayerRange(source.get(), request.sourceLayerIndex);
    const int appendIndex = appendLayerIndex(*source, range);
    if (!request.shapes.isEmpty() && appendIndex < 0)
        throwRuntimeError(QStringLiteral("Vector dataset has no readable GDAL layer: %1").arg(request.sourcePath));

    // A ".cpg" GDAL cannot resolve leaves the text as raw bytes; the copy
    // would label them UTF-8, so such a source is refused by name. GDAL does
    // not even report some of them ("LDID/87" reads without conversion), so
    // the ".cpg" itself is consulted too.
    const QString cpgText = shapefileCpgText(datasetPath);
    for (int index = 0; index < source->GetLayerCount(); ++index) {
        OGRLayer* layer = source->GetLayer(index);
        const char* fromCpg = layer != nullptr ? layer->GetMetadataItem("ENCODING_FROM_CPG", "SHAPEFILE") : nullptr;
        const char* resolved = layer != nullptr ? layer->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE") : nullptr;
        const QString named = fromCpg != nullptr && *fromCpg != '\0' ? QString::fromUtf8(fromCpg) : cpgText;
        if (!named.isEmpty() && (resolved == nullptr || *resolved == '\0'))
            throwRuntimeError(QStringLiteral("Cannot write edited vector dataset: unknown text encoding \"%1\" in %2")
                                  .arg(named, request.sourcePath));
    }
    // GDAL reports some write failures (a full disk under a Shapefile's DBF,
    // for one) only through its error handler while the calls succeed.
    const GdalErrorWatch errors;
    QList<WrittenLayer> written;
    // Declared after the source, so every exit closes the output first.
    GdalDatasetPtr target(driver->Create(outputPath.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!target)
        throwRuntimeError(QStringLiteral("Cannot create target vector dataset with GDAL: %1").arg(outputPath));
    CslPtr layerOptions = layerCreationOptions(driver);
    // A CSV written from another format keeps its geometries as WKT.
    if (!csvColumns && EQUAL(driver->GetDescription(), "CSV"))
        layerOptions.reset(CSLSetNameValue(layerOptions.release(), "GEOMETRY", "AS_WKT"));
    const bool singleLayer = source->GetLayerCount() == 1;
    const bool sameDriver = source->GetDriver() != nullptr && source->GetDriver() == driver;
    const char* creationList = driver->GetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST);
    const auto acceptsLayerOption = [creationList](const char* option) {
        return creationList != nullptr && std::strstr(creationList, option) != nullptr;
    };
    // Into the same SQLite database format, tables without geometry are
    // copied by SQLite itself, exactly as they are.
    std::optional<GdalSqliteTableCopy> tableCopy;
    if (sameDriver && isSqliteDatabase(datasetPath))
        tableCopy.emplace(*target, outputPath, datasetPath);

    int row = 0;
    for (int index = 0; index < source->GetLayerCount(); ++index) {
        OGRLayer* sourceLayer = source->GetLayer(index);
        if (sourceLayer == nullptr)
            throwRuntimeError(QStringLiteral("Cannot read vector layer %1 of %2").arg(index).arg(request.sourcePath));
        if (index > 0 && !target->TestCapability(ODsCCreateLayer))
            throwRuntimeError(QStringLiteral("GDAL driver %1 cannot keep every layer of %2")
                                  .arg(driverName, request.sourcePath));

        const bool edited = range.contains(index);
        const GdalGeometryColumns columns = geometryColumns(*sourceLayer, csvColumns);
        if (edited && hasGeometryWork(request) && columns.kind == GdalGeometryColumns::Kind::Unmapped)
            throwRuntimeError(QStringLiteral("Cannot store edited geometries in %1").arg(request.sourcePath));
        // CSV geometries live in their columns, which are copied as fields.
        const OGRwkbGeometryType geometryType = csvColumns ? wkbNone : sourceLayer->GetGeomType();
        // An empty single-layer name keeps the source's (a commit).
        const QByteArray layerName = singleLayer && !singleLayerName.isEmpty() ? singleLayerName.toUtf8()
                                                                                 : QByteArray(sourceLayer->GetName());
        const OGRFeatureDefn* sourceDefinition = sourceLayer->GetLayerDefn();
        const bool receivesShapes = index == appendIndex && !request.shapes.isEmpty();
        if (tableCopy && sourceDefinition->GetGeomFieldCount() == 0 && !receivesShapes
            && layerName == sourceLayer->GetName() && tableCopy->copiesTable(layerName)) {
            GdalTransaction transaction(target.get());
            tableCopy->copy(layerName);
            if (!transaction.commit())
                throwWriteFailure(outputPath);
            written.append({layerName, sourceLayer->GetFeatureCount(TRUE), sourceDefinition->GetFieldCount()});
            continue;
        }
        // Into the same format, a table keeps its own key and geometry column
        // names.
        CslPtr options(CSLDuplicate(layerOptions.get()));
        const char* fidColumn = sourceLayer->GetFIDColumn();
        if (sameDriver && fidColumn != nullptr && *fidColumn != '\0' && acceptsLayerOption("name='FID'"))
            options.reset(CSLSetNameValue(options.release(), "FID", fidColumn));
        const char* geometryColumn = sourceLayer->GetGeometryColumn();
        if (sameDriver && geometryType != wkbNone && geometryColumn != nullptr && *geometryColumn != '\0'
            && acceptsLayerOption("name='GEOMETRY_NAME'"))
            options.reset(CSLSetNameValue(options.release(), "GEOMETRY_NAME", geometryColumn));
        OGRLayer* targetLayer = target->CreateLayer(layerName.constData(), csvColumns ? nullptr : sourceLayer->GetSpatialRef(),
                                                    geometryType, options.get());
        if (targetLayer == nullptr)
            throwWriteFailure(outputPath);
        copyFieldDefinitions(*sourceDefinition, *targetLayer, outputPath);
        OGRFeatureDefn* targetDefinition = targetLayer->GetLayerDefn();
        const std::vector<int> fieldMap = targetDefinition->ComputeMapForSetFrom(sourceDefinition, true);
        const OGRwkbGeometryType targetType = targetLayer->GetGeomType();

        GIntBig created = 0;
        GdalTransaction transaction(target.get());
        sourceLayer->SetSpatialFilter(nullptr);
        sourceLayer->ResetReading();
        for (OgrFeaturePtr sourceFeature(sourceLayer->GetNextFeature()); sourceFeature;
             sourceFeature.reset(sourceLayer->GetNextFeature())) {
            const bool hasRow = edited && featureHasRow(*sourceFeature);
            const int currentRow = hasRow ? row++ : -1;
            if (hasRow && request.edits.deletedRows.contains(currentRow))
                continue;
            OgrFeaturePtr targetFeature(OGRFeature::CreateFeature(targetDefinition));
            if (targetFeature->SetFrom(sourceFeature.get(), fieldMap.data(), TRUE) != OGRERR_NONE)
                throwWriteFailure(outputPath);
            targetFeature->SetFID(OGRNullFID);
            if (hasRow)
                applyRowEdits(*targetFeature, currentRow, request, targetType, columns, outputPath);
            if (targetLayer->CreateFeature(targetFeature.get()) != OGRERR_NONE)
                throwWriteFailure(outputPath);
            ++created;
        }
        if (index == appendIndex) {
            appendShapeFeatures(*targetLayer, request.shapes, request.definitions, columns, request.progress,
                                outputPath);
            for (const Core::Shapes::GisShape* shape : request.shapes)
                created += shape != nullptr && !shape->isEmpty() ? 1 : 0;
        }
        if (!transaction.commit())
            throwWriteFailure(outputPath);
        // Fixed-schema writers (GPX) add fields of their own that their
        // reader does not list; only the source's fields must come back.
        written.append({QByteArray(targetLayer->GetName()), created,
                        std::min(targetLayer->GetLayerDefn()->GetFieldCount(), sourceDefinition->GetFieldCount())});
    }
    if (tableCopy)
        tableCopy->detach();
    target->FlushCache();
    // Closing writes the last buffers (and a Shapefile's headers).
    target.reset();
    if (errors.failed())
        throwRuntimeError(QStringLiteral("GDAL failed to write edited vector dataset: %1 (%2)")
                              .arg(outputPath, errors.message()));
    verifyWrittenCopy(outputPath, driver->GetDescription(), written);
    if (request.replacesSource && isSqliteDatabase(datasetPath))
        refuseLossyReplacement(outputPath, driver->GetDescription(), datasetPath, request.sourcePath);
}

bool applyVectorEditsInPlace(const GdalVectorWritebackRequest& request, const QString& driverName)
{
    const QString datasetPath = layerSourceDatasetPath(request.sourcePath);
    if (datasetPath != request.sourcePath || isCsvPath(datasetPath))
        return false;
    registerGdalVectorDrivers();
    const QByteArray driver = driverName.toUtf8();
    const char* const drivers[] = {driver.constData(), nullptr};
    const GdalDatasetPtr dataset = openQuietly(request.sourcePath, drivers);
    // A SQLite database (GeoPackage, SpatiaLite) another writer holds must
    // not be replaced by a copy behind its back: no lock, no commit.
    const bool sqlite = isSqliteDatabase(datasetPath);
    if (!dataset && sqlite)
        throwLockFailure(request.sourcePath);
    if (!dataset || !dataset->TestCapability(ODsCTransactions))
        return false;

    const GdalLayerRange range = sourceLayerRange(dataset.get(), request.sourceLayerIndex);
    const int appendIndex = appendLayerIndex(*dataset, range);
    if (appendIndex < 0)
        return false;
    for (int index = range.first; index < range.end && index < dataset->GetLayerCount(); ++index) {
        if (dataset->GetLayer(index) == nullptr)
            return false;
    }

    // Rows to GDAL feature ids first: the layers are not changed while read.
    QMap<int, QPair<int, GIntBig>> targets;
    QSet<int> editedRows(request.edits.deletedRows);
    for (auto it = request.edits.attributeEdits.constBegin(); it != request.edits.attributeEdits.constEnd(); ++it)
        editedRows.insert(it.key());
    for (auto it = request.edits.geometryEdits.constBegin(); it != request.edits.geometryEdits.constEnd(); ++it)
        editedRows.insert(it.key());
    int row = 0;
    for (int index = range.first; index < range.end && index < dataset->GetLayerCount() && !editedRows.isEmpty();
         ++index) {
        OGRLayer* layer = dataset->GetLayer(index);
        // Only the geometry decides the numbering: the fields need not be read.
        CslPtr ignored;
        const OGRFeatureDefn* definition = layer->GetLayerDefn();
        for (int i = 0; i < definition->GetFieldCount(); ++i)
            ignored.reset(CSLAddString(ignored.release(), definition->GetFieldDefn(i)->GetNameRef()));
        layer->SetIgnoredFields(const_cast<const char**>(ignored.get()));
        layer->SetSpatialFilter(nullptr);
        layer->ResetReading();
        for (OgrFeaturePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
            if (!featureHasRow(*feature))
                continue;
            if (editedRows.contains(row))
                targets.insert(row, {index, feature->GetFID()});
            ++row;
        }
        layer->SetIgnoredFields(nullptr);
    }

    // Only the layers that receive edits must be writable in place: a table
    // GDAL cannot update (one without an integer key) elsewhere in the file
    // must not send the whole file down the copy route.
    QSet<int> writtenLayers;
    for (const QPair<int, GIntBig>& target : std::as_const(targets))
        writtenLayers.insert(target.first);
    if (!request.shapes.isEmpty())
        writtenLayers.insert(appendIndex);
    for (const int index : std::as_const(writtenLayers)) {
        OGRLayer* layer = dataset->GetLayer(index);
        if (!layer->TestCapability(OLCRandomRead) || !layer->TestCapability(OLCRandomWrite) ||
            !layer->TestCapability(OLCDeleteFeature) || !layer->TestCapability(OLCSequentialWrite))
            return false;
    }

    GdalTransaction transaction(dataset.get());
    if (!transaction.isActive() && sqlite)
        throwLockFailure(request.sourcePath);
    if (!transaction.isActive())
        return false;
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        OGRLayer* layer = dataset->GetLayer(it.value().first);
        const GIntBig fid = it.value().second;
        if (request.edits.deletedRows.contains(it.key())) {
            if (layer->DeleteFeature(fid) != OGRERR_NONE)
                throwWriteFailure(request.sourcePath);
            continue;
        }
        OgrFeaturePtr feature(layer->GetFeature(fid));
        if (!feature)
            throwWriteFailure(request.sourcePath);
        applyRowEdits(*feature, it.key(), request, layer->GetGeomType(), GdalGeometryColumns(), request.sourcePath);
        if (layer->SetFeature(feature.get()) != OGRERR_NONE)
            throwWriteFailure(request.sourcePath);
    }
    appendShapeFeatures(*dataset->GetLayer(appendIndex), request.shapes, request.definitions, GdalGeometryColumns(),
                        request.progress, request.sourcePath);
    if (!transaction.commit())
        throwWriteFailure(request.sourcePath);
    return true;
}

} // namespace Vantrel::Formats::Common::Gdal
