// Row-keyed provider edits of GisLayerGdalVector and their undo support.
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include "formats/gdal/vectorlayer/GisDeleteProviderFeatureCommand.h"
#include "formats/gdal/vectorlayer/GisUpdateProviderFeatureAttributesCommand.h"
#include "formats/gdal/vectorlayer/GisUpdateProviderFeatureGeometryCommand.h"

#include <algorithm>

namespace Vantrel::Formats::Common::Gdal {

using Core::Shapes::GisShape;

bool GisLayerGdalVector::deleteProviderFeatureEdit(int featureId)
{
    return executeEditCommand(std::make_unique<Commands::GisDeleteProviderFeatureCommand>(featureId));
}

bool GisLayerGdalVector::setProviderFeatureAttributesEdit(int featureId, const QHash<QString, QVariant>& attributes)
{
    return executeEditCommand(
        std::make_unique<Commands::GisUpdateProviderFeatureAttributesCommand>(featureId, attributes));
}

bool GisLayerGdalVector::setProviderFeatureGeometryEdit(int featureId, std::unique_ptr<GisShape> geometry)
{
    return executeEditCommand(
        std::make_unique<Commands::GisUpdateProviderFeatureGeometryCommand>(featureId, std::move(geometry)));
}

bool GisLayerGdalVector::isProviderRowDeleted(int row) const
{
    return row >= 0 && m_deletedRows.contains(row);
}

bool GisLayerGdalVector::isProviderFeatureDeleted(int featureId) const
{
    return isProviderRowDeleted(rowIndexForFeatureId(featureId));
}

bool GisLayerGdalVector::hasProviderEditChanges() const
{
    return !m_deletedRows.isEmpty() || !m_attributeEdits.isEmpty() || !m_geometryEdits.isEmpty();
}

const GisShape* GisLayerGdalVector::providerRowGeometryEdit(int row) const
{
    const auto it = m_geometryEdits.constFind(row);
    return it != m_geometryEdits.constEnd() ? it.value().get() : nullptr;
}

const GisShape* GisLayerGdalVector::providerFeatureGeometryEdit(int featureId) const
{
    return providerRowGeometryEdit(rowIndexForFeatureId(featureId));
}

QList<int> GisLayerGdalVector::providerGeometryEditRows() const
{
    QList<int> rows = m_geometryEdits.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool GisLayerGdalVector::canRestoreProviderEdit(int featureId, int* row) const
{
    if (!isEditing() || featureId < 1)
        return false;
    *row = rowIndexForFeatureId(featureId);
    return *row >= 0;
}

bool GisLayerGdalVector::canApplyProviderEdit(int featureId, int* row) const
{
    // An id past the source's features would be accepted here and silently
    // dropped by the commit, which reports success. Added shapes are no rows
    // of the source, so they must not stand in for its count.
    return canRestoreProviderEdit(featureId, row) && !m_deletedRows.contains(*row) && *row < sourceFeatureCount();
}

bool GisLayerGdalVector::applyProviderFeatureAttributesEdit(int featureId, const QHash<QString, QVariant>& attributes,
                                                            bool* hadPrevious, QHash<QString, QVariant>* previous)
{
    int row = -1;
    if (!canApplyProviderEdit(featureId, &row) || attributes.isEmpty())
        return false;
    const auto it = m_attributeEdits.constFind(row);
    *hadPrevious = it != m_attributeEdits.constEnd();
    *previous = *hadPrevious ? it.value() : QHash<QString, QVariant>();
    m_attributeEdits.insert(row, attributes);
    clearAttributeValueCache();
    markContentDirty();
    return true;
}

bool GisLayerGdalVector::applyProviderFeatureDeleteEdit(int featureId, bool* hadAttributes,
                                                        QHash<QString, QVariant>* attributes, bool* hadGeometry,
                                                        std::shared_ptr<GisShape>* geometry)
{
    int row = -1;
    if (!canApplyProviderEdit(featureId, &row))
        return false;
    const auto attributeEdit = m_attributeEdits.constFind(row);
    *hadAttributes = attributeEdit != m_attributeEdits.constEnd();
    *attributes = *hadAttributes ? attributeEdit.value() : QHash<QString, QVariant>();
    const auto geometryEdit = m_geometryEdits.constFind(row);
    *hadGeometry = geometryEdit != m_geometryEdits.constEnd();
    *geometry = *hadGeometry ? geometryEdit.value() : nullptr;
    m_attributeEdits.remove(row);
    m_geometryEdits.remove(row);
    m_deletedRows.insert(row);
    clearAttributeValueCache();
    markContentDirty();
    return true;
}

bool GisLayerGdalVector::applyProviderFeatureGeometryEdit(int featureId, std::unique_ptr<GisShape> geometry,
                                                          bool* hadPrevious, std::shared_ptr<GisShape>* previous)
{
    int row = -1;
    if (!geometry || !canApplyProviderEdit(featureId, &row))
        return false;
    const auto it = m_geometryEdits.constFind(row);
    *hadPrevious = it != m_geometryEdits.constEnd();
    *previous = *hadPrevious ? it.value() : nullptr;
    geometry->setId(featureId);
    m_geometryEdits.insert(row, std::shared_ptr<GisShape>(std::move(geometry)));
    markContentDirty();
    return true;
}

void GisLayerGdalVector::restoreRowAttributesEdit(int row, bool hadPrevious, const QHash<QString, QVariant>& previous)
{
    if (hadPrevious)
        m_attributeEdits.insert(row, previous);
    else
        m_attributeEdits.remove(row);
}

void GisLayerGdalVector::restoreRowGeometryEdit(int row, bool hadPrevious, const std::shared_ptr<GisShape>& previous)
{
    if (hadPrevious && previous)
        m_geometryEdits.insert(row, previous);
    else
        m_geometryEdits.remove(row);
}

bool GisLayerGdalVector::restoreProviderFeatureAttributesEdit(int featureId, bool hadPrevious,
                                                              const QHash<QString, QVariant>& previous)
{
    int row = -1;
    if (!canApplyProviderEdit(featureId, &row))
        return false;
    restoreRowAttributesEdit(row, hadPrevious, previous);
    clearAttributeValueCache();
    markContentDirty();
    return true;
}

bool GisLayerGdalVector::restoreProviderFeatureDeleteEdit(int featureId, bool hadAttributes,
                                                          const QHash<QString, QVariant>& attributes,
                                                          bool hadGeometry, const std::shared_ptr<GisShape>& geometry)
{
    int row = -1;
    if (!canRestoreProviderEdit(featureId, &row))
        return false;
    m_deletedRows.remove(row);
    restoreRowAttributesEdit(row, hadAttributes, attributes);
    restoreRowGeometryEdit(row, hadGeometry, geometry);
    clearAttributeValueCache();
    markContentDirty();
    return true;
}

bool GisLayerGdalVector::restoreProviderFeatureGeometryEdit(int featureId, bool hadPrevious,
                                                            const std::shared_ptr<GisShape>& previous)
{
    int row = -1;
    if (!canApplyProviderEdit(featureId, &row))
        return false;
    restoreRowGeometryEdit(row, hadPrevious, previous);
    markContentDirty();
    return true;
}

void GisLayerGdalVector::clearProviderEditChanges()
{
    m_deletedRows = QSet<int>();
    m_attributeEdits = QHash<int, QHash<QString, QVariant>>();
    m_geometryEdits = QHash<int, std::shared_ptr<GisShape>>();
    clearAttributeValueCache();
}

GdalVectorDatasetEdits GisLayerGdalVector::providerDatasetEdits() const
{
    GdalVectorDatasetEdits edits;
    edits.deletedRows = m_deletedRows;
    edits.attributeEdits = m_attributeEdits;
    edits.geometryEdits = m_geometryEdits;
    return edits;
}

bool GisLayerGdalVector::beginEditCore()
{
    forgetSourceFeatureCount();
    clearProviderEditChanges();
    return GisLayerVector::beginEditCore();
}

bool GisLayerGdalVector::rollbackEditCore()
{
    const bool result = GisLayerVector::rollbackEditCore();
    clearProviderEditChanges();
    forgetSourceFeatureCount();
    return result;
}

} // namespace Vantrel::Formats::Common::Gdal
