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
    swap(m_fileCursor, other.m_fileCursor);
    swap(m_regions, other.m_regions);
    swap(m_regionCursor, other.m_regionCursor);
    swap(m_regionIndex, other.m_regionIndex);
    swap(m_unionMode, other.m_unionMode);
    swap(m_stopAtRegionEnd, other.m_stopAtRegionEnd);
    swap(m_scanRegions, other.m_scanRegions);
    swap(m_scanPosition, other.m_scanPosition);
    swap(m_useIndexCursor, other.m_useIndexCursor);
    swap(m_useQuadTreeCursor, other.m_useQuadTreeCursor);
    swap(m_useFileCursor, other.m_useFileCursor);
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
    const auto stopCancelled = [this, &page] {
        m_cancelled = true;
        page.recordIds.clear();
        page.cancelled = true;
        page.exhausted = true;
    };
    if (cancellationRequested(cancel)) {
        stopCancelled();
        return page;
    }
    if (m_unionMode) {
        if (!readUnionPage(page, maximumIds, maximumScanned, cancel))
            return page;
    } else if (m_useIndexCursor) {
        const Core::Spatial::SearchCursorPage found = m_useFileCursor
            ? m_fileCursor.readPage(maximumIds, maximumScanned)
            : m_useQuadTreeCursor ? m_quadTreeCursor.readPage(maximumIds, maximumScanned)
                                  : m_rtreeCursor.readPage(maximumIds, maximumScanned);
        page.recordIds = found.shapeIds;
        page.scanned = found.visitedEntries;
        page.exhausted = found.exhausted;
        page.valid = found.valid;
        if (m_useFileCursor && !m_source->indexCacheIntact()) {
            page.recordIds.clear();
            page.exhausted = true;
            page.valid = false;
        }
    } else {
        readScanPage(page, maximumIds, maximumScanned, cancel);
    }
    if (cancellationRequested(cancel))
        stopCancelled();
    return page;
}

void QueryCursor::readScanPage(Page& page, unsigned long long maximumIds, unsigned long long maximumScanned,
                               const std::function<bool()>& cancel)
{
    const FeatureLocatorTable& locators = m_source->m_locators;
    const qint64 count = locators.size();
    page.recordIds.reserve(qsizetype(maximumIds));
    const bool everything = m_extent.isEmpty();
    while (m_scanPosition < count) {
        if (quint64(page.recordIds.size()) >= maximumIds || page.scanned >= maximumScanned)
            break;
        if (cancellationRequested(cancel)) {
            m_cancelled = true;
            break;
        }
        const qint64 i = m_scanPosition++;
        ++page.scanned;
        if (everything || locators.extent(i).intersects(m_extent))
            page.recordIds.append(int(i));
    }
    page.exhausted = m_scanPosition == count;
}

bool QueryCursor::readUnionPage(Page& page, unsigned long long maximumIds, unsigned long long maximumScanned,
                                const std::function<bool()>& cancel)
{
    const FeatureLocatorTable& locators = m_source->m_locators;
    if (m_stopAtRegionEnd && m_regionIndex < m_regions.size())
        page.regionIndex = std::int32_t(m_regionIndex);
    while (m_regionIndex < m_regions.size()) {
        if (quint64(page.recordIds.size()) >= maximumIds || page.scanned >= maximumScanned
            || cancellationRequested(cancel))
            break;
        const Core::Shapes::GisExtent& region = m_regions.at(m_regionIndex);
        if (!m_regionCursor) {
            if (m_scanRegions) {
                m_regionCursor = std::make_unique<QueryCursor>();
                m_regionCursor->m_source = m_source;
                m_regionCursor->m_openToken = m_openToken;
                m_regionCursor->m_extent = region;
            } else {
                GisFeatureRequest request;
                request.extent = region;
                m_regionCursor = m_source->queryCursor(request);
            }
            if (!m_regionCursor) {
                page.exhausted = true;
                page.valid = false;
                return false;
            }
        }
        const Page part = m_regionCursor->readPage(maximumIds - quint64(page.recordIds.size()),
                                                   maximumScanned - page.scanned, cancel);
        page.scanned += part.scanned;
        if (!part.valid) {
            page.recordIds.clear();
            page.exhausted = true;
            page.valid = false;
            return false;
        }
        if (part.cancelled) {
            m_cancelled = true;
            break;
        }
        for (const int id : part.recordIds) {
            // A record belongs to the first region that matches it.
            const bool known = id >= 0 && id < locators.size();
            const Core::Shapes::GisExtent recordExtent = known ? locators.extent(id) : Core::Shapes::GisExtent();
            bool earlier = false;
            for (qint64 r = 0; r < m_regionIndex && !earlier; ++r) {
                const Core::Shapes::GisExtent& previous = m_regions.at(r);
                earlier = previous.isEmpty() || (known && previous.intersects(recordExtent));
            }
            if (!earlier)
                page.recordIds.append(id);
        }
        if (part.exhausted) {
            m_regionCursor.reset();
            ++m_regionIndex;
            if (m_stopAtRegionEnd) {
                page.regionComplete = true;
                break;
            }
        }
    }
    page.exhausted = m_regionIndex >= m_regions.size();
    return true;
}

} // namespace Vantrel::Viewer::FeatureSources
