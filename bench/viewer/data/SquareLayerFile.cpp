#include "SquareLayerFile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace Vantrel::Bench {

bool writeSquareLayer(const QString& path, const char* driverName, int count, int columns)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    GDALDatasetUniquePtr dataset(
        driver != nullptr ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    OGRLayer* layer = dataset ? dataset->CreateLayer("squares", nullptr, wkbPolygon, nullptr) : nullptr;
    OGRFieldDefn field("k", OFTInteger);
    if (layer == nullptr || layer->CreateField(&field) != OGRERR_NONE)
        return false;
    for (int i = 0; i < count; ++i) {
        const double x = (i % columns) * 1.0;
        const double y = (i / columns) * 1.0;
        OGRLinearRing ring;
        ring.addPoint(x, y);
        ring.addPoint(x + 0.8, y);
        ring.addPoint(x + 0.8, y + 0.8);
        ring.addPoint(x, y + 0.8);
        ring.addPoint(x, y);
        OGRPolygon polygon;
        polygon.addRing(&ring);
        OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        feature->SetGeometry(&polygon);
        feature->SetField(0, i);
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
            return false;
    }
    return true;
}

} // namespace Vantrel::Bench
