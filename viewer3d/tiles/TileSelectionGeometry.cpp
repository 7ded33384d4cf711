#include "viewer3d/tiles/TileSelectionGeometry.h"

#include "viewer3d/models/GltfPropertyTable.h"
#include "viewer3d/scene/TileMetadataText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

#include <algorithm>

namespace Vantrel3D {

namespace {

using Rows = QList<std::pair<QString, QString>>;

struct FeatureAt {
    const GltfModelRecord* record = nullptr;
    std::uint32_t id = 0;
};

FeatureAt featureAt(const PlacedModel& model, std::uint64_t vertex)
{
    for (const GltfModelRecord& record : model.featureRecords) {
        if (record.firstVertex <= vertex && vertex - record.firstVertex < record.featureIds.size())
            return FeatureAt{&record, record.featureIds[std::size_t(vertex - record.firstVertex)]};
    }
    return {};
}

bool isNull(const GltfModelRecord& record, std::uint32_t id)
{
    return record.nullFeatureId && *record.nullFeatureId == id;
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact));
}

} // namespace

Rows tileContentProperties(const TileContentRange& range)
{
    return Rows{
        {QStringLiteral("Selection scope"), QStringLiteral("Tile content (not an individual building feature)")},
        {QStringLiteral("Instance ID"), range.instanceId},
        {QStringLiteral("Manifest"), range.manifest},
        {QStringLiteral("Tile"), range.tile},
        {QStringLiteral("Content"), range.contentUrl.toString()},
        {QStringLiteral("Content index (0-based)"), QString::number(range.contentIndex)},
        {QStringLiteral("Triangles"), QString::number(range.vertexCount / 3)},
        {QStringLiteral("Tile metadata (raw)"), compact(range.tileMetadata)},
        {QStringLiteral("Content metadata (raw)"), compact(range.contentMetadata)},
    };
}

Rows tileFeatureProperties(const PlacedModel& model, std::uint64_t vertex)
{
    const FeatureAt at = featureAt(model, vertex);
    if (!at.record)
        return {};
    const GltfModelRecord& record = *at.record;
    if (isNull(record, at.id))
        return Rows{{QStringLiteral("Feature at click"), QStringLiteral("No feature (null ID)")}};
    Rows rows{
        {QStringLiteral("Feature ID at click"), QString::number(at.id)},
        {QStringLiteral("Feature set"), record.label},
        {QStringLiteral("Source node / primitive"),
         QStringLiteral("%1 / %2").arg(record.nodeIndex).arg(record.primitiveIndex)},
    };
    const GltfPropertyTable* table = record.propertyTable.get();
    if (table && at.id < table->rows.size()) {
        rows.append({QStringLiteral("Metadata class"), table->className});
        const QJsonObject& properties = table->rows[at.id];
        for (auto it = properties.begin(); it != properties.end(); ++it)
            rows.append({QStringLiteral("Attribute: ") + it.key(), tileMetadataText(it.value())});
    } else {
        rows.append({QStringLiteral("Feature attributes"), QStringLiteral("No property table")});
    }
    return rows;
}

std::uint64_t tileContentOfVertex(const PlacedModel& model, std::uint64_t vertex)
{
    std::uint64_t content = 0;
    for (const TileContentRange& range : model.tileContents) {
        if (vertex >= range.firstVertex && vertex - range.firstVertex < range.vertexCount)
            break;
        ++content;
    }
    return content;
}

TileSelectionGeometry tileSelectionGeometry(const PlacedModel& model, std::uint64_t contentRange,
                                            std::optional<std::uint64_t> vertex)
{
    TileSelectionGeometry result{QStringLiteral("Tile content"), {}};
    if (contentRange >= model.tileContents.size())
        return result;
    const TileContentRange& range = model.tileContents[std::size_t(contentRange)];
    const std::uint64_t count = model.vertices.size();
    if (range.firstVertex > count || range.vertexCount > count - range.firstVertex)
        return result;
    const std::uint64_t first = range.firstVertex;
    const std::uint64_t end = first + range.vertexCount;

    const FeatureAt at = vertex && *vertex >= first && *vertex < end ? featureAt(model, *vertex) : FeatureAt{};
    if (!at.record) {
        if (range.vertexCount > 0)
            result.vertexRanges.emplace_back(first, end);
        return result;
    }
    if (isNull(*at.record, at.id)) {
        result.label = QStringLiteral("No feature (null ID)");
        return result;
    }
    result.label = QStringLiteral("Feature");
    const GltfModelRecord& picked = *at.record;
    for (const GltfModelRecord& record : model.featureRecords) {
        const bool sameSet = &record == &picked || (picked.propertyTable && record.propertyTable == picked.propertyTable &&
                                                    record.nodeIndex == picked.nodeIndex);
        if (isNull(record, at.id) || !sameSet)
            continue;
        const std::uint64_t recordEnd = record.firstVertex + record.featureIds.size();
        if (record.firstVertex < first || record.firstVertex >= end || recordEnd > end)
            continue;
        for (std::size_t i = 0; i + 3 <= record.featureIds.size(); i += 3) {
            const int matches = int(record.featureIds[i] == at.id) + int(record.featureIds[i + 1] == at.id) +
                                int(record.featureIds[i + 2] == at.id);
            if (matches == 0)
                continue;
            if (matches < 3) {
                result.vertexRanges.clear();
                result.label = QStringLiteral("Feature inspection only (mixed-ID triangles)");
                return result;
            }
            const std::uint64_t start = record.firstVertex + i;
            if (!result.vertexRanges.empty() && result.vertexRanges.back().second == start)
                result.vertexRanges.back().second = start + 3;
            else
                result.vertexRanges.emplace_back(start, start + 3);
        }
    }
    std::sort(result.vertexRanges.begin(), result.vertexRanges.end());
    return result;
}

} // namespace Vantrel3D
