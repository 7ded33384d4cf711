#include "viewer/draw/LabelRules.h"

#include <cmath>

namespace Vantrel::Viewer::Labeling::LabelRules {

bool isUsableRect(const QRectF& rect)
{
    if (!rect.isValid())
        return false;
    const double left = rect.left();
    const double right = rect.right();
    const double top = rect.top();
    const double bottom = rect.bottom();
    return std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom)
        && right > left && bottom > top;
}

bool isInScaleRange(double minimumScale, double maximumScale, double scale)
{
    if (scale <= 0.0)
        return true;
    if (minimumScale > 0.0 && scale < minimumScale)
        return false;
    return maximumScale <= 0.0 || scale <= maximumScale;
}

double area(const QRectF& rect)
{
    const QRectF r = normalizedRect(rect);
    return r.isValid() ? r.width() * r.height() : 0.0;
}

QRectF unitedBounds(const QRectF& a, const QRectF& b)
{
    const QRectF na = normalizedRect(a);
    if (!na.isValid())
        return normalizedRect(b);
    const QRectF nb = normalizedRect(b);
    return nb.isValid() ? na.united(nb) : na;
}

} // namespace Vantrel::Viewer::Labeling::LabelRules
