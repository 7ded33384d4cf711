#include "support/viewer/data/AttributeFixtures.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>

namespace Vantrel::Viewer::FeatureSources::Tests {
namespace {

bool addField(OGRLayer* layer, const char* name, OGRFieldType type)
{
    OGRFieldDefn field(name, type);
    return layer->CreateField(&field) == OGRERR_NONE;
}

} // namespace

DatasetPtr createShapefile(const QString& path)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (driver == nullptr)
        return nullptr;
    return DatasetPtr(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
}

bool writeAttributeShapefile(const QString& path, int rows)
{
    DatasetPtr dataset = createShapefile(path);
    if (!dataset)
        return false;
    OGRLayer* layer = dataset->CreateLayer("attrs", nullptr, wkbPolygon, nullptr);
    if (layer == nullptr || !addField(layer, "count", OFTInteger) || !addField(layer, "ratio", OFTReal)
        || !addField(layer, "big", OFTInteger64) || !addField(layer, "name", OFTString)
        || !addField(layer, "day", OFTDate))
        return false;
    for (int i = 0; i < rows; ++i) {
        const double x = i % 100;
        const double y = i / 100;
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("count", i * 3);
        feature.SetField("ratio", i * 0.25 + 0.125);
        feature.SetField("big", GIntBig(5000000000LL) + i);
        if (i % 7 != 0)
            feature.SetField("name", QStringLiteral("row %1").arg(i).toUtf8().constData());
        feature.SetField("day", 2000 + i % 20, 1 + i % 12, 1 + i % 28);
        OGRLinearRing ring;
        ring.addPoint(x, y);
        ring.addPoint(x + 0.5, y);
        ring.addPoint(x + 0.5, y + 0.5);
        ring.addPoint(x, y + 0.5);
        ring.closeRings();
        OGRPolygon polygon;
        polygon.addRing(&ring);
        feature.SetGeometry(&polygon);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

bool writeLatin1Shapefile(const QString& path)
{
    DatasetPtr dataset = createShapefile(path);
    if (!dataset)
        return false;
    // An empty encoding writes the bytes as given and no code page file.
    const char* options[] = {"ENCODING=", nullptr};
    OGRLayer* layer = dataset->CreateLayer("latin1", nullptr, wkbPoint, const_cast<char**>(options));
    if (layer == nullptr || !addField(layer, "name", OFTString))
        return false;
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("name", "caf\xE9");
    OGRPoint point(1.0, 2.0);
    feature.SetGeometry(&point);
    return layer->CreateFeature(&feature) == OGRERR_NONE;
}

} // namespace Vantrel::Viewer::FeatureSources::Tests
