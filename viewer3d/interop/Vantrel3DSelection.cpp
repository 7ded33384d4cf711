// The feature selection as JSON for a host's attribute panel, and the
// selection commands of the C interface.
#include "viewer3d/interop/Vantrel3D.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;

namespace {

QJsonObject selectionEntry(const Vantrel3D::VectorSelectionRecord& record, const Vantrel3D::Layer& layer,
                           const Vantrel3D::Feature& feature)
{
    QJsonObject attributes;
    for (auto it = feature.attributes.cbegin(); it != feature.attributes.cend(); ++it)
        attributes.insert(it.key(), it.value().isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(it.value().toString()));
    QJsonObject entry{
        {QStringLiteral("index"), QString::number(record.drawIndex)},
        {QStringLiteral("layer"), layer.name},
        {QStringLiteral("featureId"), feature.id},
        {QStringLiteral("sourceId"), feature.osmId},
        {QStringLiteral("type"), layer.kind == 3 ? QStringLiteral("Building") : QStringLiteral("Road")},
        {QStringLiteral("attributes"), attributes},
    };
    // 64-bit values travel as text: JSON numbers would lose digits.
    if (feature.hasFid)
        entry.insert(QStringLiteral("sourceFid"), QString::number(feature.fid));
    if (feature.buildingHeight)
        entry.insert(QStringLiteral("displayHeight"), feature.buildingHeight->metres);
    return entry;
}

QByteArray selectionJson(const Vantrel3D::ViewerController& controller, std::uint64_t revision)
{
    const Vantrel3D::VectorSelectionSnapshot snapshot = controller.vectorSelection();
    QJsonArray entries;
    if (snapshot.scene) {
        // Features by id per layer, made for the layers the selection touches.
        QHash<const Vantrel3D::Layer*, QHash<QString, const Vantrel3D::Feature*>> features;
        for (const Vantrel3D::VectorSelectionRecord& record : snapshot.selected) {
            const Vantrel3D::Layer* layer = Vantrel3D::findLayer(*snapshot.scene, record.layer);
            if (!layer)
                continue;
            auto byId = features.find(layer);
            if (byId == features.end()) {
                QHash<QString, const Vantrel3D::Feature*> ids;
                ids.reserve(qsizetype(layer->features.size()));
                for (const Vantrel3D::Feature& feature : layer->features)
                    ids.insert(feature.id, &feature);
                byId = features.insert(layer, ids);
            }
            if (const Vantrel3D::Feature* feature = byId->value(record.featureId))
                entries.append(selectionEntry(record, *layer, *feature));
        }
    }
    QJsonObject selection{{QStringLiteral("revision"), QString::number(revision)},
                          {QStringLiteral("entries"), entries}};
    if (snapshot.hasActive)
        selection.insert(QStringLiteral("activeIndex"), QString::number(snapshot.activeIndex));
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(selection), QJsonDocument::Compact);
}

} // namespace

extern "C" {

int Vantrel3D_GetFeatureSelection(void* viewer, const char** json)
{
    if (json)
        *json = nullptr;
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (!json)
            throw std::invalid_argument("Selection output is required.");
        if (host.selectionText.isEmpty() || host.cachedSelectionRevision != host.selectionRevision) {
            host.selectionText = selectionJson(*host.controller, host.selectionRevision);
            host.cachedSelectionRevision = host.selectionRevision;
        }
        *json = host.selectionText.constData();
        return 1;
    });
}

int Vantrel3D_ActivateSelection(void* viewer, uint64_t selectionRevision, uint64_t entryIndex)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (selectionRevision != host.selectionRevision)
            return 0;
        for (const Vantrel3D::VectorSelectionRecord& record : host.controller->vectorSelection().selected) {
            if (record.drawIndex == entryIndex) {
                host.controller->activateSelection(entryIndex);
                return 1;
            }
        }
        return 0;
    });
}

int Vantrel3D_ClearSelection(void* viewer)
{
    return guarded([&] {
        requireHost(viewer).controller->clearSelection();
        return 1;
    });
}

int Vantrel3D_FocusSelection(void* viewer)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        host.cameraAnimation.stop();
        host.controller->focusSelection();
        return 1;
    });
}

int Vantrel3D_SetMultipleSelection(void* viewer, int enabled)
{
    return guarded([&] {
        requireHost(viewer).controller->setMultipleSelectionEnabled(enabled != 0);
        return 1;
    });
}

} // extern "C"
