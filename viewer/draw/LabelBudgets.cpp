#include "viewer/draw/LabelBudgets.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

int labelLimitForViewport(const QSize& size)
{
    // In doubles: a huge or negative size must not overflow the product.
    const double w = std::max(0, size.width());
    const double h = std::max(0, size.height());
    return static_cast<int>(std::clamp(std::ceil(w * h / 1800.0), 48.0, 700.0));
}

// The feature-source pass sets the real budgets; until then every pass
// collects without a limit.
int featureSourceLabelLimit(const QSize&, int, const Labeling::LabelSettings&)
{
    return 0;
}

int featureSourceObstacleLimit(const QSize&)
{
    return 0;
}

} // namespace Vantrel::Viewer
