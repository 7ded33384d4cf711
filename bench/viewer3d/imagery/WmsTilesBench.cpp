// The 341 tiles of zooms 0-4 as GetMap requests to the loopback WMS service:
// WmsImagery::load against GDAL's WMS driver (a service description pointing
// at the same GetMap URL) reading the same tiles.
#include "viewer3d/imagery/WmsImagery.h"

#include "ImageryBenchTiles.h"

#include <QTemporaryDir>

using namespace Vantrel3D;

namespace {

long long vantrelRound(ImageryTest::ImageryServer& server)
{
    const WmsImagery source = ImageryTest::wmsSource(server.url(QStringLiteral("/wms")).toString());
    QTemporaryDir cache;
    return ImageryBench::loadTiles(source, cache.path());
}

long long gdalRound(ImageryTest::ImageryServer& server)
{
    const QByteArray description =
        "<GDAL_WMS><Service name=\"WMS\"><Version>1.3.0</Version><ServerUrl>"
        + server.url(QStringLiteral("/wms?")).toEncoded()
        + "</ServerUrl><Layers>roads</Layers><CRS>EPSG:3857</CRS><ImageFormat>image/png</ImageFormat>"
          "<Transparent>TRUE</Transparent></Service><DataWindow>"
          "<UpperLeftX>-20037508.342789244</UpperLeftX><UpperLeftY>20037508.342789244</UpperLeftY>"
          "<LowerRightX>20037508.342789244</LowerRightX><LowerRightY>-20037508.342789244</LowerRightY>"
          "<SizeX>4096</SizeX><SizeY>4096</SizeY></DataWindow><BlockSizeX>256</BlockSizeX>"
          "<BlockSizeY>256</BlockSizeY><OverviewCount>4</OverviewCount><BandsCount>4</BandsCount></GDAL_WMS>";
    GDALDatasetH dataset = GDALOpen(description.constData(), GA_ReadOnly);
    const long long sum = ImageryBench::readTilesWithGdal(dataset);
    GDALClose(dataset);
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    return ImageryBench::runSideBySide(argc, argv, "wmsTiles", vantrelRound, gdalRound);
}
