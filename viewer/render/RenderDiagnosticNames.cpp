#include "viewer/render/RenderDiagnosticNames.h"

#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Viewer::Rendering {

QString renderScheduleActionName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("start-render");
    case 2:
        return QStringLiteral("direct-paint");
    case 3:
        return QStringLiteral("defer-render-in-progress");
    case 4:
        return QStringLiteral("ignore-stale-external-tiles");
    case 5:
        return QStringLiteral("coalesce-external-tiles");
    case 6:
        return QStringLiteral("render-external-tiles");
    case 7:
        return QStringLiteral("defer-external-render-in-progress");
    case 8:
        return QStringLiteral("defer-external-interaction");
    case 9:
        return QStringLiteral("preserve-snapshot-wait-external");
    case 10:
        return QStringLiteral("preserve-snapshot-followup");
    case 11:
        return QStringLiteral("commit-snapshot");
    default:
        return QStringLiteral("none");
    }
}

QString spatialIndexPreparationStateName(int state)
{
    switch (state) {
    case 1:
        return QStringLiteral("loading");
    case 2:
        return QStringLiteral("building_locator");
    case 3:
        return QStringLiteral("building_index");
    case 4:
        return QStringLiteral("ready");
    case 5:
        return QStringLiteral("cancelled");
    case 6:
        return QStringLiteral("failed");
    default:
        return QStringLiteral("none");
    }
}

bool hasVisibleGmlLayer(const QList<LayerEntry>& layers, double scale)
{
    for (const LayerEntry& entry : layers) {
        const auto* vector = dynamic_cast<const Core::Layers::GisLayerVector*>(entry.layer);
        if (vector && vector->isVisibleAtScale(scale)
            && vector->path().endsWith(QLatin1String(".gml"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

namespace {

template <typename Predicate>
std::int64_t countPixels(const QImage& image, Predicate predicate)
{
    if (image.isNull())
        return 0;
    const QImage pixels = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    std::int64_t count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (predicate(line[x]))
                ++count;
        }
    }
    return count;
}

} // namespace

std::int64_t countVisiblePixels(const QImage& image)
{
    return countPixels(image, [](QRgb value) { return value > 0x00FFFFFFu; });
}

std::int64_t countPixelsDifferentFrom(const QImage& image, const QColor& color)
{
    const QRgb background = color.rgba();
    return countPixels(image, [background](QRgb value) { return value != background; });
}

} // namespace Vantrel::Viewer::Rendering
