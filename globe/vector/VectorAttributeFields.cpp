#include "globe/vector/VectorAttributeFields.h"

#include "globe/cells/VectorImportResult.h"
#include "globe/vector/VectorPresentationTestHooks.h"
#include "globe/vector/VectorSourceSession.h"

#include <QSet>

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr qsizetype attributePageIds = 256;

// Distinct source record ids in first-seen order.
struct RecordIds {
    QList<int> ids;
    QSet<int> seen;
};

bool addMeshIds(const VectorRenderMesh& mesh, RecordIds& out, QString& error)
{
    for (const auto& feature : mesh.features) {
        bool ok = false;
        const int id = feature.featureKey.toInt(&ok, 10);
        if (!ok) {
            error = QStringLiteral("Invalid source record ID: %1.").arg(feature.featureKey);
            return false;
        }
        if (!out.seen.contains(id)) {
            out.seen.insert(id);
            out.ids.append(id);
        }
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
    QMap<QString, QVariantMap> rows = result.attributes; // written privately, stored only when whole
    for (qsizetype offset = 0; offset < records.ids.size(); offset += attributePageIds) {
        const QList<int> page = records.ids.mid(offset, attributePageIds);
        if (VectorPresentationTestHooks::beforeAttributePage) {
            VectorPresentationTestHooks::beforeAttributePage(page);
        }
        const QMap<QString, QMap<QString, QVariant>> read = result.session->readAttributePage(page, missing, flag, error);
        if (!error.isEmpty()) {
            return false;
        }
        for (auto row = read.cbegin(); row != read.cend(); ++row) {
            const auto target = rows.find(row.key());
            if (target == rows.end()) {
                rows.insert(row.key(), row.value()); // shares the page's row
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
