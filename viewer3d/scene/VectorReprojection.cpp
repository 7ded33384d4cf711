#include "viewer3d/scene/VectorReprojection.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace {

namespace CS = Vantrel::Core::CoordinateSystems;
using Vantrel::Core::Shapes::GisShapePoint;

[[noreturn]] void failWith(const QString& path, const char* suffix)
{
    throw std::runtime_error((path + QLatin1String(suffix)).toStdString());
}

template <typename Parts, typename Visit>
void visitPoints(Parts& parts, Visit&& visit)
{
    for (auto& part : parts) {
        for (GisShapePoint& point : part)
            visit(point);
    }
}

// Every point of every line and polygon, through one transformation run.
void transformShapes(GdalVectorOpenResult& dataset, const CS::CoordinateTransformer& transformer,
                     const QString& path)
{
    std::vector<double> x;
    std::vector<double> y;
    const auto gather = [&x, &y](const GisShapePoint& point) {
        x.push_back(point.x());
        y.push_back(point.y());
    };
    const auto eachPoint = [&dataset](auto&& visit) {
        for (auto& shape : dataset.shapes) {
            if (auto* polyline = dynamic_cast<Vantrel::Core::Shapes::GisShapePolyline*>(shape.get()))
                visitPoints(polyline->parts(), visit);
            else if (auto* polygon = dynamic_cast<Vantrel::Core::Shapes::GisShapePolygon*>(shape.get()))
                visitPoints(polygon->parts(), visit);
        }
    };
    eachPoint(gather);
    std::size_t done = transformer.transformRun(x.size(), x.data(), y.data());
    for (std::size_t i = 0; i < done; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            done = i;
            break;
        }
    }
    // As point by point, the points before a failing one are moved.
    std::size_t next = 0;
    eachPoint([&](GisShapePoint& point) {
        if (next < done)
            point = GisShapePoint(x[next], y[next]);
        ++next;
    });
    if (done < x.size())
        failWith(path, ": coordinate transformation failed.");
}

} // namespace

void reprojectToWgs84(const QString& path, GdalVectorOpenResult& dataset)
{
    const QFileInfo info(path);
    QFile prj(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".prj"));
    if (!prj.open(QIODevice::ReadOnly))
        failWith(path, ": missing .prj file.");
    const auto source = CS::CoordinateSystemFactory::fromUserInput(QString::fromUtf8(prj.readAll()));
    const auto target = CS::CoordinateSystemFactory::fromEpsg(4326);
    if (!source || !target)
        failWith(path, ": unrecognized coordinate system.");
    if (CS::CoordinateSystemFactory::areEquivalent(*source, *target))
        return;

    const CS::CoordinateTransformer transformer(*source, *target);
    transformShapes(dataset, transformer, path);
}

} // namespace Vantrel3D
