#include "globe/vector/VectorAttributeFields.h"

#include "globe/cells/VectorImportResult.h"
#include "globe/vector/VectorPresentationTestHooks.h"
#include "globe/vector/VectorSourceSession.h"

#include <QSet>

#include <algorithm>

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

} // namespace

QList<QString> vectorFields(const VectorImportResult& result)
{
    QSet<QString> names;
    if (result.session) {
        for (const QString& name : result.session->fieldNames) {
            names.insert(name);
        }
    }
    for (const QVariantMap& row : result.attributes) {
        for (auto field = row.keyBegin(); field != row.keyEnd(); ++field) {
            names.insert(*field);
        }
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
    QMap<QString, QVariantMap> rows = result.attributes; // written privately, stored only when whole
    const QList<int>& ids = records.ids();
    for (qsizetype offset = 0; offset < ids.size(); offset += attributePageIds) {
        const QList<int> page = ids.mid(offset, attributePageIds);
        if (VectorPresentationTestHooks::beforeAttributePage) {
            VectorPresentationTestHooks::beforeAttributePage(page);
        }
        const QMap<QString, QMap<QString, QVariant>> read = result.session->readAttributePage(page, missing, flag, error);
        if (!error.isEmpty()) {
            return false;
        }
        for (auto row = read.cbegin(); row != read.cend(); ++row) {
            // One search per row: the place found is the hint of the insert.
            const auto target = rows.lowerBound(row.key());
            if (target == rows.end() || target.key() != row.key()) {
                rows.insert(target, row.key(), row.value()); // shares the page's row
                continue;
            }
            for (auto value = row->cbegin(); value != row->cend(); ++value) {
                target->insert(value.key(), value.value());
            }
        }
    }
    result.attributes = std::move(rows);
    result.attributeFields.append(missing);
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
