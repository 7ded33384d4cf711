// A tileset streamed over the handle's scene and the points of a point cloud
// viewer: starting, stopping and framing the stream, restyling the points, and
// the state of each as JSON.
#include "viewer3d/interop/Vantrel3D.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/Vantrel3DModelFocus.h"
#include "viewer3d/models/LasPointCloud.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/PointStyle.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <stdexcept>

using Vantrel::Core::Serialization::JsonText;
using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;

namespace {

constexpr int smallestTileBudgetMiB = 64;
constexpr int largestTileBudgetMiB = 128;
constexpr std::uint64_t bytesPerMiB = 1048576;

// 64-bit counts travel as text so that hosts parsing doubles keep them exact.
QString countText(std::uint64_t count)
{
    return QString::number(count);
}

QJsonObject tilesStateObject(const Vantrel3D::ViewerController& controller)
{
    const Vantrel3D::TilesetStreamState tiles = controller.tilesetState();
    const Vantrel3D::ModelState model = controller.modelState();
    const Vantrel3D::RenderDiagnostics render = controller.renderDiagnostics();
    const QChar newline(u'\n');
    return QJsonObject{
        {QStringLiteral("active"), tiles.active},
        {QStringLiteral("loading"), tiles.loading},
        {QStringLiteral("attached"), model.attached},
        {QStringLiteral("tiles"), countText(tiles.tiles)},
        {QStringLiteral("deferredTiles"), countText(tiles.deferredTiles)},
        {QStringLiteral("selectionLimited"), tiles.selectionLimited},
        {QStringLiteral("cacheBytes"), countText(tiles.cacheBytes)},
        {QStringLiteral("cacheHits"), countText(tiles.cacheHits)},
        {QStringLiteral("drawnVertices"), countText(model.drawnVertices)},
        {QStringLiteral("uploadPending"), model.uploadPending},
        {QStringLiteral("error"), tiles.message + newline + model.errorText + newline + render.renderError + newline
                                      + render.detailImageryError},
    };
}

QJsonObject pointCloudStateObject(const Host& host)
{
    const Vantrel3D::ViewerController& controller = *host.controller;
    const Vantrel3D::RenderDiagnostics render = controller.renderDiagnostics();
    QJsonObject state{
        {QStringLiteral("loaded"), bool(host.pointCloud)},
        {QStringLiteral("error"), render.renderError + QChar(u' ') + controller.modelState().errorText},
    };
    if (const Vantrel3D::LasPointCloud* cloud = host.pointCloud.get()) {
        state.insert(QStringLiteral("total"), countText(cloud->pointCount));
        state.insert(QStringLiteral("sample"), countText(cloud->points.size()));
        state.insert(QStringLiteral("minimumZ"), cloud->minZ);
        state.insert(QStringLiteral("maximumZ"), cloud->maxZ);
        state.insert(QStringLiteral("hasRgb"), cloud->hasRgb);
    }
    return state;
}

// Keeps the compact text in `buffer` (the handle's) and returns it.
const char* keepJson(QByteArray& buffer, const QJsonObject& object)
{
    buffer = JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
    return buffer.constData();
}

} // namespace

extern "C" {

int Vantrel3D_StartTiles(void* viewer, const char* tileset, int budgetMiB)
{
    return guarded([&] {
        if (!tileset || !*tileset || budgetMiB < smallestTileBudgetMiB || budgetMiB > largestTileBudgetMiB)
            throw std::invalid_argument("Specify tileset and budget 64..128 MiB.");
        Vantrel3D::ViewerController& controller = *requireHost(viewer).controller;
        // Automatic tiles are placed at true heights only.
        controller.setHeightScale(1.0f);
        controller.startTileset(QString::fromUtf8(tileset), true, std::uint64_t(budgetMiB) * bytesPerMiB);
        return 1;
    });
}

int Vantrel3D_StopTiles(void* viewer, int removeModel)
{
    return guarded([&] {
        Vantrel3D::ViewerController& controller = *requireHost(viewer).controller;
        if (removeModel != 0)
            controller.setModel(nullptr);
        else
            controller.stopTileset();
        return 1;
    });
}

int Vantrel3D_FocusTiles(void* viewer)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        // Whatever model the viewer shows, e.g. a streamed tileset's content.
        const std::shared_ptr<const Vantrel3D::PlacedModel> model = host.controller->modelSelection().model;
        if (!model || !model->reference || model->vertices.empty())
            return 0;
        return Vantrel3D::Interop::focusPlacedModel(host, model) ? 1 : 0;
    });
}

int Vantrel3D_GetTilesState(void* viewer, const char** json)
{
    if (json)
        *json = nullptr;
    return guarded([&] {
        if (!json)
            throw std::invalid_argument("State output required.");
        Host& host = requireHost(viewer);
        *json = keepJson(host.tilesStateText, tilesStateObject(*host.controller));
        return 1;
    });
}

int Vantrel3D_SetPointCloudStyle(void* viewer, int style)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (!host.pointCloudViewer || (style != 0 && style != 1))
            throw std::invalid_argument("Point style must be RGB (0) or height (1).");
        if (host.pointCloud)
            host.controller->setPointPreview(*host.pointCloud, static_cast<Vantrel3D::PointStyle>(style));
        host.pointStyle = style;
        return 1;
    });
}

int Vantrel3D_GetPointCloudState(void* viewer, const char** json)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (!json)
            throw std::invalid_argument("Output JSON is required.");
        *json = keepJson(host.pointCloudStateText, pointCloudStateObject(host));
        return 1;
    });
}

} // extern "C"
