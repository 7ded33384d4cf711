#include "bench/formats/gdal/support/PointGeoPackage.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <random>
#include <string>

namespace Vantrel::Bench {

void writePointGeoPackage(const QString& path, int pointCount)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    OGRLayer* layer = dataset->CreateLayer("points", &wgs84, wkbPoint, nullptr);
    OGRFieldDefn name("name", OFTString);
    OGRFieldDefn count("count", OFTInteger64);
    OGRFieldDefn score("score", OFTReal);
    layer->CreateField(&name);
    layer->CreateField(&count);
    layer->CreateField(&score);

    std::mt19937_64 random(20240301);
    std::normal_distribution<double> offset(0.0, 0.5);
    std::uniform_real_distribution<double> center(-170.0, 170.0);
    std::lognormal_distribution<double> size(3.0, 1.2);
    dataset->StartTransaction();
    double cx = 0.0;
    double cy = 0.0;
    for (int i = 0; i < pointCount; ++i) {
        if (i % 500 == 0) {
            cx = center(random);
            cy = center(random) / 2.0;
        }
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField(0, ("place " + std::to_string(i)).c_str());
        feature->SetField(1, static_cast<GIntBig>(size(random)));
        feature->SetField(2, offset(random) * 100.0);
        feature->SetGeometryDirectly(new OGRPoint(cx + offset(random), cy + offset(random)));
        const OGRErr written = layer->CreateFeature(feature);
        OGRFeature::DestroyFeature(feature);
        if (written != OGRERR_NONE)
            std::fprintf(stderr, "cannot write point %d\n", i);
    }
    dataset->CommitTransaction();
    GDALClose(dataset);
}

} // namespace Vantrel::Bench
