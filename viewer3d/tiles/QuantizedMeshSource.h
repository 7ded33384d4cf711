#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/QuantizedMesh.h"
#include "viewer3d/tiles/QuantizedMeshGeodeticTile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace Vantrel3D {

// One quantized-mesh terrain layer ("layer.json") with its chain of parent
// layers. The globe library copies this record and reads its fields: keep the
// members, order and types. Copies share `parent` and `dynamic`, so all of
// them see the availability learned from loaded tiles.
class VANTREL_VIEWER3D_EXPORT QuantizedMeshSource {
public:
    // Inclusive rectangle of tile columns and TMS rows of one level.
    struct AvailabilityRange {
        std::int32_t startX = 0;
        std::int32_t startY = 0;
        std::int32_t endX = 0;
        std::int32_t endY = 0;
    };

    // Availability learned from owner tiles' metadata; only grows. The mutex
    // is held around one lookup or one insertion, never during a fetch.
    struct DynamicState {
        std::mutex mutex;
        // Entry i of an owner (z, x, y) lists the ranges of level z + i + 1.
        std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::vector<std::vector<AvailabilityRange>>>
            owners;
        std::uint64_t rangeCount = 0;
    };

    static QuantizedMeshSource open(QUrl url, bool offline, QString cacheRoot, const std::atomic<bool>& cancel,
                                    int timeoutMs);
    static QuantizedMeshSource parse(const QByteArray& manifest, const QUrl& url, const QUrl& finalUrl);

    QUrl tileUrl(QuantizedMeshGeodeticTile tile) const;
    std::optional<bool> ownAvailability(QuantizedMeshGeodeticTile tile) const;
    std::optional<bool> availability(QuantizedMeshGeodeticTile tile) const;
    QuantizedMeshGeodeticTile availabilityAncestor(QuantizedMeshGeodeticTile tile) const;
    void applyMetadata(QuantizedMeshGeodeticTile tile, const QJsonObject& metadata,
                       const std::atomic<bool>& cancel) const;
    void resolveAvailability(QuantizedMeshGeodeticTile tile, bool offline, const QString& cacheRoot,
                             const std::atomic<bool>& cancel, int timeoutMs) const;
    void discover(QuantizedMeshGeodeticTile tile, bool offline, const QString& cacheRoot,
                  const std::atomic<bool>& cancel, int timeoutMs) const;
    QuantizedMesh loadOwn(QuantizedMeshGeodeticTile tile, bool offline, const QString& cacheRoot,
                          const std::atomic<bool>& cancel, int timeoutMs) const;
    QuantizedMesh load(QuantizedMeshGeodeticTile tile, bool offline, QString cacheRoot,
                       const std::atomic<bool>& cancel, int timeoutMs) const;
    int maximumLevel() const;

    QUrl url;
    QUrl finalUrl;
    QString tileTemplate;
    QString version;
    QString attribution;
    std::int32_t minzoom = 0;
    std::int32_t maxzoom = 0;
    QUrl parentUrl;
    std::shared_ptr<const QuantizedMeshSource> parent;
    std::int32_t metadataAvailability = 0;
    std::shared_ptr<DynamicState> dynamic = std::make_shared<DynamicState>();
    bool staticAvailability = false;
    std::vector<std::vector<AvailabilityRange>> available;
};

} // namespace Vantrel3D
