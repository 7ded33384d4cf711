// The 341 tiles of zooms 0-4 from the loopback WMTS service: capabilities
// resolution and WmtsImagery::load against GDAL's WMTS driver reading the same
// tiles from the same server.
#include "viewer3d/imagery/WmtsCapabilities.h"

#include "ImageryBenchTiles.h"

#include <QTemporaryDir>

#include <atomic>

using namespace Vantrel3D;

namespace {

const std::atomic<bool> notCancelled{false};

long long vantrelRound(ImageryTest::ImageryServer& server)
{
    QTemporaryDir cache;
    const WmtsImagery source = resolveWmtsImagerySource(
        ImageryTest::wmtsSource(server.url(QStringLiteral("/wmts")).toString()), notCancelled, cache.path());
    return ImageryBench::loadTiles(source, cache.path());
}

long long gdalRound(ImageryTest::ImageryServer& server)
{
    const QByteArray name =
        "WMTS:" + server.url(QStringLiteral("/wmts?SERVICE=WMTS&REQUEST=GetCapabilities")).toEncoded();
    GDALDatasetH dataset = GDALOpen(name.constData(), GA_ReadOnly);
    const long long sum = ImageryBench::readTilesWithGdal(dataset);
    GDALClose(dataset);
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    return ImageryBench::runSideBySide(argc, argv, "wmtsTiles", vantrelRound, gdalRound,
                                       [](ImageryTest::ImageryServer& server) {
                                           server.wmtsDocument = [](const QString& href) {
                                               ImageryTest::WmtsDocument document;
                                               document.href = href + QStringLiteral("?");
                                               return document.xml();
                                           };
                                       });
}
