// Reads that need only geometries skip the attribute fields.
#include "viewer/data/AttributeFieldsIgnored.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <vector>

namespace Vantrel::Viewer::FeatureSources {

namespace {

// The layer's ignored-field set, so that it can be put back.
QByteArrayList ignoredFields(OGRLayer* layer)
{
    QByteArrayList names;
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        if (definition->GetFieldDefn(i)->IsIgnored())
            names.append(QByteArray(definition->GetFieldDefn(i)->GetNameRef()));
    }
    for (int i = 0; i < definition->GetGeomFieldCount(); ++i) {
        const OGRGeomFieldDefn* field = definition->GetGeomFieldDefn(i);
        if (!field->IsIgnored())
            continue;
        // An unnamed first geometry field is addressed by OGR's reserved name.
        const QByteArray name(field->GetNameRef());
        names.append(name.isEmpty() && i == 0 ? QByteArray("OGR_GEOMETRY") : name);
    }
    if (definition->IsStyleIgnored())
        names.append(QByteArray("OGR_STYLE"));
    return names;
}

bool setIgnoredFields(OGRLayer* layer, const QByteArrayList& names)
{
    std::vector<const char*> list;
    list.reserve(std::size_t(names.size()) + 1);
    for (const QByteArray& name : names)
        list.push_back(name.constData());
    list.push_back(nullptr);
    return layer->SetIgnoredFields(list.data()) == OGRERR_NONE;
}

} // namespace

AttributeFieldsIgnored::AttributeFieldsIgnored(OGRLayer* layer, bool ignore)
{
    if (!ignore || !layer->TestCapability(OLCIgnoreFields))
        return;
    m_previous = ignoredFields(layer);
    QByteArrayList attributes;
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i)
        attributes.append(QByteArray(definition->GetFieldDefn(i)->GetNameRef()));
    if (setIgnoredFields(layer, attributes))
        m_layer = layer;
    else
        setIgnoredFields(layer, m_previous);
}

AttributeFieldsIgnored::AttributeFieldsIgnored(OGRLayer* layer, const QSet<QString>& kept)
{
    ignore(layer, [&kept](const QString& name) { return !kept.isEmpty() && !kept.contains(name); }, true);
}

AttributeFieldsIgnored::AttributeFieldsIgnored(OGRLayer* layer, IdsOnly ids)
{
    const char* fidColumn = layer->GetFIDColumn();
    const bool selectsOne = ids.dataset != nullptr && (fidColumn == nullptr || *fidColumn == '\0')
        && GDALGetInternalHandle(ids.dataset, "SQLITE_HANDLE") != nullptr;
    if (!selectsOne) {
        ignore(layer, [](const QString&) { return true; }, true);
        return;
    }
    // A field costs less to read than a geometry.
    const int fields = layer->GetLayerDefn()->GetFieldCount();
    const QString first = fields > 0 ? QString::fromUtf8(layer->GetLayerDefn()->GetFieldDefn(0)->GetNameRef())
                                     : QString();
    ignore(layer, [&first](const QString& name) { return name != first; }, fields > 0);
}

void AttributeFieldsIgnored::ignore(OGRLayer* layer, const std::function<bool(const QString&)>& ignoreField,
                                    bool geometry)
{
    if (!layer->TestCapability(OLCIgnoreFields))
        return;
    m_previous = ignoredFields(layer);
    QByteArrayList ignored = m_previous;
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const QByteArray name(definition->GetFieldDefn(i)->GetNameRef());
        if (ignoreField(QString::fromUtf8(name)) && !ignored.contains(name))
            ignored.append(name);
    }
    if (geometry && !ignored.contains(QByteArray("OGR_GEOMETRY")))
        ignored.append(QByteArray("OGR_GEOMETRY"));
    if (setIgnoredFields(layer, ignored))
        m_layer = layer;
    else
        setIgnoredFields(layer, m_previous);
}

AttributeFieldsIgnored::~AttributeFieldsIgnored()
{
    if (m_layer != nullptr)
        setIgnoredFields(m_layer, m_previous);
}

} // namespace Vantrel::Viewer::FeatureSources
