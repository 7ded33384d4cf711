#include "analysis/raster/RasterAlignment.h"

#include "../support/AnalysisTestSupport.h"
#include "RasterFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::RasterSpec;

namespace {

Ogr::DatasetPtr open(const QString& path)
{
    return Ogr::DatasetPtr(
        GDALDataset::FromHandle(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr)));
}

std::vector<double> values(GDALDataset& dataset)
{
    const int w = dataset.GetRasterXSize();
    const int h = dataset.GetRasterYSize();
    std::vector<double> out(static_cast<std::size_t>(w * h));
    EXPECT_EQ(dataset.GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, out.data(), w, h, GDT_Float64, 0, 0, nullptr),
              CE_None);
    return out;
}

} // namespace

TEST(RasterAlignment, EqualsGdalwarpBilinear)
{
    QTemporaryDir dir;
    RasterSpec before;
    before.width = 12;
    before.height = 9;
    before.epsg = 32633;
    before.values.assign(12 * 9, 0);
    RasterSpec after;
    after.width = 7;
    after.height = 6;
    after.epsg = 32633;
    after.floatType = true;
    after.pixelSize = 17;
    after.originX = 500000 - 13;
    after.originY = 4000000 + 9;
    for (int i = 0; i < 7 * 6; ++i)
        after.values.push_back((i * 37) % 23 + 0.25 * i);
    const QString beforePath = dir.filePath(QStringLiteral("before.tif"));
    const QString afterPath = dir.filePath(QStringLiteral("after.tif"));
    Testing::writeRaster(beforePath, before);
    Testing::writeRaster(afterPath, after);

    const QString reference = dir.filePath(QStringLiteral("reference.tif"));
    Testing::runTool(QStringLiteral("gdalwarp"),
                     {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("bilinear"), QStringLiteral("-et"),
                      QStringLiteral("0"), QStringLiteral("-ot"), QStringLiteral("Float64"), QStringLiteral("-te"),
                      QStringLiteral("500000"), QStringLiteral("3999910"), QStringLiteral("500120"),
                      QStringLiteral("4000000"), QStringLiteral("-ts"), QStringLiteral("12"), QStringLiteral("9"),
                      afterPath, reference});

    Ogr::DatasetPtr beforeSet = open(beforePath);
    Ogr::DatasetPtr afterSet = open(afterPath);
    Ogr::DatasetPtr referenceSet = open(reference);
    ASSERT_TRUE(beforeSet && afterSet && referenceSet);
    Ogr::DatasetPtr aligned = Raster::alignToGrid(*beforeSet, *afterSet, 1);
    const std::vector<double> ours = values(*aligned);
    const std::vector<double> theirs = values(*referenceSet);
    ASSERT_EQ(ours.size(), theirs.size());
    int nonZero = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i], theirs[i], 1e-9) << i;
        nonZero += theirs[i] != 0;
    }
    EXPECT_GT(nonZero, 50);
}
