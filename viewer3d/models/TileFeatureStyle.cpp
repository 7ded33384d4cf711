#include "viewer3d/models/TileFeatureStyle.h"

#include "viewer3d/models/GltfModelRecord.h"
#include "viewer3d/models/GltfPropertyTable.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/TileMetadataText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qsizetype kTileStyleStringMax = 2048;

bool isMissing(const QJsonValue& value)
{
    return value.isNull() || value.isUndefined();
}

// Qt's compact writer puts printable ASCII other than quote and backslash
// into a JSON string as is, so such strings skip the document round trip.
bool isPlainJsonText(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u > 0x7e || u == u'"' || u == u'\\')
            return false;
    }
    return true;
}

QByteArray compactArrayText(const QJsonValue& value)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (isPlainJsonText(text))
            return "[\"" + text.toLatin1() + "\"]";
    }
    QJsonArray array;
    array.append(value);
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(array), QJsonDocument::Compact);
}

// Style of one triangle from its property object (null: none).
TileTriangleStyle styleOfAttributes(const QJsonObject* attributes, const TileFeatureStyle& style)
{
    TileTriangleStyle result;
    if (style.filterActive()) {
        const QJsonValue value = attributes ? attributes->value(style.filterField) : QJsonValue(QJsonValue::Undefined);
        result.visible = !isMissing(value) && tileMetadataText(value).contains(style.contains, Qt::CaseInsensitive);
    }
    if (style.colorActive() && attributes) {
        const QJsonValue value = attributes->value(style.colorField);
        if (!isMissing(value))
            result.color = tileCategoryColor(value);
    }
    return result;
}

// Index of the last record whose first position is not above index, or
// records.size() when there is none.
std::size_t findTileRecord(const std::vector<GltfModelRecord>& records, std::uint64_t index)
{
    auto next = std::upper_bound(records.begin(), records.end(), index,
                                 [](std::uint64_t position, const GltfModelRecord& record) {
                                     return position < record.firstVertex;
                                 });
    return next == records.begin() ? records.size() : std::size_t(next - records.begin()) - 1;
}

bool tileRecordHolds(const std::vector<GltfModelRecord>& records, std::size_t i, std::uint64_t index)
{
    return records[i].firstVertex <= index && (i + 1 == records.size() || index < records[i + 1].firstVertex);
}

const QJsonObject* recordAttributes(const GltfModelRecord& record, std::uint64_t index)
{
    const std::uint64_t offset = index - record.firstVertex;
    const std::uint64_t idCount = record.featureIds.size();
    if (offset >= idCount || idCount - offset < 3)
        return nullptr;
    const std::uint32_t id = record.featureIds[std::size_t(offset)];
    if (record.featureIds[std::size_t(offset) + 1] != id || record.featureIds[std::size_t(offset) + 2] != id)
        return nullptr;
    if (record.nullFeatureId && *record.nullFeatureId == id)
        return nullptr;
    if (!record.propertyTable || id >= record.propertyTable->rows.size())
        return nullptr;
    return &record.propertyTable->rows[id];
}

// Styles triangles walked in ascending order: the record found last is tried
// before searching again, and neighbouring triangles mostly share one feature,
// so the style of the last property object seen is reused. Both give the
// answers tileTriangleStyle gives.
class TileStyleWalk {
public:
    TileStyleWalk(const PlacedModel& model, const TileFeatureStyle& style)
        : m_records(model.featureRecords)
        , m_style(style)
        , m_record(model.featureRecords.size())
    {
    }

    const TileTriangleStyle& at(std::uint64_t index)
    {
        const std::size_t count = m_records.size();
        if (!(m_record < count && tileRecordHolds(m_records, m_record, index))) {
            if (m_record + 1 < count && tileRecordHolds(m_records, m_record + 1, index))
                ++m_record;
            else
                m_record = findTileRecord(m_records, index);
        }
        const QJsonObject* attributes = m_record < count ? recordAttributes(m_records[m_record], index) : nullptr;
        if (!m_valid || attributes != m_attributes) {
            m_result = styleOfAttributes(attributes, m_style);
            m_attributes = attributes;
            m_valid = true;
        }
        return m_result;
    }

private:
    const std::vector<GltfModelRecord>& m_records;
    const TileFeatureStyle& m_style;
    std::size_t m_record;
    const QJsonObject* m_attributes = nullptr;
    TileTriangleStyle m_result;
    bool m_valid = false;
};

// Calls visit(index position) for each whole triangle of a range whose
// position still fits the 32-bit range record.
template <typename Visit>
void forEachRangeTriangle(const ModelMaterialRange& range, Visit&& visit)
{
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
    for (std::uint64_t t = 0; 3 * t + 3 <= range.vertexCount; ++t) {
        const std::uint64_t position = std::uint64_t(range.firstVertex) + 3 * t;
        if (position + 3 > kLimit + 1)
            return;
        visit(std::uint32_t(position));
    }
}

} // namespace

const QJsonObject* tileTriangleAttributes(const PlacedModel& model, std::size_t index)
{
    const std::size_t record = findTileRecord(model.featureRecords, index);
    return record < model.featureRecords.size() ? recordAttributes(model.featureRecords[record], index) : nullptr;
}

QColor tileCategoryColor(const QJsonValue& value)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : compactArrayText(value)) {
        hash ^= std::uint8_t(byte);
        hash *= 16777619u;
    }
    return QColor::fromHsv(int(hash % 360u), 150, 235, 255);
}

TileTriangleStyle tileTriangleStyle(const PlacedModel& model, std::size_t index, const TileFeatureStyle& style)
{
    if (!style.isActive())
        return {};
    return styleOfAttributes(tileTriangleAttributes(model, index), style);
}

std::vector<ModelMaterialRange> tileStyledDrawOrder(const PlacedModel& model,
                                                    const std::vector<ModelMaterialRange>& ranges,
                                                    const TileFeatureStyle& style)
{
    if (!style.isActive())
        return ranges;
    std::vector<ModelMaterialRange> order;
    TileStyleWalk walk(model, style);
    QColor previous;
    for (const ModelMaterialRange& range : ranges) {
        forEachRangeTriangle(range, [&](std::uint32_t position) {
            const TileTriangleStyle& triangle = walk.at(position);
            if (!triangle.visible)
                return;
            if (!order.empty()) {
                ModelMaterialRange& last = order.back();
                if (std::uint64_t(last.firstVertex) + last.vertexCount == position
                    && last.materialIndex == range.materialIndex && previous == triangle.color) {
                    last.vertexCount += 3;
                    return;
                }
            }
            order.push_back({position, 3, range.materialIndex});
            previous = triangle.color;
        });
    }
    return order;
}

std::size_t tileStyledVertexCount(const PlacedModel& model, const TileFeatureStyle& style)
{
    if (!style.filterActive())
        return model.vertices.size();
    if (!model.materials)
        return 0;
    std::size_t count = 0;
    TileStyleWalk walk(model, style);
    for (const ModelMaterialRange& range : model.materials->ranges)
        forEachRangeTriangle(range, [&](std::uint32_t position) {
            if (walk.at(position).visible)
                count += 3;
        });
    return count;
}

QString readTileStyleString(const QJsonObject& style, const QString& key)
{
    const QJsonValue value = style.value(key);
    if (!value.isString() || value.toString().size() > kTileStyleStringMax)
        throw std::runtime_error("Invalid tile style string.");
    return value.toString();
}

} // namespace Vantrel3D
