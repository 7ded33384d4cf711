#include "viewer3d/scene/TerrainSourceWindow.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

TerrainSourceWindow terrainSourceWindow(const QSize& rasterSize, const QSize& latticeSize, const QRect& rect,
                                        int margin)
{
    if (rasterSize.isEmpty() || latticeSize.isEmpty() || rect.isEmpty()
        || !QRect(QPoint(0, 0), latticeSize).contains(rect) || margin < 0 || margin > 4)
        throw std::runtime_error("Invalid terrain source window");
    if (rasterSize.width() % latticeSize.width() != 0 || rasterSize.height() % latticeSize.height() != 0)
        throw std::runtime_error("Fractional terrain sampling requires a canonical full window");

    const int latticeW = latticeSize.width();
    const int latticeH = latticeSize.height();
    const int left = rect.left() - std::min(rect.left(), margin);
    const int top = rect.top() - std::min(rect.top(), margin);
    const int right = rect.right() + std::min(latticeW - 1 - rect.right(), margin);
    const int bottom = rect.bottom() + std::min(latticeH - 1 - rect.bottom(), margin);

    TerrainSourceWindow window;
    window.expanded = QRect(QPoint(left, top), QPoint(right, bottom));
    const QRect& e = window.expanded;
    const double x0 = double(e.x()) * rasterSize.width() / latticeW;
    const double y0 = double(e.y()) * rasterSize.height() / latticeH;
    const double x1 = double(e.x() + e.width()) * rasterSize.width() / latticeW;
    const double y1 = double(e.y() + e.height()) * rasterSize.height() / latticeH;

    auto& request = window.request;
    request.x = int(std::floor(x0));
    request.y = int(std::floor(y0));
    request.width = int(std::ceil(x1)) - request.x;
    request.height = int(std::ceil(y1)) - request.y;
    request.outputWidth = e.width();
    request.outputHeight = e.height();
    request.x0 = x0;
    request.y0 = y0;
    request.x1 = x1;
    request.y1 = y1;
    request.overviewLevel = -2; // the provider picks an overview
    return window;
}

} // namespace Vantrel3D
