#pragma once

#include <QRectF>

// Library-internal rules shared by the label value types, the collision
// index and the engine. Pure functions: callable from any thread.
namespace Vantrel::Viewer::Labeling::LabelRules {

// rect.normalized() without the library call for the common case of a
// rectangle that already is (the hot loops of the collision index).
inline QRectF normalizedRect(const QRectF& rect)
{
    return rect.width() >= 0.0 && rect.height() >= 0.0 ? rect : rect.normalized();
}

// A rectangle a label test can work with: positive width and height, four
// finite edges, and an extent that survives rounding at its own magnitude
// (x = 1e308 with width 20 has right() == left() and is refused). Boxes come
// from projected file coordinates, so huge values must not reach the grid
// and tree arithmetic.
bool isUsableRect(const QRectF& rect);

// The shared scale-range test: scale <= 0 is always inside; a bound of 0
// or less is no bound.
bool isInScaleRange(double minimumScale, double maximumScale, double scale);

// width x height of the normalized rectangle when it is valid, else 0.
double area(const QRectF& rect);

// The union of both (normalized) when both are valid; a when only a is;
// otherwise b, whatever it is, so a null accumulator takes the first
// valid rectangle.
QRectF unitedBounds(const QRectF& a, const QRectF& b);

} // namespace Vantrel::Viewer::Labeling::LabelRules
