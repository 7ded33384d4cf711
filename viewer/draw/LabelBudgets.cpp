#include "viewer/draw/LabelBudgets.h"

#include <algorithm>
#include <cmath>

#include "viewer/draw/LabelSettings.h"

namespace Vantrel::Viewer {

int labelLimitForViewport(const QSize& size)
{
    // In doubles: a huge or negative size must not overflow the product.
    const double w = std::max(0, size.width());
    const double h = std::max(0, size.height());
    return static_cast<int>(std::clamp(std::ceil(w * h / 1800.0), 48.0, 700.0));
}

int featureSourceLabelLimit(const QSize& viewport, int records, const Labeling::LabelSettings& settings)
{
    if (records <= 0 || settings.showAllLabels() || !settings.avoidLabelOverlap())
        return 0;
    int factor = 12;
    if (records > 50000)
        factor = 8;
    else if (records > 20000)
        factor = 9;
    else if (records > 10000)
        factor = 10;
    else if (records > 5000)
        factor = 11;
    const int limit = factor * labelLimitForViewport(viewport);
    return records <= limit ? 0 : std::min(limit, 12000);
}

int featureSourceObstacleLimit(const QSize& viewport)
{
    const double w = std::max(0, viewport.width());
    const double h = std::max(0, viewport.height());
    return static_cast<int>(std::clamp(std::ceil(w * h / 96.0), 256.0, 12000.0));
}

int featureSourceCandidatesPerFeature(int records, const Labeling::LabelSettings& settings)
{
    if (settings.showAllLabels() || !settings.avoidLabelOverlap())
        return 1;
    const int own = settings.maxCandidatesPerFeature();
    if (records > 20000)
        return std::min(own, 3);
    if (records > 10000)
        return std::min(own, 4);
    if (records > 5000)
        return std::min(own, 5);
    if (records > 2000)
        return std::min(own, 6);
    if (records > 1000)
        return std::min(own, 8);
    return own;
}

} // namespace Vantrel::Viewer
