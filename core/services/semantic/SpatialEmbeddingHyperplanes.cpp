#include "core/services/semantic/SpatialEmbeddingHyperplanes.h"

#include <cmath>

namespace Vantrel::Core::Semantic {

namespace {

// At most 8 MB of coefficients are kept.
constexpr std::int64_t maximumTableSize = std::int64_t(1) << 20;

} // namespace

SpatialEmbeddingHyperplanes::SpatialEmbeddingHyperplanes(std::int32_t dimensions, std::int32_t bits)
    : m_dimensions(dimensions)
    , m_bits(bits)
{
    if (std::int64_t(dimensions) * bits > maximumTableSize)
        return;
    auto table = std::make_shared<std::vector<double>>();
    table->reserve(std::size_t(dimensions) * std::size_t(bits));
    for (std::int32_t bit = 0; bit < bits; ++bit) {
        for (std::int32_t component = 0; component < dimensions; ++component)
            table->push_back(coefficient(bit, component));
    }
    m_table = std::move(table);
}

double SpatialEmbeddingHyperplanes::coefficient(std::int32_t bit, std::int32_t component) const
{
    // The product is a 32-bit integer; it wraps (rather than overflowing) only for
    // embeddings of more than 2^27 components.
    const auto k = static_cast<std::int32_t>(std::uint32_t(bit + 1) * std::uint32_t(component + 1));
    return std::sin(static_cast<double>(k) * 12.9898);
}

std::uint16_t SpatialEmbeddingHyperplanes::signature(const QList<float>& embedding) const
{
    std::uint16_t key = 0;
    const float* values = embedding.constData();
    for (std::int32_t bit = 0; bit < m_bits; ++bit) {
        double sum = 0.0;
        if (m_table) {
            const double* row = m_table->data() + std::size_t(bit) * std::size_t(m_dimensions);
            for (std::int32_t j = 0; j < m_dimensions; ++j)
                sum += row[j] * static_cast<double>(values[j]);
        } else {
            for (std::int32_t j = 0; j < m_dimensions; ++j)
                sum += coefficient(bit, j) * static_cast<double>(values[j]);
        }
        if (sum >= 0.0)
            key = static_cast<std::uint16_t>(key | (1u << bit));
    }
    return key;
}

} // namespace Vantrel::Core::Semantic
