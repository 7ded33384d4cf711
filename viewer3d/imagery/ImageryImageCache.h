#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/ImageryDetailPlan.h"

#include <QImage>

#include <cstdint>
#include <list>

namespace Vantrel3D {

// Least-recently-used list of images keyed by the plan that made them,
// bounded by bytes and by 64 entries. Not locked: ImageryTileCache wraps one
// in a mutex, the stream's composite cache lives on the GUI thread.
class VANTREL_VIEWER3D_EXPORT ImageryImageCache {
public:
    static constexpr std::uint64_t kMaximumEntries = 64;

    explicit ImageryImageCache(std::uint64_t capacity);

    // Source, output, overview and rates equal, exact sources equal under
    // sameImageryRect.
    static bool sameKey(const ImageryDetailPlan& a, const ImageryDetailPlan& b);

    // A shallow copy of the image, moved to the front; null when absent.
    QImage find(const ImageryDetailPlan& plan);
    // Replaces the entry of plan. A null image, one whose size is not the
    // plan's output, or one of no bytes or more than the capacity is not
    // stored (the old entry goes all the same).
    void insert(const ImageryDetailPlan& plan, const QImage& image);
    void clear();

    std::uint64_t capacity() const { return m_capacity; }
    std::uint64_t used() const { return m_used; }
    std::uint64_t count() const { return m_count; }

private:
    struct Entry {
        ImageryDetailPlan key;
        QImage image;
        std::uint64_t bytes = 0;
    };

    void erase(std::list<Entry>::iterator it);

    // Most recently used first.
    std::list<Entry> m_entries;
    std::uint64_t m_capacity;
    std::uint64_t m_used = 0;
    std::uint64_t m_count = 0;
};

} // namespace Vantrel3D
