// The road and building layers' styling as JSON for a host's layer panel,
// and the style commands that change it.
#include "viewer3d/interop/Vantrel3D.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/Vantrel3DStyleCommand.h"
#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

using Vantrel3D::DisplayLayer;
using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::parseStyleCommand;
using Vantrel3D::Interop::requireHost;
using Vantrel3D::Interop::StyleAction;
using Vantrel3D::Interop::StyleCommand;

namespace {

// Values listed per attribute for a pick list.
constexpr qsizetype stylingValueLimit = 200;

bool styledLayer(const Vantrel3D::Layer& layer)
{
    return layer.kind == 2 || layer.kind == 3;
}

DisplayLayer displayLayerOf(const Vantrel3D::Layer& layer)
{
    return layer.kind == 3 ? DisplayLayer::Buildings : DisplayLayer::Roads;
}

// Per attribute name, the first distinct non-empty values met in feature
// order, sorted case-insensitively.
QJsonObject attributeValues(const Vantrel3D::Layer& layer)
{
    struct Values {
        QSet<QString> seen;
        QStringList inOrder;
    };
    QHash<QString, Values> byName;
    for (const Vantrel3D::Feature& feature : layer.features) {
        for (auto it = feature.attributes.cbegin(); it != feature.attributes.cend(); ++it) {
            Values& values = byName[it.key()];
            if (values.inOrder.size() >= stylingValueLimit)
                continue;
            QString text = it.value().toString();
            if (text.isEmpty() || values.seen.contains(text))
                continue;
            values.seen.insert(text);
            values.inOrder.append(std::move(text));
        }
    }
    QJsonObject attributes;
    for (auto it = byName.begin(); it != byName.end(); ++it) {
        QStringList& values = it->inOrder;
        std::stable_sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        attributes.insert(it.key(), QJsonArray::fromStringList(values));
    }
    return attributes;
}

QByteArray layerStylingJson(const Vantrel3D::ViewerController& controller)
{
    QJsonArray layers;
    if (const std::shared_ptr<const Vantrel3D::Scene> scene = controller.scene()) {
        for (const Vantrel3D::Layer& layer : scene->layers) {
            if (!styledLayer(layer))
                continue;
            const Vantrel3D::LayerAppearance appearance = controller.layerAppearance(displayLayerOf(layer));
            const Vantrel3D::FeatureFilter filter = controller.filter(layer.id);
            QJsonObject entry{
                {QStringLiteral("id"), layer.id},
                {QStringLiteral("name"), layer.name},
                {QStringLiteral("visible"), appearance.visible},
                {QStringLiteral("opacity"), double(appearance.opacity)},
                {QStringLiteral("color"), appearance.colour.isValid() ? appearance.colour.name() : QString()},
                {QStringLiteral("field"), filter.field},
                {QStringLiteral("text"), filter.text},
                {QStringLiteral("theme"), controller.theme(layer.id)},
                {QStringLiteral("attributes"), attributeValues(layer)},
            };
            if (const std::optional<Vantrel3D::LayerFilterSummary> summary = controller.filterSummary(layer.id)) {
                entry.insert(QStringLiteral("records"), double(summary->records));
                entry.insert(QStringLiteral("matchingRecords"), double(summary->matchingRecords));
                entry.insert(QStringLiteral("drawableRanges"), double(summary->drawableRanges));
            }
            layers.append(entry);
        }
    }
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(layers), QJsonDocument::Compact);
}

void resetLayerStyling(Vantrel3D::ViewerController& controller, const Vantrel3D::Scene& scene)
{
    for (const Vantrel3D::Layer& layer : scene.layers) {
        if (!styledLayer(layer))
            continue;
        controller.setFilter(layer.id, Vantrel3D::FeatureFilter{});
        controller.setLayerColor(displayLayerOf(layer), QColor());
        controller.setLayerAppearance(displayLayerOf(layer), {true, 1.0f, QColor()});
    }
}

void applyStyleCommand(Vantrel3D::ViewerController& controller, const Vantrel3D::Layer& layer,
                       const StyleCommand& command)
{
    const DisplayLayer display = displayLayerOf(layer);
    switch (command.action) {
    case StyleAction::Filter:
        controller.setFilter(layer.id, {command.field, command.text});
        break;
    case StyleAction::Theme:
        controller.setTheme(layer.id, command.field);
        break;
    case StyleAction::Focus:
        controller.focusLayer(layer.id);
        break;
    case StyleAction::Color:
        controller.setLayerColor(display, command.colour);
        break;
    case StyleAction::Appearance: {
        Vantrel3D::LayerAppearance appearance = controller.layerAppearance(display);
        appearance.visible = command.visible;
        appearance.opacity = command.opacity;
        controller.setLayerAppearance(display, appearance);
        break;
    }
    default:
        throw std::invalid_argument("Unknown style action.");
    }
}

} // namespace

extern "C" {

int Vantrel3D_GetLayerStyling(void* viewer, const char** json)
{
    return guarded([&] {
        if (!json)
            throw std::invalid_argument("JSON output is required.");
        *json = nullptr;
        Host& host = requireHost(viewer);
        host.layerStylingText = layerStylingJson(*host.controller);
        *json = host.layerStylingText.constData();
        return 1;
    });
}

int Vantrel3D_UpdateLayerStyling(void* viewer, const char* commandJson)
{
    return guarded([&] {
        const StyleCommand command = parseStyleCommand(commandJson);
        Host& host = requireHost(viewer);
        Vantrel3D::ViewerController& controller = *host.controller;
        const std::shared_ptr<const Vantrel3D::Scene> scene = controller.scene();
        if (!scene)
            throw std::runtime_error("No scene loaded.");
        if (command.action == StyleAction::Reset) {
            resetLayerStyling(controller, *scene);
            return 1;
        }
        const Vantrel3D::Layer* layer = Vantrel3D::findLayer(*scene, command.layerId);
        if (!layer || !styledLayer(*layer))
            throw std::invalid_argument("Unknown vector layer.");
        if (!command.failure.isEmpty())
            throw std::invalid_argument(command.failure.toStdString());
        applyStyleCommand(controller, *layer, command);
        return 1;
    });
}

} // extern "C"
