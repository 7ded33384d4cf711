#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"

#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/vector/spreadsheet/SpreadsheetVrtFolder.h"

#include "core/foundation/serialization/PlainFileTarget.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamWriter>

#include <initializer_list>
#include <stdexcept>

namespace Vantrel::Formats::Vector::Spreadsheet {

namespace {

struct SpreadsheetVrtLayer {
    QString sheetName;
    QString layerName;
    QString geometryEncoding;
    QString wktField;
    QString xField;
    QString yField;
    bool hasGeometryFields = false;
};

QString normalizedColumnName(const QString& name)
{
    QString normalized;
    const QString lowered = name.trimmed().toLower();
    normalized.reserve(lowered.size());
    for (const QChar character : lowered) {
        if (character.isLetterOrNumber())
            normalized.append(character);
    }
    return normalized;
}

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

bool isWktColumnName(const QString& normalized)
{
    return isOneOf(normalized, {"wkt", "geometry", "geom", "thegeom", "mygeom", "shape"});
}

bool isXColumnName(const QString& normalized)
{
    return isOneOf(normalized, {"x", "lon", "lng", "long", "longitude", "coordx", "xcoord", "pointx", "easting"});
}

bool isYColumnName(const QString& normalized)
{
    return isOneOf(normalized, {"y", "lat", "latitude", "coordy", "ycoord", "pointy", "northing"});
}

bool detectGeometryColumns(OGRLayer* layer, SpreadsheetVrtLayer& record)
{
    const OGRFeatureDefn* definition = layer != nullptr ? layer->GetLayerDefn() : nullptr;
    if (definition == nullptr)
        return false;
    QString wkt;
    QString x;
    QString y;
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const OGRFieldDefn* field = definition->GetFieldDefn(i);
        const QString name = field != nullptr ? QString::fromUtf8(field->GetNameRef()) : QString();
        const QString normalized = normalizedColumnName(name);
        if (wkt.isEmpty() && isWktColumnName(normalized))
            wkt = name;
        if (x.isEmpty() && isXColumnName(normalized))
            x = name;
        if (y.isEmpty() && isYColumnName(normalized))
            y = name;
    }
    if (!wkt.isEmpty()) {
        record.geometryEncoding = QStringLiteral("WKT");
        record.wktField = wkt;
        return true;
    }
    if (!x.isEmpty() && !y.isEmpty()) {
        record.geometryEncoding = QStringLiteral("PointFromColumns");
        record.xField = x;
        record.yField = y;
        return true;
    }
    return false;
}

QString uniqueLayerName(const QString& sheetName, QSet<QString>& usedNames, qsizetype position)
{
    QString base = sheetName.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Layer %1").arg(position + 1);
    QString candidate = base;
    for (int counter = 2; usedNames.contains(candidate.toCaseFolded()); ++counter)
        candidate = QStringLiteral("%1_%2").arg(base).arg(counter);
    usedNames.insert(candidate.toCaseFolded());
    return candidate;
}

QList<SpreadsheetVrtLayer> inspectSheets(const QString& path)
{
    QList<SpreadsheetVrtLayer> records;
    const QByteArray driver = SpreadsheetVirtualDatasets::driverNameForPath(path).toUtf8();
    if (driver.isEmpty())
        return records;

    Common::Gdal::registerGdalVectorDrivers();
    const char* const allowedDrivers[] = {driver.constData(), nullptr};
    Common::Gdal::GdalDatasetPtr dataset = Common::Gdal::openGdalVectorDataset(path, 0, allowedDrivers);
    if (!dataset)
        return records;

    QSet<QString> usedNames;
    for (int i = 0; i < dataset->GetLayerCount(); ++i) {
        OGRLayer* layer = dataset->GetLayer(i);
        if (layer == nullptr)
            continue;
        SpreadsheetVrtLayer record;
        const bool found = detectGeometryColumns(layer, record);
        if (!found && wkbFlatten(layer->GetGeomType()) == wkbNone)
            continue;
        const char* name = layer->GetName();
        record.sheetName = (name != nullptr && *name != '\0') ? QString::fromUtf8(name)
                                                               : QStringLiteral("Layer %1").arg(i + 1);
        record.layerName = uniqueLayerName(record.sheetName, usedNames, records.size());
        record.hasGeometryFields = found;
        records.append(record);
    }
    return records;
}

QString spreadsheetVrtPath(const QString& path)
{
    const QFileInfo info(path);
    const bool exists = info.exists();
    QByteArray key = QFile::encodeName(info.absoluteFilePath());
    key += '|';
    key += QByteArray::number(exists ? info.size() : 0);
    key += '|';
    key += QByteArray::number(exists ? info.lastModified().toMSecsSinceEpoch() : 0);
    const QString fileName = QStringLiteral("%1.vrt").arg(
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()));

    const QString folder = SpreadsheetVrtFolder::ensure();
    if (folder.isEmpty()) {
        const QString intended = QDir(SpreadsheetVrtFolder::location()).filePath(fileName);
        throw std::runtime_error(QStringLiteral("Cannot create spreadsheet VRT: %1").arg(intended).toStdString());
    }
    SpreadsheetVrtFolder::removeStaleFiles(folder);
    return QDir(folder).filePath(fileName);
}

void writeVrtLayerElement(QXmlStreamWriter& xml, const QString& workbookPath, const SpreadsheetVrtLayer& layer)
{
    xml.writeStartElement(QStringLiteral("OGRVRTLayer"));
    xml.writeAttribute(QStringLiteral("name"), layer.layerName);
    xml.writeStartElement(QStringLiteral("SrcDataSource"));
    xml.writeAttribute(QStringLiteral("relativeToVRT"), QStringLiteral("0"));
    xml.writeCharacters(workbookPath);
    xml.writeEndElement();
    if (layer.sheetName.trimmed() == layer.sheetName) {
        xml.writeTextElement(QStringLiteral("SrcLayer"), layer.sheetName);
    } else {
        // The VRT driver trims the text of SrcLayer, so a sheet named with
        // outer spaces would match no layer and open empty; a quoted query
        // keeps the name as it is. OGR SQL has no escape for a quote inside
        // a name, SQLite's doubles it.
        const bool hasQuote = layer.sheetName.contains(QLatin1Char('"'));
        QString quoted = layer.sheetName;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        xml.writeStartElement(QStringLiteral("SrcSQL"));
        xml.writeAttribute(QStringLiteral("dialect"), hasQuote ? QStringLiteral("SQLITE") : QStringLiteral("OGRSQL"));
        xml.writeCharacters(QStringLiteral("SELECT * FROM \"%1\"").arg(quoted));
        xml.writeEndElement();
    }
    if (layer.hasGeometryFields && layer.geometryEncoding == QLatin1String("WKT")) {
        xml.writeTextElement(QStringLiteral("GeometryType"), QStringLiteral("wkbUnknown"));
        xml.writeEmptyElement(QStringLiteral("GeometryField"));
        xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("WKT"));
        xml.writeAttribute(QStringLiteral("field"), layer.wktField);
    } else if (layer.hasGeometryFields && layer.geometryEncoding == QLatin1String("PointFromColumns")) {
        xml.writeTextElement(QStringLiteral("GeometryType"), QStringLiteral("wkbPoint"));
        xml.writeEmptyElement(QStringLiteral("GeometryField"));
        xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("PointFromColumns"));
        xml.writeAttribute(QStringLiteral("x"), layer.xField);
        xml.writeAttribute(QStringLiteral("y"), layer.yField);
    }
    xml.writeEndElement();
}

void writeSpreadsheetVrt(const QString& path, const QString& vrtPath)
{
    const QList<SpreadsheetVrtLayer> records = inspectSheets(path);
    // QSaveFile writes through a link to its target: a link (or anything but
    // a regular file) planted at the name is removed, never followed.
    if (!Core::Serialization::PlainFileTarget::isWritable(vrtPath))
        QFile::remove(vrtPath);
    QSaveFile file(vrtPath);
    if (!Core::Serialization::PlainFileTarget::isWritable(vrtPath) || !file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error(QStringLiteral("Cannot create spreadsheet VRT: %1").arg(vrtPath).toStdString());

    const QString workbookPath = QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("OGRVRTDataSource"));
    for (const SpreadsheetVrtLayer& record : records)
        writeVrtLayerElement(xml, workbookPath, record);
    xml.writeEndElement();
    xml.writeEndDocument();

    if (xml.hasError() || !Core::Serialization::SavedFile::commit(file))
        throw std::runtime_error(QStringLiteral("Cannot write spreadsheet VRT: %1").arg(vrtPath).toStdString());
}

} // namespace

QString SpreadsheetVirtualDatasets::driverNameForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("XLSX");
    if (suffix.compare(QStringLiteral("xls"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("XLS");
    if (suffix.compare(QStringLiteral("ods"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ODS");
    return {};
}

bool SpreadsheetVirtualDatasets::isSpreadsheetPath(const QString& path)
{
    return !driverNameForPath(path).isEmpty();
}

QString SpreadsheetVirtualDatasets::virtualDatasetPath(const QString& path)
{
    if (driverNameForPath(path).isEmpty())
        return path;
    const QString vrtPath = spreadsheetVrtPath(path);
    writeSpreadsheetVrt(path, vrtPath);
    return vrtPath;
}

QList<SpreadsheetSourceLayerInfo> SpreadsheetVirtualDatasets::sourceLayers(const QString& path)
{
    QList<SpreadsheetSourceLayerInfo> layers;
    const QList<SpreadsheetVrtLayer> records = inspectSheets(path);
    layers.reserve(records.size());
    for (qsizetype k = 0; k < records.size(); ++k)
        layers.append({static_cast<int>(k), records[k].layerName});
    return layers;
}

QList<QString> SpreadsheetVirtualDatasets::sourceLayerNames(const QString& path)
{
    QList<QString> names;
    for (const SpreadsheetSourceLayerInfo& layer : sourceLayers(path))
        names.append(layer.name);
    return names;
}

} // namespace Vantrel::Formats::Vector::Spreadsheet
