#include "core/services/semantic/SpatialEmbeddingIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel::Core::Semantic {

namespace {

std::int32_t checkedDimensions(std::int32_t dimensions)
{
    if (dimensions < 1)
        throw std::invalid_argument("Embedding dimensions must be positive");
    return dimensions;
}

std::int32_t checkedBits(std::int32_t bits)
{
    if (bits < 1 || bits > 16)
        throw std::invalid_argument("Signature bits must be between 1 and 16");
    return bits;
}

QString crsKey(const QString& crs)
{
    return crs.trimmed().toUpper();
}

double squaredNorm(const QList<float>& values)
{
    double sum = 0.0;
    for (const float value : values)
        sum += static_cast<double>(value) * static_cast<double>(value);
    return sum;
}

double cosine(const QList<float>& a, const QList<float>& b, double normA, double normB)
{
    double dot = 0.0;
    for (qsizetype i = 0; i < a.size(); ++i)
        dot += static_cast<double>(a.at(i)) * static_cast<double>(b.at(i));
    // Rounding can carry a cosine just past +-1; an exact opposite must still
    // pass a minimum of -1.
    return std::clamp(dot / (normA * normB), -1.0, 1.0);
}

bool timeMatches(const std::optional<Temporal::TemporalRange>& wanted,
                 const std::optional<Temporal::TemporalRange>& recorded)
{
    return !wanted || (recorded && recorded->intersects(*wanted));
}

} // namespace

SpatialEmbeddingIndex::SpatialEmbeddingIndex(std::int32_t dimensions, std::int32_t signatureBits)
    : m_dimensions(checkedDimensions(dimensions))
    , m_signatureBits(checkedBits(signatureBits))
    , m_hyperplanes(m_dimensions, m_signatureBits)
{
}

double SpatialEmbeddingIndex::checkEmbedding(const QList<float>& embedding) const
{
    if (embedding.size() != m_dimensions)
        throw std::invalid_argument("Embedding dimension does not match the index");
    for (const float value : embedding) {
        if (!std::isfinite(value))
            throw std::invalid_argument("Embedding values must be finite");
    }
    const double norm = squaredNorm(embedding);
    if (!(norm > 0.0))
        throw std::invalid_argument("Embedding cannot be a zero vector");
    return norm;
}

std::uint16_t SpatialEmbeddingIndex::signature(const QList<float>& embedding) const
{
    return m_hyperplanes.signature(embedding);
}

void SpatialEmbeddingIndex::add(SpatialEmbeddingRecord record)
{
    const double norm = std::sqrt(checkEmbedding(record.embedding));
    if (record.id.trimmed().isEmpty())
        throw std::invalid_argument("Embedding record id cannot be empty");
    if (record.extent.isEmpty())
        throw std::invalid_argument("Embedding record extent cannot be empty");
    if (crsKey(record.crs).isEmpty())
        throw std::invalid_argument("Embedding record CRS cannot be empty");
    if (record.time && !record.time->isValid())
        throw std::invalid_argument("Embedding record time range is invalid");

    const std::uint16_t key = signature(record.embedding);
    m_records.append(std::move(record));
    m_norms.append(norm);
    m_buckets[key].append(m_records.size() - 1);
}

void SpatialEmbeddingIndex::clear()
{
    m_records.clear();
    m_norms.clear();
    m_buckets.clear();
}

SpatialEmbeddingQueryResult SpatialEmbeddingIndex::query(const SpatialEmbeddingQuery& q) const
{
    const double queryNorm = std::sqrt(checkEmbedding(q.embedding));
    if (q.extent.isEmpty())
        throw std::invalid_argument("Spatial embedding query requires a non-empty extent");
    const QString queryCrs = crsKey(q.crs);
    if (queryCrs.isEmpty())
        throw std::invalid_argument("Spatial embedding query requires an explicit CRS");
    if (q.time && !q.time->isValid())
        throw std::invalid_argument("Spatial embedding query time range is invalid");
    if (q.maximumResults < 1 || q.candidateBudget < 1)
        throw std::invalid_argument("Result and candidate limits must be positive");
    // Every comparison with NaN is false: such a minimum would filter nothing.
    if (std::isnan(q.minimumSimilarity))
        throw std::invalid_argument("Minimum similarity must be a number");

    SpatialEmbeddingQueryResult result;
    const std::uint16_t own = signature(q.embedding);
    const auto distance = [own](std::uint16_t key) { return std::popcount(unsigned(key ^ own)); };

    // Records usually share a handful of CRS texts: remember the last verdict
    // instead of trimming and upper-casing every candidate's text.
    std::optional<QString> lastCrs;
    bool lastCrsMatches = false;
    const auto crsMatches = [&](const QString& crs) {
        if (!lastCrs || crs != *lastCrs) {
            lastCrs = crs;
            lastCrsMatches = crsKey(crs) == queryCrs;
        }
        return lastCrsMatches;
    };

    // Returns false once the budget stops the search.
    const auto visit = [&](const QList<std::int64_t>& bucket) {
        ++result.bucketCount;
        for (const std::int64_t number : bucket) {
            if (result.candidatesExamined == q.candidateBudget) {
                result.candidateBudgetReached = true;
                return false;
            }
            ++result.candidatesExamined;
            const SpatialEmbeddingRecord& record = m_records.at(number);
            if (!crsMatches(record.crs)) {
                ++result.crsRejected;
                continue;
            }
            if (!record.extent.intersects(q.extent)) {
                ++result.spatialRejected;
                continue;
            }
            if (!timeMatches(q.time, record.time)) {
                ++result.temporalRejected;
                continue;
            }
            const double similarity = cosine(q.embedding, record.embedding, queryNorm, m_norms.at(number));
            if (q.minimumSimilarity > similarity)
                continue;
            result.matches.append({record.id, similarity, record.extent, record.crs, record.time, record.metadata});
        }
        return true;
    };

    // Buckets by Hamming distance, then by key. The budget usually stops the search
    // within a few distances, so with many buckets the keys of one distance are
    // found by flipping bits rather than by sorting every key.
    const std::uint32_t keySpace = 1u << m_signatureBits;
    if (std::uint32_t(m_buckets.size()) * 8 < keySpace) {
        std::vector<std::uint16_t> keys;
        keys.reserve(m_buckets.size());
        for (auto it = m_buckets.cbegin(); it != m_buckets.cend(); ++it)
            keys.push_back(it.key());
        std::sort(keys.begin(), keys.end(), [&](std::uint16_t a, std::uint16_t b) {
            return distance(a) != distance(b) ? distance(a) < distance(b) : a < b;
        });
        for (const std::uint16_t key : keys) {
            if (!visit(m_buckets.value(key)))
                break;
        }
    } else {
        std::vector<std::uint16_t> keys;
        bool searching = true;
        for (int d = 0; d <= m_signatureBits && searching; ++d) {
            keys.clear();
            // Every mask of d set bits in increasing order (Gosper's hack).
            for (std::uint32_t mask = (1u << d) - 1; mask < keySpace;) {
                const auto key = static_cast<std::uint16_t>(own ^ mask);
                if (m_buckets.contains(key))
                    keys.push_back(key);
                if (mask == 0)
                    break;
                const std::uint32_t lowest = mask & (~mask + 1);
                const std::uint32_t ripple = mask + lowest;
                mask = (((ripple ^ mask) >> 2) / lowest) | ripple;
            }
            std::sort(keys.begin(), keys.end());
            for (const std::uint16_t key : keys) {
                if (!(searching = visit(m_buckets.value(key))))
                    break;
            }
        }
    }

    std::stable_sort(result.matches.begin(), result.matches.end(),
                     [](const SpatialEmbeddingMatch& a, const SpatialEmbeddingMatch& b) {
                         return a.similarity != b.similarity ? a.similarity > b.similarity : a.id < b.id;
                     });
    if (result.matches.size() > q.maximumResults)
        result.matches.resize(q.maximumResults);
    return result;
}

} // namespace Vantrel::Core::Semantic
