// Attribute definitions, attribute rows and the attribute value cache of GisLayerVector.
#include "core/layers/layers/GisLayerVector.h"

#include <QMutexLocker>

namespace Vantrel::Core::Layers {

void GisLayerVector::addAttributeDefinition(const Defs::GisAttributeDefinition& definition)
{
    m_attributeDefinitions.append(definition);
}

void GisLayerVector::clearAttributeDefinitions()
{
    m_attributeDefinitions.clear();
}

const Defs::GisAttributeDefinition* GisLayerVector::getAttributeDefinition(const QString& name) const
{
    for (const Defs::GisAttributeDefinition& definition : m_attributeDefinitions) {
        if (definition.name.compare(name, Qt::CaseInsensitive) == 0)
            return &definition;
    }
    return nullptr;
}

QHash<QString, QVariant> GisLayerVector::defaultAttributes() const
{
    QHash<QString, QVariant> out;
    for (const Defs::GisAttributeDefinition& definition : m_attributeDefinitions) {
        if (!definition.name.trimmed().isEmpty())
            out.insert(definition.name, QVariant());
    }
    return out;
}

QHash<QString, QVariant> GisLayerVector::attributesForFeatureId(int id) const
{
    const Shapes::GisShape* shape = getShape(id);
    return shape ? shape->attributes() : QHash<QString, QVariant>();
}

QHash<QString, QVariant> GisLayerVector::attributesForRow(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return m_shapes[std::size_t(row)]->attributes();
}

QVariant GisLayerVector::attributeValueForRow(int row, const QString& fieldName) const
{
    const QString name = fieldName.trimmed();
    if (name.isEmpty())
        return {};
    // Through the virtual row accessor, so data-source layers answer from their source.
    const QHash<QString, QVariant> attributes = attributesForRow(row);
    const auto exact = attributes.constFind(name);
    if (exact != attributes.constEnd())
        return exact.value();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

bool GisLayerVector::setShapeAttributesById(int id, const QHash<QString, QVariant>& attributes)
{
    Shapes::GisShape* shape = getShape(id);
    if (!shape)
        return false;
    shape->attributes() = attributes;
    // Geometry is untouched: index, extent and level-of-detail cache stay valid.
    markContentDirty();
    return true;
}

void GisLayerVector::setCachedAttributeValues(const QString& key, QList<QVariant> values) const
{
    const QMutexLocker locker(&m_attributeValueCacheMutex);
    m_attributeValueCache.insert(key, std::move(values));
}

bool GisLayerVector::tryGetCachedAttributeValue(const QString& key, int row, QVariant& value) const
{
    const QMutexLocker locker(&m_attributeValueCacheMutex);
    const auto it = m_attributeValueCache.constFind(key);
    if (it == m_attributeValueCache.constEnd())
        return false;
    const QList<QVariant>& column = it.value();
    value = (row >= 0 && row < column.size()) ? column.at(row) : QVariant();
    return true;
}

void GisLayerVector::clearAttributeValueCache() const
{
    const QMutexLocker locker(&m_attributeValueCacheMutex);
    m_attributeValueCache.clear();
}

} // namespace Vantrel::Core::Layers
