#include "viewer/draw/LabelCollisionIndex.h"

#include "viewer/draw/LabelRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Vantrel::Viewer::Labeling {

LabelCollisionIndex::LabelCollisionIndex() = default;
LabelCollisionIndex::~LabelCollisionIndex() = default;

LabelCollisionIndex::LabelCollisionIndex(LabelCollisionIndex&& other) noexcept
    : m_root(std::move(other.m_root))
    , m_count(std::exchange(other.m_count, 0))
{
}

LabelCollisionIndex& LabelCollisionIndex::operator=(LabelCollisionIndex&& other) noexcept
{
    if (this != &other) {
        m_root = std::move(other.m_root);
        m_count = std::exchange(other.m_count, 0);
    }
    return *this;
}

void LabelCollisionIndex::insert(const QRectF& rect, int id)
{
    if (!LabelRules::isUsableRect(rect))
        return;
    if (!m_root)
        m_root = std::make_unique<Node>();
    insert(*m_root, Entry{LabelRules::normalizedRect(rect), id}, 0);
    ++m_count;
}

QList<int> LabelCollisionIndex::search(const QRectF& rect) const
{
    QList<int> ids;
    if (m_root && LabelRules::isUsableRect(rect))
        searchNode(*m_root, LabelRules::normalizedRect(rect), ids);
    return ids;
}

bool LabelCollisionIndex::intersects(const QRectF& rect) const
{
    return m_root && LabelRules::isUsableRect(rect) && anyInNode(*m_root, LabelRules::normalizedRect(rect));
}

void LabelCollisionIndex::clear()
{
    m_root.reset();
    m_count = 0;
}

LabelCollisionIndex::Node& LabelCollisionIndex::chooseBestChild(Node& node, const QRectF& rect)
{
    double bestEnlargement = std::numeric_limits<double>::max();
    double bestArea = std::numeric_limits<double>::max();
    Node* best = nullptr;
    for (const auto& child : node.children) {
        if (!child)
            continue;
        const double grow = enlargement(child->bounds, rect);
        const double size = area(child->bounds);
        // Strict comparisons: on a full tie the earlier child stays. NaN or
        // infinite enlargements of overflowing boxes never qualify.
        if (grow < bestEnlargement || (grow == bestEnlargement && size < bestArea)) {
            best = child.get();
            bestEnlargement = grow;
            bestArea = size;
        }
    }
    if (!best) {
        node.children.push_back(std::make_unique<Node>());
        best = node.children.back().get();
    }
    return *best;
}

void LabelCollisionIndex::insert(Node& node, const Entry& entry, int depth)
{
    if (node.children.empty()) {
        node.entries.append(entry);
        // Folding the entries again would give this same union, so a leaf
        // needs no full updateBounds (which would make deep leaves quadratic).
        node.bounds = unitedBounds(node.bounds, entry.rect);
        if (node.entries.size() > MaxEntriesPerNode && depth < MaxDepth)
            splitLeaf(node);
        return;
    }
    insert(chooseBestChild(node, entry.rect), entry, depth + 1);
    updateBounds(node);
}

void LabelCollisionIndex::splitLeaf(Node& node)
{
    QList<Entry> entries = std::move(node.entries);
    node.entries = QList<Entry>();
    node.children.clear();

    const QRectF bounds = nodeBounds(node);
    const bool alongX = bounds.width() >= bounds.height();
    std::stable_sort(entries.begin(), entries.end(), [alongX](const Entry& a, const Entry& b) {
        const QPointF ca = entryBounds(a).center();
        const QPointF cb = entryBounds(b).center();
        return alongX ? ca.x() < cb.x() : ca.y() < cb.y();
    });

    const qsizetype half = entries.size() / 2;
    auto first = std::make_unique<Node>();
    auto second = std::make_unique<Node>();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        Node& target = i < half ? *first : *second;
        target.entries.append(entries.at(i));
        target.bounds = unitedBounds(target.bounds, entries.at(i).rect);
    }
    node.children.push_back(std::move(first));
    node.children.push_back(std::move(second));
    updateBounds(node);
}

namespace {

// QRectF::intersects for rectangles known to be normalized with positive
// size (stored entries, node bounds, checked queries), inlined for the hot
// loops: overlap of positive area, touching edges do not count.
inline bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

} // namespace

void LabelCollisionIndex::searchNode(const Node& node, const QRectF& rect, QList<int>& ids) const
{
    // Entries and node bounds are stored normalized, so no normalizing here.
    if (!node.bounds.isValid() || !overlaps(node.bounds, rect))
        return;
    if (node.children.empty()) {
        for (const Entry& entry : node.entries) {
            if (overlaps(entry.rect, rect))
                ids.append(entry.id);
        }
        return;
    }
    for (const auto& child : node.children) {
        if (child)
            searchNode(*child, rect, ids);
    }
}

bool LabelCollisionIndex::anyInNode(const Node& node, const QRectF& rect) const
{
    if (!node.bounds.isValid() || !overlaps(node.bounds, rect))
        return false;
    if (node.children.empty()) {
        return std::any_of(node.entries.cbegin(), node.entries.cend(),
            [&rect](const Entry& entry) { return overlaps(entry.rect, rect); });
    }
    return std::any_of(node.children.cbegin(), node.children.cend(),
        [this, &rect](const auto& child) { return child && anyInNode(*child, rect); });
}

double LabelCollisionIndex::area(const QRectF& rect)
{
    return LabelRules::area(rect);
}

double LabelCollisionIndex::enlargement(const QRectF& nodeBounds, const QRectF& rect)
{
    return area(unitedBounds(nodeBounds, rect)) - area(nodeBounds);
}

QRectF LabelCollisionIndex::unitedBounds(const QRectF& a, const QRectF& b)
{
    QRectF united = LabelRules::unitedBounds(a, b);
    if (!united.isValid())
        return united;
    // QRectF keeps x and width: where the union spans huge magnitudes,
    // x + width can round below the right edge of a member, and a node
    // would no longer contain its entries. Widen by a few ulps (or to
    // infinity) so that bounds always cover what lies below them.
    const QRectF na = LabelRules::normalizedRect(a);
    const QRectF nb = LabelRules::normalizedRect(b);
    const double right = std::max(na.isValid() ? na.right() : united.right(),
        nb.isValid() ? nb.right() : united.right());
    const double bottom = std::max(na.isValid() ? na.bottom() : united.bottom(),
        nb.isValid() ? nb.bottom() : united.bottom());
    united.setWidth(coveringExtent(united.left(), united.width(), right));
    united.setHeight(coveringExtent(united.top(), united.height(), bottom));
    return united;
}

double LabelCollisionIndex::coveringExtent(double origin, double extent, double edge)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (int step = 0; step < 8 && origin + extent < edge; ++step)
        extent = std::nextafter(extent, infinity);
    return origin + extent < edge ? infinity : extent;
}

void LabelCollisionIndex::updateBounds(Node& node)
{
    QRectF bounds;
    for (const Entry& entry : node.entries)
        bounds = unitedBounds(bounds, entry.rect);
    for (const auto& child : node.children) {
        if (child)
            bounds = unitedBounds(bounds, child->bounds);
    }
    node.bounds = bounds;
}

QRectF LabelCollisionIndex::entryBounds(const Entry& entry)
{
    return LabelRules::normalizedRect(entry.rect);
}

QRectF LabelCollisionIndex::nodeBounds(const Node& node)
{
    return LabelRules::normalizedRect(node.bounds);
}

} // namespace Vantrel::Viewer::Labeling
