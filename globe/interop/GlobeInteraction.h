#pragma once

// What a globe host does with the user's picks: the interaction modes, the
// documents of ground and feature picks, and the window callbacks that turn
// clicks and Escape into events. GUI thread only.

#include "globe/renderer/RuntimeRenderer.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {
class RuntimeWindow;
}

namespace Vantrel3D::GlobeRuntime::Interop {

struct GlobeHost;

// Names of the ground pick statuses, by status number ("invalid" outside).
VANTREL_GLOBE_EXPORT QString groundPickStatusName(int status);

// The layer of the first feature record of the picked mesh with the picked
// identifier; empty without a mesh or such a record.
VANTREL_GLOBE_EXPORT QString pickLayerId(const RuntimeRenderer::Pick& pick);

VANTREL_GLOBE_EXPORT QJsonObject pickJson(const RuntimeRenderer::Pick& pick);
VANTREL_GLOBE_EXPORT QJsonObject groundPickJson(const RuntimeWindow& window, const RuntimeRenderer::GroundPick& pick);

// Mode 0 navigation, 1 ground picking with a cross cursor, 2 feature
// picking; std::invalid_argument "Invalid interaction mode." outside 0..2.
VANTREL_GLOBE_EXPORT void applyInteractionMode(GlobeHost& host, std::int32_t mode);

// Points the window's pick, Escape and close callbacks at the host's events.
VANTREL_GLOBE_EXPORT void installInteractionCallbacks(GlobeHost& host);

} // namespace Vantrel3D::GlobeRuntime::Interop
