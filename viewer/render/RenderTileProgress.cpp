#include "viewer/render/RenderTileProgress.h"

#include "viewer/render/RenderJobHost.h"

#include <algorithm>

namespace Vantrel::Viewer::Rendering {

int RenderTileProgress::progressValue(int done, int expected)
{
    if (expected <= 0)
        return 20;
    const long long value = static_cast<long long>(std::min(expected, done)) * 79 / expected;
    return static_cast<int>(std::clamp<long long>(value, 0, 79)) + 20;
}

void RenderTileProgress::tileDone() const
{
    if (!enabled || expectedTiles <= 0 || !host || !completed)
        return;
    const int done = 1 + completed->fetch_add(1);
    host->postDrawingProgress(generation, progressValue(done, expectedTiles));
}

} // namespace Vantrel::Viewer::Rendering
