#include "viewer3d/viewport/ViewportBudgetMath.h"

#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t vertexBytes = 72;

} // namespace

std::optional<std::uint64_t> geometryVertexBytes(std::uint64_t mainVertices, std::uint64_t secondaryVertices)
{
    if (secondaryVertices > UINT64_MAX - mainVertices)
        return std::nullopt;
    const std::uint64_t total = mainVertices + secondaryVertices;
    if (total > UINT64_MAX / vertexBytes)
        return std::nullopt;
    return total * vertexBytes;
}

std::uint64_t cpuGeometryCopyBytes(std::uint64_t mainVertices, std::uint64_t secondaryVertices,
                                   std::uint64_t hierarchyBytes)
{
    const std::optional<std::uint64_t> vertices = geometryVertexBytes(mainVertices, secondaryVertices);
    if (!vertices)
        throw std::runtime_error("CPU geometry size overflow.");
    if (hierarchyBytes > UINT64_MAX - *vertices)
        throw std::runtime_error("CPU metadata copy size overflow.");
    return *vertices + hierarchyBytes;
}

bool cpuGeometryFits(std::uint64_t current, std::uint64_t demand, std::uint64_t candidate, std::uint64_t copy,
                     std::uint64_t limit)
{
    std::uint64_t left = limit;
    for (const std::uint64_t term : {current, demand, candidate, copy}) {
        if (term > left)
            return false;
        left -= term;
    }
    return true;
}

QString mebibytesText(std::uint64_t bytes, int decimals)
{
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', decimals);
}

} // namespace Vantrel3D
