#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/spatial/topology/GisTopologyCombineType.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Vantrel::Core::Topology {

// Planar topology engine: predicates, relate matrix, overlays, buffers,
// hulls, checking and repair, with one distance tolerance for every
// comparison. Overlays, buffers and the area predicates are computed by
// GEOS on the shapes as the polygon's inside rule reads them; Touch, Cross,
// equality and repair work on vertices and segments. A small value object;
// each request makes its own. Not for concurrent use of one object (see
// THREADING.md).
class VANTREL_CORE_EXPORT GisTopology {
public:
    using Part = QList<Shapes::GisShapePoint>;
    using BusyCallback = std::function<bool(int current, int total)>;

    // Largest segment count per quarter circle that MakeBuffer honours;
    // larger requests are clamped so that the arc point count stays bounded.
    static constexpr int MaxBufferSegments = 4096;

    GisTopology();
    GisTopology(const GisTopology& other);
    GisTopology(GisTopology&& other) noexcept;
    GisTopology& operator=(const GisTopology& other);
    GisTopology& operator=(GisTopology&& other) noexcept;
    ~GisTopology();

    double Tolerance() const;
    void SetTolerance(double tolerance);
    bool ForceShapeFixing() const;
    void SetForceShapeFixing(bool force);
    void SetBusyCallback(BusyCallback callback);
    void RelatePrepare(const Shapes::GisShape& shape);

    // Relate and predicates.
    QString Relate(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    bool Relate(const Shapes::GisShape& a, const Shapes::GisShape& b, const QString& pattern) const;
    bool Equality(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    bool Disjoint(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    bool Intersect(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    bool Touch(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    bool Cross(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    bool Within(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    bool Contains(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    bool Overlap(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    int FindSameOnList(const QList<const Shapes::GisShape*>& list, const Shapes::GisShape& shape) const;
    bool ArcFind(const Shapes::GisShapePolyline& arc, const QList<const Shapes::GisShapePolyline*>& list,
                 int& index) const;

    // Overlays.
    std::unique_ptr<Shapes::GisShape> Union(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    std::unique_ptr<Shapes::GisShape> Intersection(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    std::unique_ptr<Shapes::GisShape> Difference(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    std::unique_ptr<Shapes::GisShape> SymmetricalDifference(const Shapes::GisShape& a,
                                                            const Shapes::GisShape& b) const;
    std::unique_ptr<Shapes::GisShape> Combine(const Shapes::GisShape& a, const Shapes::GisShape& b,
                                              GisTopologyCombineType type) const;
    std::unique_ptr<Shapes::GisShape> UnionOnList(const QList<const Shapes::GisShape*>& shapes) const;

    // Buffers and hulls.
    std::unique_ptr<Shapes::GisShape> MakeBuffer(const Shapes::GisShape& shape, double distance, int segments) const;
    std::unique_ptr<Shapes::GisShapePolygon> ConvexHull(const Shapes::GisShape& shape) const;
    std::unique_ptr<Shapes::GisShapePolygon> ConvexHull(const Shapes::GisShape& a, const Shapes::GisShape& b) const;

    // Checking, repair, crossings, splitting and arcs.
    bool CheckShape(const Shapes::GisShape& shape) const;
    std::unique_ptr<Shapes::GisShape> FixShapeEx(const Shapes::GisShape& shape, bool keepDegenerate) const;
    std::unique_ptr<Shapes::GisShape> FixShape(const Shapes::GisShape& shape) const;
    std::unique_ptr<Shapes::GisShape> ClearShape(const Shapes::GisShape& shape) const;
    std::unique_ptr<Shapes::GisShape> FindAndDeleteLoops(const Shapes::GisShape& shape) const;
    QList<Shapes::GisShapePoint> GetCrossings(const Shapes::GisShape& a, const Shapes::GisShape& b) const;
    std::vector<std::unique_ptr<Shapes::GisShape>> SplitByArc(const Shapes::GisShape& shape,
                                                              const Shapes::GisShapePolyline& arc) const;
    std::unique_ptr<Shapes::GisShapePolyline> ArcMakeConnected(const Shapes::GisShapePolyline& base,
                                                               const QList<const Shapes::GisShapePolyline*>& arcs) const;
    std::unique_ptr<Shapes::GisShapePolyline> ArcSplitOnCross(const Shapes::GisShapePolyline& line,
                                                              const QList<const Shapes::GisShapePolyline*>& cutters) const;

private:
    using GisShape = Shapes::GisShape;
    using GisShapePoint = Shapes::GisShapePoint;
    using GisShapePolygon = Shapes::GisShapePolygon;
    using GisShapePolyline = Shapes::GisShapePolyline;
    using GisExtent = Shapes::GisExtent;

    // Point and segment tests.
    static bool SamePoint(const GisShapePoint& p, const GisShapePoint& q, double tol);
    static bool CloseTo(double a, double b, double tol);
    static double DistancePointToSegment(const GisShapePoint& p, const GisShapePoint& a, const GisShapePoint& b);
    static bool PointOnSegment(const GisShapePoint& p, const GisShapePoint& a, const GisShapePoint& b, double tol);
    static bool SegmentIntersectionPoint(const GisShapePoint& p1, const GisShapePoint& p2, const GisShapePoint& p3,
                                         const GisShapePoint& p4, double tol, GisShapePoint* out);
    static bool ProperSegmentIntersection(const GisShapePoint& p1, const GisShapePoint& p2, const GisShapePoint& p3,
                                          const GisShapePoint& p4, double tol);
    static double Cross(const GisShapePoint& o, const GisShapePoint& a, const GisShapePoint& b);
    static bool LessPoint(const GisShapePoint& p, const GisShapePoint& q);
    static double RingArea(const Part& points);
    static GisShapePoint CentroidOfExtent(const GisExtent& extent);

    // Shape decompositions.
    static Part VerticesOf(const GisShape& shape);
    static QList<Part> BoundaryPartsOf(const GisShape& shape);
    static bool PointOnBoundary(const GisShape& shape, const GisShapePoint& p, double tol);
    static bool ContainsPoint(const GisShape& shape, const GisShapePoint& p, double tol);
    static bool HasInteriorPointInOther(const GisShape& a, const GisShape& b, double tol);
    // The shapes meet (within tol), and a lies in b or on its boundary; both
    // on the shapes as the inside rule reads them.
    static bool Meet(const GisShape& a, const GisShape& b, double tol);
    static bool InOrOn(const GisShape& a, const GisShape& b, double tol);
    // Whether test holds at the middle of some piece of a's segments, split
    // where they meet b's boundary; SomePieceInInterior asks for a middle
    // inside b and off its boundary.
    static bool SomePieceMiddle(const GisShape& a, const GisShape& b, double tol,
                                const std::function<bool(const GisShapePoint&)>& test);
    static bool SomePieceInInterior(const GisShape& a, const GisShape& b, double tol);
    static bool BoundariesIntersect(const GisShape& a, const GisShape& b, double tol, bool proper);
    static bool SameGeometry(const GisShape& a, const GisShape& b, double tol);
    static bool ExtentsEqual(const GisExtent& e1, const GisExtent& e2, double tol);
    static bool PartHasSelfIntersection(const Part& points, bool closed, double tol);

    // Cleaning and factories.
    static Part CleanPart(const Part& points, bool closed, bool keepDegenerate, double tol);
    static std::unique_ptr<GisShape> EmptyLike(const GisShape& shape);
    static std::unique_ptr<GisShape> CloneShape(const GisShape& shape);
    static bool RelationMatches(const QString& matrix, const QString& pattern);
    // Gives a new shape the source's attributes, then its id.
    static void CopyIdentity(const GisShape& source, GisShape& target);

    // Overlays through GEOS: of two polygons (a polygon with the first
    // operand's id and attributes), and of a line with a line or polygon.
    static std::unique_ptr<GisShape> PolygonOverlay(const GisShapePolygon& a, const GisShapePolygon& b,
                                                    GisTopologyCombineType operation);
    static std::unique_ptr<GisShape> LineOverlay(const GisShape& a, const GisShape& b,
                                                 GisTopologyCombineType operation);
    static std::unique_ptr<GisShapePolygon> PolygonFromExtent(const GisExtent& extent);

    bool reportBusy(int current, int total) const;

    double m_tolerance;
    bool m_forceShapeFixing;
    BusyCallback m_busyCallback;
    const GisShape* m_preparedShape;
};

} // namespace Vantrel::Core::Topology
