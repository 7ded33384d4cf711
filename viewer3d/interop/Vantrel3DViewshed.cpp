// The viewshed functions of a viewer handle: settings, observer pick,
// calculation, overlay visibility and the JSON snapshot.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/ViewshedInteropState.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <cmath>
#include <memory>
#include <stdexcept>

using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;
using Vantrel3D::Interop::ViewshedInteropState;

namespace {

ViewshedInteropState& viewshedState(Host& host)
{
    if (!host.viewshed) {
        host.viewshed = std::make_unique<ViewshedInteropState>(
            *host.controller, dynamic_cast<Vantrel3D::VulkanViewport*>(host.viewerWindow.get()));
    }
    return *host.viewshed;
}

ViewshedInteropState& existingViewshed(Host& host)
{
    if (!host.viewshed)
        throw std::logic_error("Configure viewshed first.");
    return *host.viewshed;
}

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

void calculate(ViewshedInteropState& state)
{
    if (!state.scene || !state.hasObserver)
        throw std::logic_error("Select an observer first.");
    Vantrel3D::Viewshed& job = state.job;
    if (job.cells.empty() || job.nextCell == job.cells.size()) {
        const Vantrel3D::Vec3d eye{state.observer.x, state.observer.y, state.observer.z + state.observerHeight};
        job = Vantrel3D::planViewshed(eye, state.radius, state.gridSize, state.targetHeight, state.sampleSpacing);
    }
    state.clearOverlay();
    state.capture = false;
    state.controller.setTerrainQueryEnabled(false);
    state.message = QStringLiteral(u"Calculating — partial result");
    state.calculationTimer.start();
}

} // namespace

extern "C" {

int Vantrel3D_ConfigureViewshed(void* viewer, double observerHeight, double targetHeight, double radius,
                                double sampleSpacing, int gridSize)
{
    return guarded([&] {
        ViewshedInteropState& state = viewshedState(requireHost(viewer));
        if (!within(observerHeight, 0.1, 100.0) || !within(targetHeight, 0.0, 100.0) || !within(radius, 10.0, 2000.0)
            || !within(sampleSpacing, 1.0, 50.0) || (gridSize != 17 && gridSize != 33 && gridSize != 65))
            throw std::invalid_argument("Invalid viewshed settings.");
        state.syncScene();
        const auto grid = static_cast<std::uint32_t>(gridSize);
        if (observerHeight == state.observerHeight && targetHeight == state.targetHeight && radius == state.radius
            && sampleSpacing == state.sampleSpacing && grid == state.gridSize)
            return 1;
        state.observerHeight = observerHeight;
        state.targetHeight = targetHeight;
        state.radius = radius;
        state.sampleSpacing = sampleSpacing;
        state.gridSize = grid;
        state.resetResults();
        state.placeObserverMarker();
        return 1;
    });
}

int Vantrel3D_SetViewshedCapture(void* viewer, int capture)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        ViewshedInteropState& state = viewshedState(host);
        state.syncScene();
        // The three click tools exclude each other.
        host.stopMeasurementCapture();
        host.stopProfileCapture();
        state.capture = capture != 0;
        host.controller->setTerrainQueryEnabled(state.capture && state.scene);
        return 1;
    });
}

int Vantrel3D_SetViewshedOverlay(void* viewer, int visible)
{
    return guarded([&] {
        existingViewshed(requireHost(viewer)).setOverlayVisible(visible != 0);
        return 1;
    });
}

int Vantrel3D_ViewshedAction(void* viewer, int action)
{
    return guarded([&] {
        ViewshedInteropState& state = existingViewshed(requireHost(viewer));
        state.syncScene();
        switch (action) {
        case 0:
            calculate(state);
            break;
        case 1:
            state.calculationTimer.stop();
            state.message = QStringLiteral(u"Paused — partial result.");
            state.startOverlay();
            break;
        case 2:
            state.hasObserver = false;
            state.resetResults();
            state.controller.clearMeasurementLine();
            break;
        default:
            throw std::invalid_argument("Invalid viewshed action.");
        }
        return 1;
    });
}

int Vantrel3D_GetViewshed(void* viewer, const char** json)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (!json || !host.viewshed)
            throw std::invalid_argument("Configure viewshed and provide a snapshot output.");
        *json = host.viewshed->snapshotJson();
        return 1;
    });
}

} // extern "C"
