#include "viewer3d/tiles/TileLodIndex.h"

#include "viewer3d/tiles/TileVolumeGeometry.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <cmath>

namespace Vantrel3D {

TileLodIndex buildTileLodIndex(const Tileset& tileset, const std::atomic<bool>& cancel)
{
    const std::size_t count = tileset.tiles.size();
    require(count >= 1 && count <= 10000, QStringLiteral("LOD requires 1..10000 tiles"));
    std::vector<int> references(count, 0);
    TileLodIndex index;
    index.nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        require(!cancel.load(), QStringLiteral("Tile LOD indexing cancelled"));
        const TilesetTile& tile = tileset.tiles[i];
        const QString& version = tile.manifestVersion;
        require(version == QStringLiteral("0.0") || version == QStringLiteral("1.0") || version == QStringLiteral("1.1"),
                QStringLiteral("Unknown tile version"));
        for (const double element : tile.world)
            require(std::isfinite(element), QStringLiteral("Invalid tile transform"));
        require(tile.world[3] == 0.0 && tile.world[7] == 0.0 && tile.world[11] == 0.0 && tile.world[15] == 1.0,
                QStringLiteral("Non-affine tile transform"));
        const double scale = transformScale(tile.world);
        require(std::isfinite(scale), QStringLiteral("Transform scale overflow"));

        TileLodNode node;
        if (tile.requestVolume)
            node.requestVolume = prepareRequestVolume(*tile.requestVolume, tile.world, scale);
        const TileWorldBound bound = tileWorldBound(tile.boundingVolume, tile.world, scale);
        node.centre = bound.centre;
        node.radius = bound.radius;
        require(std::isfinite(tile.geometricError) && tile.geometricError >= 0.0, QStringLiteral("Invalid geometric error"));
        // Only 1.1 scales the error with the transform.
        node.error = version == QStringLiteral("1.1") ? tile.geometricError * scale : tile.geometricError;
        require(std::isfinite(node.error), QStringLiteral("Geometric error overflow"));
        require(tile.refine == QStringLiteral("ADD") || tile.refine == QStringLiteral("REPLACE"),
                QStringLiteral("Invalid refinement"));
        node.additive = tile.refine == QStringLiteral("ADD");
        node.children = tile.children;
        for (const std::uint64_t child : tile.children) {
            require(child > i && child < count && tileset.tiles[child].parent == static_cast<std::int32_t>(i)
                        && references[child] == 0,
                    QStringLiteral("Invalid tile hierarchy"));
            references[child] = 1;
        }
        for (const TilesetContent& content : tile.contents) {
            require(content.status != QStringLiteral("Unresolved"),
                    QStringLiteral("Resolve content references before LOD indexing"));
            if (content.externalRoot == -1 && content.status != QStringLiteral("Tileset"))
                node.hasContent = true;
        }
        index.nodes.push_back(std::move(node));
    }
    require(tileset.tiles[0].parent == -1, QStringLiteral("Invalid root"));
    for (std::size_t i = 1; i < count; ++i)
        require(references[i] == 1, QStringLiteral("Disconnected tile"));
    return index;
}

} // namespace Vantrel3D
