#include "globe/vector/VectorCacheBytes.h"

#include "globe/vector/VectorSourceFeature.h"

#include "core/foundation/serialization/JsonText.h"

namespace Vantrel3D::GlobeRuntime {

namespace {

std::uint64_t utf16Bytes(const QString& text)
{
    return 2 * static_cast<std::uint64_t>(text.capacity());
}

} // namespace

std::uint64_t vectorRequestRecordIdsBytes(const QString& key, const std::vector<int>& ids)
{
    return vectorCellRecordIdsBytes(key, ids) + 1024;
}

std::uint64_t vectorCellRecordIdsBytes(const QString& key, const std::vector<int>& ids)
{
    return utf16Bytes(key) + 4 * static_cast<std::uint64_t>(ids.capacity());
}

std::uint64_t vectorSourceFeatureBytes(const VectorSourceFeature& feature)
{
    std::uint64_t bytes = 1024 + 56 * static_cast<std::uint64_t>(feature.parts.capacity());
    for (const VectorSourcePart& part : feature.parts) {
        bytes += 128 + 2 * (static_cast<std::uint64_t>(part.key.capacity()) + 12 * part.points.capacity());
    }
    const qsizetype json = Vantrel::Core::Serialization::JsonText::compactSize(feature.attributes, false);
    bytes += 4 * (static_cast<std::uint64_t>(json) + 64 * static_cast<std::uint64_t>(feature.attributes.size()));
    return bytes;
}

} // namespace Vantrel3D::GlobeRuntime
