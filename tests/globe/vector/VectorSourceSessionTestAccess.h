#pragma once

// Prepares a source session the way an import with geometry leaves it, for
// tests of the session's pages.

#include "globe/vector/VectorSourceSession.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QString>

#include <gdal.h>

#include <functional>
#include <memory>
#include <mutex>

namespace Vantrel3D::GlobeRuntime {

struct VectorSourceSessionTestAccess {
    // A session on the opened dataset alone; null when GDAL cannot open it.
    static std::shared_ptr<VectorSourceSession> opened(const QString& path)
    {
        GDALAllRegister();
        void* handle = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        if (handle == nullptr) {
            return {};
        }
        return std::make_shared<VectorSourceSession>(handle);
    }

    // Also a feature source with its record table over `layerIndex`, whose
    // cancel query reads the session's active flag (calling `onCancelQuery`
    // first when set), and a transformer from EPSG:`epsg` to WGS84.
    static std::shared_ptr<VectorSourceSession> prepared(
        const QString& path, int layerIndex = 0, int epsg = 4326, std::function<void()> onCancelQuery = {})
    {
        auto session = opened(path);
        if (!session) {
            return {};
        }
        VectorSourceSession::State& state = *session->state;
        std::lock_guard<std::mutex> lock(state.mutex);
        VectorSourceSession::State* raw = &state;
        state.path = path;
        state.indexKind = QStringLiteral("rtree");
        state.layerIndex = layerIndex;
        state.featureSource = std::make_unique<Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource>(path,
            Vantrel::Core::Spatial::SpatialIndexType::RTree, true, nullptr, nullptr,
            [raw, hook = std::move(onCancelQuery)] {
                if (hook) {
                    hook();
                }
                return raw->activeCancel != nullptr && raw->activeCancel->load();
            },
            layerIndex);
        if (!state.featureSource->open()) {
            return {};
        }
        using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
        const auto source = CoordinateSystemFactory::fromEpsg(epsg);
        const auto wgs84 = CoordinateSystemFactory::fromEpsg(4326);
        state.transformer
            = std::make_unique<Vantrel::Core::CoordinateSystems::CoordinateTransformer>(*source, *wgs84);
        state.openGeneration.fetch_add(1);
        return session;
    }
};

} // namespace Vantrel3D::GlobeRuntime
