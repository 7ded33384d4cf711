#pragma once

#include "vantrel.core_export.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel::Core::Semantic {

// The fixed pseudo-random hyperplanes of the embedding signatures: bit i of a
// signature is set when the embedding lies on the non-negative side of plane i.
// The planes depend only on the dimension and bit counts, so a given embedding
// has the same signature in every index of the same shape.
class VANTREL_CORE_EXPORT SpatialEmbeddingHyperplanes
{
public:
    // Expects dimensions >= 1 and 1 <= bits <= 16 (the index checks them).
    SpatialEmbeddingHyperplanes(std::int32_t dimensions, std::int32_t bits);

    // Expects an embedding of exactly `dimensions` components.
    std::uint16_t signature(const QList<float>& embedding) const;

private:
    double coefficient(std::int32_t bit, std::int32_t component) const;

    std::int32_t m_dimensions;
    std::int32_t m_bits;
    // The coefficients, bit-major, when they fit a modest table; otherwise they
    // are recomputed for every signature instead of costing memory up front.
    std::shared_ptr<const std::vector<double>> m_table;
};

} // namespace Vantrel::Core::Semantic
