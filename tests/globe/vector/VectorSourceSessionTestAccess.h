#pragma once

// Prepares a source session the way an import with geometry leaves it, for
// tests of the session's pages.

#include "globe/vector/VectorSourceSession.h"

#include "GlobeVectorFixtures.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

struct VectorSourceSessionTestAccess {
    // A session on the opened dataset alone; null when GDAL cannot open it.
    static std::shared_ptr<VectorSourceSession> opened(const QString& path)
    {
        return GlobeVectorFixtures::openedSession(path);
    }

    // Also a feature source with its record table over `layerIndex`, whose
    // cancel query reads the session's active flag (calling `onCancelQuery`
    // first when set), and a transformer from EPSG:`epsg` to WGS84.
    static std::shared_ptr<VectorSourceSession> prepared(
        const QString& path, int layerIndex = 0, int epsg = 4326, std::function<void()> onCancelQuery = {})
    {
        return GlobeVectorFixtures::preparedSession(path, layerIndex, epsg, std::move(onCancelQuery));
    }
};

} // namespace Vantrel3D::GlobeRuntime
