#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Vantrel::Formats::Tests {

namespace {

void setValue(OGRFeature& feature, int index, const QVariant& value)
{
    if (!value.isValid())
        return;
    if (value.isNull()) {
        feature.SetFieldNull(index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        feature.SetField(index, static_cast<GIntBig>(value.toLongLong()));
        break;
    case QMetaType::Double:
        feature.SetField(index, value.toDouble());
        break;
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        feature.SetField(index, d.year(), d.month(), d.day());
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // UTC date-times carry GDAL's UTC flag (100); others none.
        const int zone = dt.timeSpec() == Qt::UTC ? 100 : 0;
        feature.SetField(index, dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(),
                         dt.time().minute(), static_cast<float>(dt.time().second()), zone);
        break;
    }
    default:
        feature.SetField(index, value.toString().toUtf8().constData());
        break;
    }
}

} // namespace

bool createDataset(const QString& path, const QString& driverName, const QList<FixtureLayer>& layers)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.toUtf8().constData());
    if (driver == nullptr) {
        ADD_FAILURE() << "no driver " << driverName.toStdString();
        return false;
    }
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (dataset == nullptr) {
        ADD_FAILURE() << "cannot create " << path.toStdString();
        return false;
    }
    bool ok = true;
    for (const FixtureLayer& fixture : layers) {
        OGRSpatialReference* reference = nullptr;
        if (fixture.epsg > 0) {
            reference = new OGRSpatialReference();
            reference->importFromEPSG(fixture.epsg);
            reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        }
        char** options = nullptr;
        for (const QString& option : fixture.layerOptions)
            options = CSLAddString(options, option.toUtf8().constData());
        OGRLayer* layer = dataset->CreateLayer(fixture.name.toUtf8().constData(), reference, fixture.geometryType, options);
        CSLDestroy(options);
        if (reference != nullptr)
            reference->Release();
        if (layer == nullptr) {
            ADD_FAILURE() << "cannot create layer " << fixture.name.toStdString();
            ok = false;
            break;
        }
        for (const FixtureField& field : fixture.fields) {
            OGRFieldDefn definition(field.name.toUtf8().constData(), field.type);
            layer->CreateField(&definition);
        }
        for (const FixtureFeature& source : fixture.features) {
            OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            for (int i = 0; i < source.values.size(); ++i)
                setValue(*feature, i, source.values[i]);
            if (source.fid != OGRNullFID)
                feature->SetFID(source.fid);
            if (!source.wkt.isEmpty()) {
                OGRGeometry* geometry = nullptr;
                const QByteArray wkt = source.wkt.toUtf8();
                OGRGeometryFactory::createFromWkt(wkt.constData(), nullptr, &geometry);
                feature->SetGeometryDirectly(geometry);
            }
            if (layer->CreateFeature(feature) != OGRERR_NONE) {
                ADD_FAILURE() << "cannot write feature " << source.wkt.toStdString();
                ok = false;
            }
            OGRFeature::DestroyFeature(feature);
        }
    }
    GDALClose(dataset);
    return ok;
}

bool writePointGeoPackage(const QString& path, int count, const QMap<int, QString>& wkt)
{
    QList<FixtureFeature> features;
    features.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString text = wkt.value(i, QStringLiteral("POINT (%1 %2)").arg((i % 100) / 10.0).arg((i / 100) / 10.0));
        features.append(FixtureFeature{text, {i}});
    }
    // One transaction: a commit per row takes seconds.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDatasetUniquePtr dataset(
        driver != nullptr ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = dataset ? dataset->CreateLayer("points", &wgs84, wkbPoint, nullptr) : nullptr;
    OGRFieldDefn field("id", OFTInteger);
    if (layer == nullptr || layer->CreateField(&field) != OGRERR_NONE || layer->StartTransaction() != OGRERR_NONE) {
        ADD_FAILURE() << "cannot create " << path.toStdString();
        return false;
    }
    for (const FixtureFeature& source : std::as_const(features)) {
        OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        feature->SetField(0, source.values.constFirst().toInt());
        OGRGeometry* geometry = nullptr;
        const QByteArray text = source.wkt.toUtf8();
        OGRGeometryFactory::createFromWkt(text.constData(), nullptr, &geometry);
        feature->SetGeometryDirectly(geometry);
        if (geometry == nullptr || layer->CreateFeature(feature.get()) != OGRERR_NONE) {
            ADD_FAILURE() << "cannot write " << source.wkt.toStdString();
            return false;
        }
    }
    return layer->CommitTransaction() == OGRERR_NONE;
}

bool damageGeoPackageTable(const QString& path, const QString& table)
{
    // The table's root page, asked of SQLite through the driver.
    qint64 root = 0;
    {
        GDALAllRegister();
        GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
        const QByteArray sql = "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = '"
            + table.toUtf8() + "'";
        OGRLayer* rows = dataset ? dataset->ExecuteSQL(sql.constData(), nullptr, nullptr) : nullptr;
        if (rows != nullptr) {
            if (OGRFeatureUniquePtr row{rows->GetNextFeature()})
                root = row->GetFieldAsInteger64(0);
            dataset->ReleaseResultSet(rows);
        }
    }
    QFile file(path);
    if (root < 2 || !file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return false;
    const auto byteAt = [](const QByteArray& bytes, int at) { return quint32(quint8(bytes.at(at))); };
    qint64 pageSize = (byteAt(header, 16) << 8) | byteAt(header, 17);
    if (pageSize == 1)
        pageSize = 65536;
    // An interior table page: type 5, cell count at 3, cell offsets from 12,
    // each cell starting with its child's page number.
    if (!file.seek((root - 1) * pageSize))
        return false;
    const QByteArray page = file.read(pageSize);
    if (page.size() != pageSize || byteAt(page, 0) != 5 || ((byteAt(page, 3) << 8) | byteAt(page, 4)) < 3)
        return false;
    for (int cell = 1; cell <= 2; ++cell) {
        const int offset = int((byteAt(page, 12 + 2 * cell) << 8) | byteAt(page, 13 + 2 * cell));
        if (offset + 4 > pageSize)
            return false;
        const qint64 child = (qint64(byteAt(page, offset)) << 24) | (byteAt(page, offset + 1) << 16)
            | (byteAt(page, offset + 2) << 8) | byteAt(page, offset + 3);
        QByteArray garbage(int(pageSize), '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 167 + cell * 59) & 0xFF);
        if (!file.seek((child - 1) * pageSize) || file.write(garbage) != garbage.size())
            return false;
    }
    return true;
}

int cutGeoPackageBlobs(const QString& path, const QString& table, int every)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
    if (!dataset || every < 1) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return -1;
    }
    const QByteArray where = " WHERE fid % " + QByteArray::number(every) + " = 0";
    const QByteArray name = "\"" + table.toUtf8() + "\"";
    CPLErrorReset();
    const QByteArray update = "UPDATE " + name + " SET geom = substr(geom, 1, 8)" + where;
    dataset->ExecuteSQL(update.constData(), nullptr, nullptr);
    if (CPLGetLastErrorType() >= CE_Failure) {
        ADD_FAILURE() << CPLGetLastErrorMsg();
        return -1;
    }
    int cut = -1;
    const QByteArray count = "SELECT count(*) FROM " + name + where + " AND length(geom) = 8";
    if (OGRLayer* rows = dataset->ExecuteSQL(count.constData(), nullptr, nullptr)) {
        if (OGRFeatureUniquePtr row{rows->GetNextFeature()})
            cut = row->GetFieldAsInteger(0);
        dataset->ReleaseResultSet(rows);
    }
    return cut;
}

bool addPointFeatureTable(const QString& path, const QString& table, const QStringList& statements)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
    if (!dataset) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return false;
    }
    QStringList all = statements;
    all.append(QStringLiteral("INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) "
                              "VALUES ('%1', 'features', '%1', 4326)")
                   .arg(table));
    all.append(
        QStringLiteral("INSERT INTO gpkg_geometry_columns VALUES ('%1', 'geom', 'POINT', 4326, 0, 0)").arg(table));
    for (const QString& statement : std::as_const(all)) {
        CPLErrorReset();
        dataset->ExecuteSQL(statement.toUtf8().constData(), nullptr, nullptr);
        if (CPLGetLastErrorType() >= CE_Failure) {
            ADD_FAILURE() << statement.toStdString() << ": " << CPLGetLastErrorMsg();
            return false;
        }
    }
    return true;
}

QList<PointView> pointViews()
{
    return {
        {"v", "fid, geom, name", true},
        {"vnofid", "geom, name", false},
        {"vreal", "fid * 1.5 AS fid, geom, name", false},
        {"vtext", "'f' || fid AS fid, geom, name", false},
        {"vtenth", "fid / 10 AS fid, geom, name", false},
        {"vfifth", "fid % 5 AS m, geom, name", false},
        {"vnull", "CASE WHEN fid % 10 = 0 THEN NULL ELSE fid END AS fid, geom, name", false},
        {"vlarge", "fid + 10000000000 AS fid, geom, name", false},
    };
}

bool addPointViews(const QString& path)
{
    for (const PointView& view : pointViews()) {
        const QString name = QString::fromUtf8(view.name);
        if (!addPointFeatureTable(path, name,
                                  {QStringLiteral("CREATE VIEW %1 AS SELECT %2 FROM points")
                                       .arg(name, QString::fromUtf8(view.columns))}))
            return false;
    }
    return true;
}

int layerIndexOf(const QString& path, const QByteArray& name)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    for (int i = 0; dataset && i < dataset->GetLayerCount(); ++i) {
        if (QByteArray(dataset->GetLayer(i)->GetName()) == name)
            return i;
    }
    return -1;
}

FixtureLayer numberedPoints(const QList<GIntBig>& fids)
{
    FixtureLayer layer{QStringLiteral("points"), wkbPoint, 4326, {FixtureField{QStringLiteral("name")}}, {}, {}};
    for (qsizetype i = 0; i < fids.size(); ++i) {
        layer.features.append(FixtureFeature{QStringLiteral("POINT (%1 %2)").arg(double(i % 40) / 10).arg(double(i / 40) / 10),
                                             {QStringLiteral("f%1").arg(fids[i])}, fids[i]});
    }
    return layer;
}

QList<WideFids> wideFidSets()
{
    QList<GIntBig> limits{-5, 0, std::numeric_limits<std::int32_t>::max(), GIntBig(1) << 31,
                          std::numeric_limits<GIntBig>::max()};
    QList<GIntBig> osm;
    for (GIntBig i = 0; i < 1000; ++i) {
        if (i < 995)
            limits.append(i + 1);
        osm.append(10'000'000'001 + i);
    }
    return {{"FIDs at the limits", limits}, {"OpenStreetMap FIDs", osm}};
}

bool writeTextFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(content) == content.size();
}

bool writeCsvWithUnreadableCoordinates(const QString& path)
{
    return writeTextFile(path, "id,lon,lat\n1,1,1\n2,abc,2\n3,3,3\n4,4,x\n5,5,5\n");
}

bool writeKmlWithoutUsableGeometries(const QString& path)
{
    return writeTextFile(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
<Placemark><name>a</name><Point><coordinates>1,1</coordinates></Point></Placemark>
<Placemark><name>b</name><Point><coordinates>east,north</coordinates></Point></Placemark>
<Placemark><name>c</name><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark>
<Placemark><name>d</name><LineString><coordinates>3,3</coordinates></LineString></Placemark>
<Placemark><name>e</name><Point><coordinates>5,5</coordinates></Point></Placemark>
</Document></kml>
)");
}

bool writeBlockInsertDxf(const QString& path, int inserts, int texts)
{
    QByteArray dxf = "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n"
                     "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n"
                     "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n1\n";
    for (int i = 0; i < texts; ++i)
        dxf += QStringLiteral("0\nTEXT\n8\n0\n10\n%1\n20\n0\n40\n1\n1\nt%1\n").arg(i).toUtf8();
    dxf += "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < inserts; ++i)
        dxf += QStringLiteral("0\nINSERT\n8\n0\n2\nB\n10\n%1\n20\n%2\n")
                   .arg((i % 100) * 50)
                   .arg((i / 100) * 5)
                   .toUtf8();
    dxf += "0\nENDSEC\n0\nEOF\n";
    return writeTextFile(path, dxf);
}

QString utf8Text()
{
    return QString::fromUtf8("Z\xC3\xBCrich \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC");
}

QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
}

QStringList strings(std::initializer_list<const char*> values)
{
    QStringList list;
    for (const char* value : values)
        list << QString::fromUtf8(value);
    return list;
}

QString ReadBackFeature::field(const QString& name) const
{
    for (const auto& pair : fields) {
        if (pair.first == name)
            return pair.second;
    }
    return QStringLiteral("<missing>");
}

ReadBackLayer readBack(const QString& path)
{
    ReadBackLayer result;
    GDALAllRegister();
    GDALDataset* dataset = GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (dataset == nullptr)
        return result;
    OGRLayer* layer = dataset->GetLayerCount() > 0 ? dataset->GetLayer(0) : nullptr;
    if (layer != nullptr) {
        result.ok = true;
        result.geometryType = QString::fromUtf8(OGRGeometryTypeToName(layer->GetGeomType()));
        if (const OGRSpatialReference* reference = layer->GetSpatialRef()) {
            OGRSpatialReference copy(*reference);
            copy.AutoIdentifyEPSG();
            const char* authority = copy.GetAuthorityName(nullptr);
            const char* code = copy.GetAuthorityCode(nullptr);
            if (authority != nullptr && code != nullptr)
                result.srsAuthorityCode = QStringLiteral("%1:%2").arg(QString::fromUtf8(authority), QString::fromUtf8(code));
        }
        OGRFeatureDefn* definition = layer->GetLayerDefn();
        for (int i = 0; i < definition->GetFieldCount(); ++i) {
            result.fieldTypes.append({QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef()),
                                      QString::fromUtf8(OGRFieldDefn::GetFieldTypeName(definition->GetFieldDefn(i)->GetType()))});
        }
        layer->ResetReading();
        while (OGRFeature* feature = layer->GetNextFeature()) {
            ReadBackFeature row;
            if (const OGRGeometry* geometry = feature->GetGeometryRef()) {
                char* wkt = nullptr;
                geometry->exportToWkt(&wkt, wkbVariantIso);
                row.wkt = QString::fromUtf8(wkt);
                CPLFree(wkt);
            }
            for (int i = 0; i < definition->GetFieldCount(); ++i) {
                const QString name = QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef());
                row.fields.append({name, feature->IsFieldSetAndNotNull(i) ? QString::fromUtf8(feature->GetFieldAsString(i))
                                                                          : QStringLiteral("<null>")});
            }
            result.features.append(row);
            OGRFeature::DestroyFeature(feature);
        }
    }
    GDALClose(dataset);
    return result;
}

bool sameGeometry(const QString& actualWkt, const QString& expectedWkt)
{
    OGRGeometry* actual = nullptr;
    OGRGeometry* expected = nullptr;
    const QByteArray a = actualWkt.toUtf8();
    const QByteArray e = expectedWkt.toUtf8();
    OGRGeometryFactory::createFromWkt(a.constData(), nullptr, &actual);
    OGRGeometryFactory::createFromWkt(e.constData(), nullptr, &expected);
    // Each containing the other: equal point sets, whatever the ring order.
    const bool same = actual != nullptr && expected != nullptr && actual->Contains(expected)
        && expected->Contains(actual);
    OGRGeometryFactory::destroyGeometry(actual);
    OGRGeometryFactory::destroyGeometry(expected);
    return same;
}

} // namespace Vantrel::Formats::Tests
