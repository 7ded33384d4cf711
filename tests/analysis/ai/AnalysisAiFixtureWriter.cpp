// Writes the model packages and images of the analysis.ai.c_api program into the folder given:
// the C program cannot build packages itself.
#include "tests/ai/vision/AiDetectionTestSupport.h"
#include "support/ai/vision/AiInstanceTestSupport.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>

namespace {

using Vantrel::AI::Testing::DetectionPackageSpec;

bool writeImage(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: analysis_ai_fixture <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    try {
        DetectionPackageSpec detector;
        detector.resize = QStringLiteral("stretch");
        Vantrel::AI::Testing::writeDetectionPackage(folder, QStringLiteral("detector"), detector);
        DetectionPackageSpec empty = detector;
        empty.model = "detection_empty.onnx";
        empty.boxesShape = {-1, 4};
        empty.countShape = {-1};
        Vantrel::AI::Testing::writeDetectionPackage(folder, QStringLiteral("empty"), empty);
        Vantrel::AI::Testing::writeSegmentationPackage(folder + QStringLiteral("/instances"),
                                                       Vantrel::AI::Testing::foregroundOnlySegmentation());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "package: %s\n", error.what());
        return 1;
    }
    if (!writeImage(folder + QStringLiteral("/image.png"), 1000, 600))
        return 1;
    // A georeferenced three-band raster for the single run.
    if (!Vantrel::AI::Testing::writeDetectionRaster(
            folder + QStringLiteral("/image.tif"), 200, 120, 3,
            [](int band, int x, int y) { return static_cast<float>((x * 3 + y * 7 + band * 11) % 255); },
            std::array<double, 6>{500000, 2, 0, 5200000, 0, -2}))
        return 1;
    // Three separated foreground squares, and a raster of background only.
    for (const bool empty : {false, true}) {
        Vantrel::AI::Testing::SegmentationScene scene;
        scene.w = 60;
        scene.h = 20;
        scene.foregroundLogit = [empty](int x, int y) {
            return !empty && y >= 5 && y < 15 && x % 20 >= 5 && x % 20 < 15 ? 8.0f : -8.0f;
        };
        const QString name = empty ? QStringLiteral("/background.tif") : QStringLiteral("/squares.tif");
        if (!Vantrel::AI::Testing::writeSegmentationRaster(folder + name, scene))
            return 1;
    }
    return 0;
}
