#pragma once

// One scene layer as the importers return it and the interop keeps it: the
// settings it came from, its drawable payloads, the camera that frames it and
// the texts for the host.

#include "globe/tiles/SurfaceCamera.h"
#include "globe/tiles/Vec3.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

namespace Vantrel3D {

template <class Position>
struct GlobeScenePayload;

namespace GlobeRuntime {

struct VANTREL_GLOBE_EXPORT GlobeSceneLayer {
    using Payload = GlobeScenePayload<Vec3>;

    // Frames the whole globe until a payload gives a focus; the id is a new
    // braced UUID.
    GlobeSceneLayer();

    QJsonObject settings;
    std::shared_ptr<Payload> payload;
    SurfaceCamera focus;
    QString description;
    QString error; // a refused layer carries no geometry
    std::vector<std::shared_ptr<Payload>> pages; // null entries are skipped
    QString id;
};

} // namespace GlobeRuntime
} // namespace Vantrel3D
