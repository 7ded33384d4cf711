#include "viewer/draw/LabelBudgets.h"

namespace Vantrel::Viewer {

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
