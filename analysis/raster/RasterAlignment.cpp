#include "analysis/raster/RasterAlignment.h"

#include "analysis/raster/GdalFailure.h"

#include <gdalwarper.h>

namespace Vantrel::Analysis::Raster {

QByteArray projectionOf(GDALDataset& dataset)
{
    const char* projection = dataset.GetProjectionRef();
    return QByteArray(projection ? projection : "");
}

Ogr::DatasetPtr alignToGrid(GDALDataset& reference, GDALDataset& source, int band)
{
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    if (!mem)
        throw gdalFailure("GDAL MEM driver is unavailable.");
    Ogr::DatasetPtr aligned(
        mem->Create("", reference.GetRasterXSize(), reference.GetRasterYSize(), 1, GDT_Float64, nullptr));
    if (!aligned)
        throw gdalFailure("Aligned raster could not be created.");
    double transform[6];
    if (reference.GetGeoTransform(transform) == CE_None)
        aligned->SetGeoTransform(transform);
    const QByteArray referenceProjection = projectionOf(reference);
    aligned->SetProjection(referenceProjection.constData());

    GDALWarpOptions* options = GDALCreateWarpOptions();
    options->nBandCount = 1;
    options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int)));
    options->panSrcBands[0] = band;
    options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int)));
    options->panDstBands[0] = 1;
    const QByteArray sourceProjection = projectionOf(source);
    const CPLErr error = GDALReprojectImage(GDALDataset::ToHandle(&source), sourceProjection.constData(),
                                            GDALDataset::ToHandle(aligned.get()), referenceProjection.constData(),
                                            GRA_Bilinear, 0.0, 0.0, nullptr, nullptr, options);
    GDALDestroyWarpOptions(options);
    if (error != CE_None)
        throw gdalFailure("Raster alignment failed.");
    return aligned;
}

} // namespace Vantrel::Analysis::Raster
