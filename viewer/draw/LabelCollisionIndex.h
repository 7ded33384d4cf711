#pragma once

#include "vantrel.viewer_export.h"

#include <QList>
#include <QRectF>

#include <memory>
#include <vector>

namespace Vantrel::Viewer::Labeling {

// A small R-tree-like index of rectangles with int ids that answers which
// stored rectangles overlap a query. It only grows (no removal but clear).
// Overlap is QRectF::intersects: touching edges do not overlap. Leaves split
// on their 17th entry in two halves along the longer axis, and never deeper
// than 16 levels. No locking: one thread at a time.
class VANTREL_VIEWER_EXPORT LabelCollisionIndex {
public:
    LabelCollisionIndex();
    ~LabelCollisionIndex();
    LabelCollisionIndex(LabelCollisionIndex&& other) noexcept;
    LabelCollisionIndex& operator=(LabelCollisionIndex&& other) noexcept;
    LabelCollisionIndex(const LabelCollisionIndex&) = delete;
    LabelCollisionIndex& operator=(const LabelCollisionIndex&) = delete;

    // Ignores rectangles without positive size or with non-finite edges.
    void insert(const QRectF& rect, int id);
    // Ids of the stored rectangles overlapping rect, depth-first in tree order.
    QList<int> search(const QRectF& rect) const;
    bool intersects(const QRectF& rect) const;
    void clear();
    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

private:
    friend struct LabelCollisionIndexTestAccess;

    struct Entry {
        QRectF rect;
        int id = 0;
    };

    struct Node {
        QRectF bounds;
        QList<Entry> entries;
        std::vector<std::unique_ptr<Node>> children;
    };

    static constexpr int MaxEntriesPerNode = 16;
    static constexpr int MaxDepth = 16;

    Node& chooseBestChild(Node& node, const QRectF& rect);
    void insert(Node& node, const Entry& entry, int depth);
    void splitLeaf(Node& node);
    void searchNode(const Node& node, const QRectF& rect, QList<int>& ids) const;
    bool anyInNode(const Node& node, const QRectF& rect) const;

    static double area(const QRectF& rect);
    static double enlargement(const QRectF& nodeBounds, const QRectF& rect);
    static QRectF unitedBounds(const QRectF& a, const QRectF& b);
    static double coveringExtent(double origin, double extent, double edge);
    static void updateBounds(Node& node);
    static QRectF entryBounds(const Entry& entry);
    static QRectF nodeBounds(const Node& node);

    std::unique_ptr<Node> m_root;
    int m_count = 0;
};

} // namespace Vantrel::Viewer::Labeling
