#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class GDALDataset;
class OGRLayer;

namespace Vantrel::Viewer::FeatureSources {

// Counts the boxes a GeoPackage table's registered R-tree keeps of its
// features, walking SQLite's R-tree nodes on the reading dataset's own
// connection without reading a feature. SQLite stores each box rounded
// outwards, so a box inside a window means that the feature's envelope is
// inside it too: OGR's spatial filter delivers every such feature. The
// inner nodes and the sizes of the leaves read are kept for later counts, as
// the rest of an open source is, so that a leaf inside a window costs no
// read the next time. May be used from several threads, each with its own
// dataset of the same file.
class GeoPackageRTreeBoxes {
public:
    // Null unless `layer` is a table of `dataset` whose geometry column has
    // a two-dimensional R-tree registered as the GeoPackage extension.
    static std::shared_ptr<GeoPackageRTreeBoxes> open(GDALDataset* dataset, OGRLayer* layer);
    // The boxes that R-tree holds: one for each feature whose geometry is
    // neither NULL nor empty, as the GeoPackage's triggers keep it. Nothing
    // where `layer` has none (see open) or it cannot be counted.
    static std::optional<qint64> boxCount(GDALDataset* dataset, OGRLayer* layer);

    // The boxes inside `window` (edges included) whose ids are record ids
    // (0 to 2147483647), counted up to `limit` + 1, read through `dataset`
    // (of the same file); -1 when the window is empty or the R-tree cannot
    // be read as a well-formed tree.
    qint64 countInside(GDALDataset* dataset, const Core::Shapes::GisExtent& window, qint64 limit);

private:
    struct Cell {
        qint64 id = 0;
        std::array<double, 4> box{}; // xMin, xMax, yMin, yMax, as SQLite orders them
    };
    class NodeReader;

    // The name of the R-tree open and boxCount read; empty where there is none.
    static QByteArray registeredRTreeOf(GDALDataset* dataset, OGRLayer* layer);

    GeoPackageRTreeBoxes(QByteArray nodeTable, int depth, int nodeBytes)
        : m_nodeTable(std::move(nodeTable))
        , m_depth(depth)
        , m_nodeBytes(nodeBytes)
    {
    }

    // The cells of inner node `node`, read once while room is left to keep them.
    bool innerCells(NodeReader& reader, qint64 node, std::vector<Cell>& cells);
    // The record-id boxes of leaf `node`, read once while room is left to keep the count.
    qint64 leafCount(NodeReader& reader, qint64 node);

    const QByteArray m_nodeTable;
    const int m_depth;
    const int m_nodeBytes;
    std::mutex m_mutex; // over the kept nodes, and one count at a time
    std::unordered_map<qint64, std::vector<Cell>> m_inner;
    std::unordered_map<qint64, qint64> m_leafCounts;
};

} // namespace Vantrel::Viewer::FeatureSources
