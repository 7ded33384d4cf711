#include "core/spatial/index/RTreeKeySort.h"

#include "core/foundation/memory/HugePageAdvice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace Vantrel::Core::Spatial::RTree {

namespace {

inline quint32 keyOf(quint64 entry)
{
    return quint32(entry >> 32);
}

inline qsizetype positionOf(quint64 entry)
{
    return qsizetype(entry & 0xffffffffu);
}

} // namespace

RTreeKeySort::RTreeKeySort(qsizetype capacity)
{
    // Positions are packed into 32 bits; such a list would need 160 GB of items.
    if (quint64(capacity) > std::numeric_limits<quint32>::max())
        throw std::length_error("R-tree bulk load supports at most 4294967295 items.");
    m_entries.reserve(size_t(capacity));
    Memory::adviseHugePages(m_entries.data(), qsizetype(m_entries.capacity() * sizeof(quint64)));
}

quint64 RTreeKeySort::orderedKey(double value)
{
    if (std::isnan(value))
        return ~quint64(0);
    const quint64 bits = std::bit_cast<quint64>(value);
    constexpr quint64 sign = quint64(1) << 63;
    return (bits & sign) ? ~bits : (bits | sign);
}

// Least-significant-digit radix sort on the key half, 11 bits a pass; a
// digit that is the same for every key costs no pass.
void RTreeKeySort::sort()
{
    const size_t count = m_entries.size();
    if (count < 1024) {
        std::sort(m_entries.begin(), m_entries.end());
        return;
    }
    constexpr int kDigitBits = 11;
    constexpr int kPasses = 3;
    constexpr size_t kBuckets = size_t(1) << kDigitBits;
    constexpr quint64 kDigitMask = kBuckets - 1;

    std::vector<size_t> counts(size_t(kPasses) * kBuckets, 0);
    for (quint64 entry : m_entries) {
        for (int pass = 0; pass < kPasses; ++pass)
            ++counts[size_t(pass) * kBuckets + ((entry >> (32 + pass * kDigitBits)) & kDigitMask)];
    }
    // Every word of the buffer is written before it is read.
    const auto buffer = std::make_unique_for_overwrite<quint64[]>(count);
    Memory::adviseHugePages(buffer.get(), qsizetype(count * sizeof(quint64)));
    quint64* from = m_entries.data();
    quint64* to = buffer.get();
    for (int pass = 0; pass < kPasses; ++pass) {
        size_t* bucket = counts.data() + size_t(pass) * kBuckets;
        const int shift = 32 + pass * kDigitBits;
        if (bucket[(from[0] >> shift) & kDigitMask] == count)
            continue;
        size_t offset = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            const size_t size = bucket[b];
            bucket[b] = offset;
            offset += size;
        }
        for (size_t i = 0; i < count; ++i)
            to[bucket[(from[i] >> shift) & kDigitMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != m_entries.data())
        std::copy(from, from + count, m_entries.data());
}

void RTreeKeySort::orderTies(const std::function<quint64(qsizetype)>& fullKey)
{
    // Each entry's full key is asked once, not at every comparison: the
    // sort sees the same comparisons, so it puts the run in the same order.
    std::vector<std::pair<quint64, quint64>> run;
    const auto byFullKey = [](const std::pair<quint64, quint64>& a, const std::pair<quint64, quint64>& b) {
        return a.first < b.first;
    };
    auto begin = m_entries.begin();
    while (begin != m_entries.end()) {
        const quint32 key = keyOf(*begin);
        auto end = std::find_if(begin + 1, m_entries.end(), [key](quint64 entry) { return keyOf(entry) != key; });
        if (end - begin > 1) {
            run.clear();
            for (auto entry = begin; entry != end; ++entry)
                run.emplace_back(fullKey(positionOf(*entry)), *entry);
            std::sort(run.begin(), run.end(), byFullKey);
            for (std::size_t i = 0; i < run.size(); ++i)
                begin[std::ptrdiff_t(i)] = run[i].second;
        }
        begin = end;
    }
}

void RTreeKeySort::order(const std::function<quint64(qsizetype)>& fullKey)
{
    sort();
    if (fullKey)
        orderTies(fullKey);
}

QList<QList<SpatialIndexItem>> RTreeKeySort::groups(const QList<SpatialIndexItem>& items, qsizetype groupSize) const
{
    const qsizetype count = qsizetype(m_entries.size());
    QList<QList<SpatialIndexItem>> result;
    result.reserve((count + groupSize - 1) / groupSize);
    const SpatialIndexItem* source = items.constData();
    for (qsizetype begin = 0; begin < count; begin += groupSize) {
        const qsizetype size = std::min(groupSize, count - begin);
        QList<SpatialIndexItem> group;
        group.reserve(size);
        for (qsizetype i = begin; i < begin + size; ++i)
            group.append(source[positionOf(m_entries[size_t(i)])]);
        result.append(std::move(group));
    }
    return result;
}

} // namespace Vantrel::Core::Spatial::RTree
