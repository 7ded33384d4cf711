#include "viewer/data/OgrFieldValues.h"
#include "core/foundation/serialization/Utf8Text.h"

#include <ogrsf_frmts.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::FeatureSources::OgrFieldValues {

namespace {

// The text of field `index`. Many fields repeat a few short values (a
// category, a class, a code) over all rows: this thread's recent short texts
// are kept per field and shared while the bytes match, instead of a new
// string per row. A field whose texts hardly repeat (names, labels) would
// only pay for the lookup: after a window of lookups that mostly missed, its
// texts are made directly for a while before the kept ones are tried again.
QString fieldText(int index, const char* raw)
{
    constexpr std::size_t maxBytes = 32;
    constexpr int keptFields = 64;
    constexpr std::size_t slotsPerField = 16;
    constexpr std::uint32_t window = 256;
    constexpr std::uint32_t leastMatches = window / 8;
    constexpr std::uint32_t directTexts = 4096;
    if (index >= keptFields)
        return Vantrel::Core::Serialization::Utf8Text::decode(raw);
    struct Slot {
        std::string bytes;
        QString text;
    };
    struct FieldTexts {
        std::array<Slot, slotsPerField> recent;
        std::uint32_t looked = 0;
        std::uint32_t matched = 0;
        std::uint32_t direct = 0; // texts still to make without a lookup
    };
    thread_local std::vector<std::unique_ptr<FieldTexts>> kept;
    const auto field = static_cast<std::size_t>(index);
    if (field >= kept.size())
        kept.resize(field + 1);
    if (!kept[field])
        kept[field] = std::make_unique<FieldTexts>();
    FieldTexts& texts = *kept[field];
    if (texts.direct > 0) {
        --texts.direct;
        return Vantrel::Core::Serialization::Utf8Text::decode(raw);
    }
    const std::string_view bytes(raw);
    if (bytes.size() > maxBytes)
        return Vantrel::Core::Serialization::Utf8Text::decode(raw);
    Slot& slot = texts.recent[std::hash<std::string_view>{}(bytes) % slotsPerField];
    const bool match = slot.bytes == bytes && !slot.text.isNull();
    if (!match) {
        slot.bytes.assign(bytes);
        slot.text = Vantrel::Core::Serialization::Utf8Text::decode(raw);
    }
    texts.matched += match ? 1 : 0;
    if (++texts.looked == window) {
        if (texts.matched < leastMatches)
            texts.direct = directTexts;
        texts.looked = 0;
        texts.matched = 0;
    }
    return slot.text;
}

} // namespace

QVariant fieldValue(OGRFeature* feature, int index)
{
    if (feature == nullptr || index < 0 || index >= feature->GetFieldCount() || !feature->IsFieldSetAndNotNull(index))
        return {};
    const OGRFieldDefn* definition = feature->GetFieldDefnRef(index);
    if (definition == nullptr)
        return {};
    switch (definition->GetType()) {
    case OFTInteger:
        return QVariant(int(feature->GetFieldAsInteger(index)));
    case OFTReal:
        return QVariant(double(feature->GetFieldAsDouble(index)));
    case OFTInteger64:
        return QVariant(qlonglong(feature->GetFieldAsInteger64(index)));
    default:
        // Invalid bytes are replaced, so legacy encodings come back lossy but intact;
        // a leading U+FEFF stays.
        return QVariant(fieldText(index, feature->GetFieldAsString(index)));
    }
}

namespace {

// The name of field `index` as text. A layer's rows share their names, and a
// new string per name and row was most of what a row of a few fields cost:
// this thread's last names are kept by index and reused while the bytes match.
QString fieldName(const OGRFieldDefn* definition, int index)
{
    thread_local std::vector<std::pair<std::string, QString>> names;
    const char* raw = definition->GetNameRef();
    const auto slot = static_cast<std::size_t>(index);
    if (slot < names.size() && names[slot].first == raw)
        return names[slot].second;
    if (slot >= names.size())
        names.resize(slot + 1);
    names[slot] = {std::string(raw), QString::fromUtf8(raw)};
    return names[slot].second;
}

// Calls `take(index, name)` for the fields a row takes, in definition order.
template <typename Take>
void forKeptFields(OGRFeature* feature, const QSet<QString>& names, Take&& take)
{
    if (feature == nullptr)
        return;
    const int count = feature->GetFieldCount();
    for (int i = 0; i < count; ++i) {
        const OGRFieldDefn* definition = feature->GetFieldDefnRef(i);
        if (definition == nullptr)
            continue;
        QString name = fieldName(definition, i);
        if (!names.isEmpty() && !names.contains(name))
            continue;
        take(i, std::move(name));
    }
}

// Inserts the fields in definition order, so a repeated name keeps its last value.
template <typename Row>
Row rowOf(OGRFeature* feature, const QSet<QString>& names)
{
    Row row;
    forKeptFields(feature, names,
                  [&](int index, QString&& name) { row.emplace(std::move(name), fieldValue(feature, index)); });
    return row;
}

} // namespace

QHash<QString, QVariant> featureRow(OGRFeature* feature, const QSet<QString>& names)
{
    return rowOf<QHash<QString, QVariant>>(feature, names);
}

QMap<QString, QVariant> featureRowMap(OGRFeature* feature)
{
    // Built as the map QMap wraps and handed over whole: QMap's own insert
    // checks for sharing and detaches on every field.
    std::map<QString, QVariant> row;
    forKeptFields(feature, {}, [&](int index, QString&& name) {
        row.insert_or_assign(row.end(), std::move(name), fieldValue(feature, index));
    });
    return row.empty() ? QMap<QString, QVariant>() : QMap<QString, QVariant>(std::move(row));
}

void fillFeatureRow(OGRFeature* feature, const QSet<QString>& names, QHash<QString, QVariant>& row,
                    FeatureRowPlan& plan)
{
    const OGRFeatureDefn* definition = feature != nullptr ? feature->GetDefnRef() : nullptr;
    if (definition == nullptr || definition != plan.definition) {
        plan.definition = definition;
        plan.fields.clear();
        forKeptFields(feature, names, [&](int index, QString&& name) { plan.fields.emplace_back(index, name); });
        row.clear();
    }
    // Same definition, same kept fields: every key is replaced in place, in
    // definition order as a new row would take them.
    for (const auto& [index, name] : plan.fields)
        row.insert(name, fieldValue(feature, index));
}

} // namespace Vantrel::Viewer::FeatureSources::OgrFieldValues
