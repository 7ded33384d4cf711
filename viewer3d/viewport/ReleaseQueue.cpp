#include "viewer3d/viewport/ReleaseQueue.h"

#include <utility>

namespace Vantrel3D {

void ReleaseQueue::reserve(std::size_t entries)
{
    m_keyed.reserve(entries);
    m_pending.reserve(entries);
}

void ReleaseQueue::retire(Release release)
{
    if (!release)
        return;
    if (m_currentSlot < 0)
        m_pending.push_back(std::move(release));
    else
        m_keyed.push_back({m_currentSlot, std::move(release)});
}

void ReleaseQueue::releaseSlot(int slot)
{
    // Taken out first: a release may retire further objects.
    std::vector<Release> due;
    std::size_t kept = 0;
    for (Entry& entry : m_keyed) {
        if (entry.slot == slot)
            due.push_back(std::move(entry.release));
        else
            m_keyed[kept++] = std::move(entry);
    }
    m_keyed.resize(kept);
    for (Release& release : due)
        release();
    for (Release& release : m_pending)
        m_keyed.push_back({slot, std::move(release)});
    m_pending.clear();
}

void ReleaseQueue::flush()
{
    for (Release& release : m_pending)
        m_keyed.push_back({0, std::move(release)});
    m_pending.clear();
    m_currentSlot = -1;
}

void ReleaseQueue::releaseAll()
{
    while (!m_keyed.empty() || !m_pending.empty()) {
        std::vector<Entry> keyed = std::move(m_keyed);
        std::vector<Release> pending = std::move(m_pending);
        m_keyed.clear();
        m_pending.clear();
        for (Entry& entry : keyed)
            entry.release();
        for (Release& release : pending)
            release();
    }
    m_currentSlot = -1;
}

} // namespace Vantrel3D
