#include "globe/vector/VectorAttributeFields.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorPresentationTestHooks.h"
#include "globe/vector/VectorSourceSession.h"

#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr qsizetype attributePageIds = 256;

// Distinct source record ids in first-seen order. Layers list their features
// by ascending id, which holds no repeat: the set for the duplicate test is
// only built once an id comes out of order.
class RecordIds {
public:
    void reserve(qsizetype count) { m_ids.reserve(m_ids.size() + count); }

    void add(int id)
    {
        if (m_ascending && (m_ids.isEmpty() || id > m_ids.constLast())) {
            m_ids.append(id);
            return;
        }
        if (m_ascending) {
            m_ascending = false;
            m_seen = QSet<int>(m_ids.cbegin(), m_ids.cend());
        }
        if (!m_seen.contains(id)) {
            m_seen.insert(id);
            m_ids.append(id);
        }
    }

    const QList<int>& ids() const { return m_ids; }

private:
    QList<int> m_ids;
    QSet<int> m_seen; // filled only once the order breaks
    bool m_ascending = true;
};

bool addMeshIds(const VectorRenderMesh& mesh, RecordIds& out, QString& error)
{
    out.reserve(mesh.features.size());
    for (const auto& feature : mesh.features) {
        bool ok = false;
        const int id = feature.featureKey.toInt(&ok, 10);
        if (!ok) {
            error = QStringLiteral("Invalid source record ID: %1.").arg(feature.featureKey);
            return false;
        }
        out.add(id);
    }
    return true;
}

const VectorRenderMesh* featureMesh(const VectorImportResult& result)
{
    return result.baseMesh ? result.baseMesh.get() : result.mesh.get();
}

// The ids of the layer's features; a cell view with deferred parts answers
// for its parts, each of which must have a mesh.
bool collectRecordIds(const VectorImportResult& result, RecordIds& out, QString& error)
{
    if (result.cellView && result.metadataDeferred) {
        for (const auto& part : result.cellSnapshots) {
            if (!part || !part->mesh) {
                return false;
            }
            if (!addMeshIds(*featureMesh(*part), out, error)) {
                return false;
            }
        }
        return true;
    }
    const VectorRenderMesh* mesh = featureMesh(result);
    return mesh == nullptr || addMeshIds(*mesh, out, error);
}

bool sameFieldNames(const QVariantMap& a, const QVariantMap& b)
{
    return a.isSharedWith(b) || (a.size() == b.size() && std::equal(a.keyBegin(), a.keyEnd(), b.keyBegin()));
}

using AttributeRow = QMap<QString, QVariant>;
using AttributeRows = QMap<QString, AttributeRow>;
using RowMap = std::map<QString, AttributeRow>;

// The first eight UTF-16 units of a key, packed so that comparing two packs
// orders the keys as comparing the strings does wherever the packs differ
// (a shorter key is padded with zeros, which sort first). Record keys are
// short decimal numbers: their packs only tie when the keys are equal.
using KeyPrefix = std::pair<std::uint64_t, std::uint64_t>;

KeyPrefix keyPrefix(const QString& key)
{
    const auto units = reinterpret_cast<const char16_t*>(key.utf16());
    const qsizetype length = key.size();
    const auto pack = [&](qsizetype from) {
        std::uint64_t packed = 0;
        for (qsizetype i = from; i < from + 4; ++i) {
            packed = (packed << 16) | (i < length ? std::uint64_t(units[i]) : 0u);
        }
        return packed;
    };
    return {pack(0), pack(4)};
}

struct ReadRow {
    KeyPrefix prefix;
    RowMap::node_type node;
};

// Rows read page by page, kept as the pages' own map nodes: the merged map
// takes them over instead of allocating a node per row again. Each page comes
// sorted by key, so the pages are runs that merge into one sorted list: fewer
// comparisons than a search of the whole map per row, and the map is then
// built in order.
struct ReadRows {
    std::vector<ReadRow> rows;
    std::vector<std::size_t> runEnds;

    void append(AttributeRows&& page)
    {
        RowMap nodes = std::move(page).toStdMap(); // moved when the page is not shared
        while (!nodes.empty()) {
            auto node = nodes.extract(nodes.begin());
            const KeyPrefix prefix = keyPrefix(node.key());
            rows.push_back(ReadRow{prefix, std::move(node)});
        }
        runEnds.push_back(rows.size());
    }

    // Stable: a key read twice keeps its pages' order.
    void sort()
    {
        const auto byKey = [](const ReadRow& a, const ReadRow& b) {
            return a.prefix != b.prefix ? a.prefix < b.prefix : a.node.key() < b.node.key();
        };
        std::vector<std::size_t> ends = runEnds;
        while (ends.size() > 1) {
            std::vector<std::size_t> merged;
            std::size_t begin = 0;
            for (std::size_t i = 0; i < ends.size(); i += 2) {
                if (i + 1 < ends.size()) {
                    std::inplace_merge(rows.begin() + std::ptrdiff_t(begin), rows.begin() + std::ptrdiff_t(ends[i]),
                        rows.begin() + std::ptrdiff_t(ends[i + 1]), byKey);
                    begin = ends[i + 1];
                } else {
                    begin = ends[i];
                }
                merged.push_back(begin);
            }
            ends = std::move(merged);
        }
    }
};

// `stored` with the rows read merged in: a row found is extended field by
// field, a later value replacing an earlier one; a new row is taken as read.
AttributeRows mergedRows(const AttributeRows& stored, ReadRows& read)
{
    if (read.rows.empty()) {
        return stored;
    }
    read.sort();
    RowMap merged;
    auto last = merged.end();
    auto old = stored.cbegin();
    for (auto& [prefix, node] : read.rows) {
        const QString& key = node.key();
        for (; old != stored.cend() && old.key() < key; ++old) {
            last = merged.emplace_hint(merged.cend(), old.key(), old.value()); // in order: no search
        }
        const bool extends = last != merged.end() && last->first == key;
        if (!extends && old != stored.cend() && old.key() == key) {
            last = merged.emplace_hint(merged.cend(), old.key(), old.value());
            ++old;
        } else if (!extends) {
            last = merged.insert(merged.cend(), std::move(node));
            continue;
        }
        const AttributeRow& row = node.mapped();
        for (auto value = row.cbegin(); value != row.cend(); ++value) {
            last->second.insert(value.key(), value.value());
        }
    }
    for (; old != stored.cend(); ++old) {
        merged.emplace_hint(merged.cend(), old.key(), old.value());
    }
    return AttributeRows(std::move(merged));
}

} // namespace

QList<QString> vectorFields(const VectorImportResult& result)
{
    QSet<QString> names;
    if (result.session) {
        for (const QString& name : result.session->fieldNames) {
            names.insert(name);
        }
    }
    // Rows of a layer mostly name the same fields: a row naming exactly the
    // fields of the row before adds none.
    const QVariantMap* previous = nullptr;
    for (const QVariantMap& row : result.attributes) {
        if (previous == nullptr || !sameFieldNames(*previous, row)) {
            for (auto field = row.keyBegin(); field != row.keyEnd(); ++field) {
                names.insert(*field);
            }
        }
        previous = &row;
    }
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort(Qt::CaseSensitive);
    return sorted;
}

QList<QString> vectorStyleFields(const QJsonObject& style)
{
    QList<QString> fields;
    const QString category = style.value(QStringLiteral("categoryField")).toString();
    if (!category.isEmpty()) {
        fields.append(category);
    }
    const QString label = style.value(QStringLiteral("labelField")).toString();
    if (style.value(QStringLiteral("labels")).toBool() && !label.isEmpty() && !fields.contains(label)) {
        fields.append(label);
    }
    return fields;
}

bool ensureVectorAttributes(VectorImportResult& result, const QList<QString>& wanted, QString& error,
    const std::atomic<bool>* cancel)
{
    if (result.allAttributes || result.sourceOnly) {
        return true;
    }
    QList<QString> missing;
    for (const QString& name : wanted) {
        if (!name.isEmpty() && !result.attributeFields.contains(name) && !missing.contains(name)) {
            missing.append(name);
        }
    }
    if (missing.isEmpty()) {
        return true;
    }
    if (!result.session) {
        error = QStringLiteral("Source session unavailable for style attributes.");
        return false;
    }
    RecordIds records;
    if (!collectRecordIds(result, records, error)) {
        if (error.isEmpty()) {
            error = QStringLiteral("Invalid cell feature snapshot.");
        }
        return false;
    }

    static const std::atomic<bool> neverCancelled{false};
    const std::atomic<bool>& flag = cancel ? *cancel : neverCancelled;
    // Rows of all pages, each page sorted by key; merged into the stored rows
    // only when every page was read.
    ReadRows read;
    read.rows.reserve(static_cast<std::size_t>(records.ids().size()));
    const QList<int>& ids = records.ids();
    for (qsizetype offset = 0; offset < ids.size(); offset += attributePageIds) {
        const QList<int> page = ids.mid(offset, attributePageIds);
        if (VectorPresentationTestHooks::beforeAttributePage) {
            VectorPresentationTestHooks::beforeAttributePage(page);
        }
        QMap<QString, QMap<QString, QVariant>> rows = result.session->readAttributePage(page, missing, flag, error);
        if (!error.isEmpty()) {
            return false;
        }
        read.append(std::move(rows));
    }
    result.attributes = mergedRows(result.attributes, read);
    result.attributeFields.append(missing);
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
