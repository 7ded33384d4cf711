#include "globe/interop/GlobeInteraction.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/interop/AnalysisInput.h"
#include "globe/interop/GlobeHost.h"
#include "globe/renderer/RuntimeWindow.h"

#include <QJsonValue>

#include <array>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime::Interop {

namespace {

// Longitude, latitude and the displayed height of a ground position.
void addGroundPosition(QJsonObject& document, const RuntimeWindow& window, const Vec3& position,
                       const QString& availableKey)
{
    const Vec3 direction = normalized(position);
    const Vantrel3D::Geodetic geodetic = geodeticOfDirection(direction, 0.0);
    document.insert(QStringLiteral("longitude"), geodetic.longitude);
    document.insert(QStringLiteral("latitude"), geodetic.latitude);
    const std::optional<double> height = window.displayedGroundHeightAt(direction);
    if (!availableKey.isEmpty())
        document.insert(availableKey, height.has_value());
    document.insert(QStringLiteral("heightMetres"), height ? QJsonValue(*height) : QJsonValue(QJsonValue::Null));
}

} // namespace

QString groundPickStatusName(int status)
{
    static const std::array<const char*, 5> names{"hit", "miss", "unavailable", "limit", "invalid"};
    return QString::fromLatin1(status >= 0 && status < int(names.size()) ? names[std::size_t(status)] : "invalid");
}

QString pickLayerId(const RuntimeRenderer::Pick& pick)
{
    if (!pick.mesh)
        return {};
    for (const auto& record : pick.mesh->features) {
        if (record.featureKey == pick.featureId)
            return record.layerId;
    }
    return {};
}

QJsonObject pickJson(const RuntimeRenderer::Pick& pick)
{
    return QJsonObject{
        {QStringLiteral("hit"), pick.mesh != nullptr},
        {QStringLiteral("layerId"), pickLayerId(pick)},
        {QStringLiteral("featureId"), pick.featureId},
    };
}

QJsonObject groundPickJson(const RuntimeWindow& window, const RuntimeRenderer::GroundPick& pick)
{
    QJsonObject document{
        {QStringLiteral("hit"), pick.hit},
        {QStringLiteral("status"), groundPickStatusName(pick.status)},
        {QStringLiteral("samples"), static_cast<double>(pick.samples)},
    };
    if (pick.hit) {
        addGroundPosition(document, window, pick.position, QString());
        document.insert(QStringLiteral("displayHeightMetres"), document.take(QStringLiteral("heightMetres")));
    }
    return document;
}

void applyInteractionMode(GlobeHost& host, std::int32_t mode)
{
    if (mode < 0 || mode > 2)
        throw std::invalid_argument("Invalid interaction mode.");
    host.interactionMode = mode;
    RuntimeWindow& window = *host.window;
    window.groundPickEnabled = mode == 1;
    window.identifyEnabled = mode == 2;
    if (mode == 1)
        window.setCursor(Qt::CrossCursor);
    else
        window.unsetCursor();
}

void installInteractionCallbacks(GlobeHost& host)
{
    GlobeHost* sink = &host;
    RuntimeWindow& window = *host.window;
    window.onGroundPicked = [sink](Vec3 position) {
        QJsonObject data;
        addGroundPosition(data, *sink->window, position, QStringLiteral("heightAvailable"));
        sink->pushEvent(QStringLiteral("groundClicked"), data);
    };
    window.onIdentified = [sink](RuntimeRenderer::Pick pick) {
        sink->pushEvent(QStringLiteral("featurePicked"), pickJson(pick));
    };
    window.onGroundPickCancelled = [sink] {
        applyInteractionMode(*sink, 0);
        sink->pushEvent(QStringLiteral("selectionFinished"), QJsonObject());
    };
    window.onCloseRequested = [sink] { sink->pushEvent(QStringLiteral("closeRequested"), QJsonObject()); };
}

} // namespace Vantrel3D::GlobeRuntime::Interop
