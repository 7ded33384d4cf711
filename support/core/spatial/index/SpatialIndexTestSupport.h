#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/SpatialIndexAdmission.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vantrel::Core::Spatial::Testing {

using Shapes::GisExtent;
using Shapes::GisShape;

// A shape that is nothing but a box, like the viewer's index records.
class BoxShape : public GisShape {
public:
    BoxShape(int id, const GisExtent& box)
        : m_box(box)
    {
        setId(id);
    }
    GisExtent extent() const override { return m_box; }
    bool isEmpty() const override { return m_box.isEmpty(); }
    bool contains(const Shapes::GisShapePoint&, double) const override { return false; }
    QString toWkt() const override { return QString(); }
    void fromWkt(const QString&) override {}
    void setBox(const GisExtent& box) { m_box = box; }

private:
    GisExtent m_box;
};

// Owns a set of shapes and hands out the raw pointers the indexes take.
struct ShapeSet {
    std::vector<std::unique_ptr<BoxShape>> owned;
    QList<GisShape*> pointers;

    BoxShape* add(int id, const GisExtent& box)
    {
        owned.push_back(std::make_unique<BoxShape>(id, box));
        pointers.append(owned.back().get());
        return owned.back().get();
    }
};

// Seeded boxes inside [0, 1000]^2 with sides up to `maxSide`.
inline ShapeSet randomBoxes(int count, unsigned seed, double maxSide = 20.0)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> position(0.0, 1000.0);
    std::uniform_real_distribution<double> side(0.0, maxSide);
    ShapeSet set;
    for (int i = 0; i < count; ++i) {
        const double x = position(random);
        const double y = position(random);
        set.add(i, GisExtent(x, y, x + side(random), y + side(random)));
    }
    return set;
}

inline std::vector<GisExtent> randomWindows(int count, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> position(-50.0, 1000.0);
    std::uniform_real_distribution<double> side(0.0, 150.0);
    std::vector<GisExtent> windows;
    for (int i = 0; i < count; ++i) {
        const double x = position(random);
        const double y = position(random);
        windows.emplace_back(x, y, x + side(random), y + side(random));
    }
    return windows;
}

inline std::vector<GisShape*> sorted(const QList<GisShape*>& shapes)
{
    std::vector<GisShape*> result(shapes.cbegin(), shapes.cend());
    std::sort(result.begin(), result.end());
    return result;
}

inline QList<int> idsOf(const QList<GisShape*>& shapes)
{
    QList<int> ids;
    for (const GisShape* shape : shapes)
        ids.append(shape->id());
    return ids;
}

// The message of the exception `f` throws, or "no exception".
template <typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

// Records every admission request and the bytes still granted; refuses
// the requests for which `refuse` says so.
class AdmissionLedger {
public:
    BuildAdmissionFunction function()
    {
        return [this](quint64 bytes) -> std::shared_ptr<void> {
            requests.push_back(bytes);
            if (refuse && refuse(int(requests.size()) - 1, bytes))
                return nullptr;
            outstanding += bytes;
            peak = std::max(peak, outstanding);
            ++liveLeases;
            return std::shared_ptr<void>(new int(0), [this, bytes](int* lease) {
                outstanding -= bytes;
                --liveLeases;
                delete lease;
            });
        };
    }

    std::vector<quint64> requests;
    quint64 outstanding = 0;
    // The most bytes granted at one time.
    quint64 peak = 0;
    int liveLeases = 0;
    // (request number from 0, bytes) -> refuse?
    std::function<bool(int, quint64)> refuse;
};

} // namespace Vantrel::Core::Spatial::Testing
