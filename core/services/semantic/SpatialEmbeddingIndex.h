#pragma once

#include "core/services/semantic/SpatialEmbeddingHyperplanes.h"
#include "core/services/semantic/SpatialEmbeddingQuery.h"
#include "core/services/semantic/SpatialEmbeddingQueryResult.h"
#include "core/services/semantic/SpatialEmbeddingRecord.h"

#include "vantrel.core_export.h"

#include <QHash>
#include <QList>

#include <cstdint>

namespace Vantrel::Core::Semantic {

// Approximate similarity search: records are filed under a random-hyperplane
// signature, and a query visits the buckets in order of Hamming distance from
// its own signature, examining at most its candidate budget. Queries only read;
// add and clear need exclusive access.
class VANTREL_CORE_EXPORT SpatialEmbeddingIndex
{
public:
    // Throws std::invalid_argument for dimensions below 1 or bits outside 1 to 16.
    SpatialEmbeddingIndex(std::int32_t dimensions, std::int32_t signatureBits);

    // Validates and stores the record as given; throws std::invalid_argument and
    // leaves the index unchanged on failure.
    void add(SpatialEmbeddingRecord record);

    void clear();

    // Throws std::invalid_argument for an invalid query.
    SpatialEmbeddingQueryResult query(const SpatialEmbeddingQuery& query) const;

    std::int32_t dimensions() const noexcept { return m_dimensions; }
    std::int64_t size() const noexcept { return m_records.size(); }

private:
    std::uint16_t signature(const QList<float>& embedding) const;
    // Throws for an unusable embedding; returns its squared norm.
    double checkEmbedding(const QList<float>& embedding) const;

    std::int32_t m_dimensions;
    std::int32_t m_signatureBits;
    QList<SpatialEmbeddingRecord> m_records;          // insertion order; position = number
    QList<double> m_norms;                            // Euclidean norm of each record's embedding
    QHash<std::uint16_t, QList<std::int64_t>> m_buckets; // signature -> record numbers
    SpatialEmbeddingHyperplanes m_hyperplanes;
};

} // namespace Vantrel::Core::Semantic
