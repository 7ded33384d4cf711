#include "RasterFixtures.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

namespace Vantrel::Analysis::Testing {

void writeRaster(const QString& path, const RasterSpec& spec)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), spec.width, spec.height, 1,
                                          spec.floatType ? GDT_Float32 : GDT_Byte, nullptr);
    ASSERT_NE(dataset, nullptr);
    double transform[6] = {spec.originX, spec.pixelSize, 0, spec.originY, 0, -spec.pixelSize};
    dataset->SetGeoTransform(transform);
    if (spec.epsg > 0) {
        OGRSpatialReference reference;
        reference.importFromEPSG(spec.epsg);
        dataset->SetSpatialRef(&reference);
    }
    GDALRasterBand* band = dataset->GetRasterBand(1);
    if (spec.noData)
        band->SetNoDataValue(*spec.noData);
    std::vector<double> values = spec.values;
    EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, spec.width, spec.height, values.data(), spec.width, spec.height,
                             GDT_Float64, 0, 0, nullptr),
              CE_None);
    GDALClose(dataset);
}

} // namespace Vantrel::Analysis::Testing
