#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Vantrel::Core::Serialization::Fuzzing {

// Runs one reading call; the codecs' documented failures are fine,
// anything else escapes and is reported by the fuzzer.
template <typename Function>
bool tolerate(Function&& function)
{
    try {
        function();
        return true;
    } catch (const std::invalid_argument&) {
    } catch (const std::runtime_error&) {
    }
    return false;
}

inline bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameParts(const QList<QList<Shapes::GisShapePoint>>& a, const QList<QList<Shapes::GisShapePoint>>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (qsizetype j = 0; j < a[i].size(); ++j) {
            if (!sameBits(a[i][j].x(), b[i][j].x()) || !sameBits(a[i][j].y(), b[i][j].y()))
                return false;
        }
    }
    return true;
}

inline bool hasNaN(const QList<QList<Shapes::GisShapePoint>>& parts)
{
    for (const auto& part : parts) {
        for (const Shapes::GisShapePoint& point : part) {
            if (point.isEmpty())
                return true;
        }
    }
    return false;
}

// Number of points in each part (a point is one part of one point).
inline QList<qsizetype> partSizes(const Shapes::GisShape& shape)
{
    QList<qsizetype> sizes;
    const QList<QList<Shapes::GisShapePoint>>* parts = nullptr;
    if (const auto* line = dynamic_cast<const Shapes::GisShapePolyline*>(&shape))
        parts = &line->parts();
    else if (const auto* polygon = dynamic_cast<const Shapes::GisShapePolygon*>(&shape))
        parts = &polygon->parts();
    else
        sizes.append(1);
    if (parts) {
        for (const auto& part : *parts)
            sizes.append(part.size());
    }
    return sizes;
}

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace Vantrel::Core::Serialization::Fuzzing
