#include "viewer/data/GdalShapefileFeatureSource.h"

#include <stdexcept>
#include <utility>

namespace Vantrel::Viewer::FeatureSources {

using QueryCursor = GdalShapefileFeatureSource::QueryCursor;

QueryCursor::QueryCursor() = default;

QueryCursor::QueryCursor(QueryCursor&& other) noexcept
{
    swapState(other);
}

QueryCursor& QueryCursor::operator=(QueryCursor&& other) noexcept
{
    if (this != &other) {
        QueryCursor moved(std::move(other));
        // The previous state, region cursor included, goes with `moved`.
        swapState(moved);
    }
    return *this;
}

void QueryCursor::swapState(QueryCursor& other) noexcept
{
    using std::swap;
    swap(m_source, other.m_source);
    swap(m_openToken, other.m_openToken);
    swap(m_extent, other.m_extent);
    swap(m_rtreeCursor, other.m_rtreeCursor);
    swap(m_quadTreeCursor, other.m_quadTreeCursor);
    swap(m_regions, other.m_regions);
    swap(m_regionCursor, other.m_regionCursor);
    swap(m_regionIndex, other.m_regionIndex);
    swap(m_unionMode, other.m_unionMode);
    swap(m_stopAtRegionEnd, other.m_stopAtRegionEnd);
    swap(m_scanRegions, other.m_scanRegions);
    swap(m_scanPosition, other.m_scanPosition);
    swap(m_useIndexCursor, other.m_useIndexCursor);
    swap(m_useQuadTreeCursor, other.m_useQuadTreeCursor);
    swap(m_cancelled, other.m_cancelled);
}

QueryCursor::~QueryCursor() = default;

bool QueryCursor::cancellationRequested(const std::function<bool()>& cancel) const
{
    return m_cancelled || (cancel && cancel()) || (m_source != nullptr && m_source->isCancellationRequested());
}

QueryCursor::Page QueryCursor::readPage(unsigned long long maximumIds, unsigned long long maximumScanned,
                                        const std::function<bool()>& cancel)
{
    if (maximumIds < 1 || maximumIds > 1024 || maximumScanned < 1 || maximumScanned > 65536)
        throw std::invalid_argument("Invalid feature query cursor budget.");
    Page page;
    // A closed, reopened or destroyed source leaves the token expired.
    if (m_openToken.expired()) {
        page.exhausted = true;
        page.valid = false;
        return page;
    }
    if (cancellationRequested(cancel)) {
        m_cancelled = true;
        page.cancelled = true;
        page.exhausted = true;
        return page;
    }
    // Scan, index and union reading come with the cursor factories.
    page.exhausted = true;
    return page;
}

} // namespace Vantrel::Viewer::FeatureSources
