#include "viewer3d/imagery/ImageryImageCache.h"

#include "viewer3d/imagery/ImageryGeometry.h"

#include <stdexcept>

namespace Vantrel3D {

ImageryImageCache::ImageryImageCache(std::uint64_t capacity) : m_capacity(capacity) {}

bool ImageryImageCache::sameKey(const ImageryDetailPlan& a, const ImageryDetailPlan& b)
{
    return a.source == b.source && a.output == b.output && sameImageryRect(a.exactSource, b.exactSource)
        && a.overview == b.overview && a.samplingRates == b.samplingRates;
}

QImage ImageryImageCache::find(const ImageryDetailPlan& plan)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (sameKey(it->key, plan)) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return m_entries.front().image;
        }
    }
    return {};
}

void ImageryImageCache::erase(std::list<Entry>::iterator it)
{
    m_used -= it->bytes;
    --m_count;
    m_entries.erase(it);
}

void ImageryImageCache::insert(const ImageryDetailPlan& plan, const QImage& image)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (sameKey(it->key, plan)) {
            erase(it);
            break;
        }
    }
    const qsizetype size = image.sizeInBytes();
    const std::uint64_t bytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (image.isNull() || image.size() != plan.output || bytes > m_capacity || bytes == 0)
        return;
    if (m_entries.size() >= m_entries.max_size())
        throw std::length_error("list too long");
    m_entries.push_front(Entry{plan, image, bytes});
    ++m_count;
    m_used += bytes;
    while ((m_used > m_capacity && m_count > 0) || m_count > kMaximumEntries)
        erase(std::prev(m_entries.end()));
}

void ImageryImageCache::clear()
{
    m_entries.clear();
    m_count = 0;
    m_used = 0;
}

} // namespace Vantrel3D
