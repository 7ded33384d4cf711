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

namespace Vantrel3D {

namespace {

namespace CS = Vantrel::Core::CoordinateSystems;
using Vantrel::Core::Shapes::GisShapePoint;

[[noreturn]] void failWith(const QString& path, const char* suffix)
{
    throw std::runtime_error((path + QLatin1String(suffix)).toStdString());
}

template <typename Parts>
void transformParts(Parts& parts, const CS::CoordinateTransformer& transformer, const QString& path)
{
    for (auto& part : parts) {
        for (GisShapePoint& point : part) {
            GisShapePoint moved;
            try {
                moved = transformer.transform(point);
            } catch (const std::runtime_error&) {
                failWith(path, ": coordinate transformation failed.");
            }
            if (!std::isfinite(moved.x()) || !std::isfinite(moved.y()))
                failWith(path, ": coordinate transformation failed.");
            point = moved;
        }
    }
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
    for (auto& shape : dataset.shapes) {
        if (auto* polyline = dynamic_cast<Vantrel::Core::Shapes::GisShapePolyline*>(shape.get()))
            transformParts(polyline->parts(), transformer, path);
        else if (auto* polygon = dynamic_cast<Vantrel::Core::Shapes::GisShapePolygon*>(shape.get()))
            transformParts(polygon->parts(), transformer, path);
    }
}

} // namespace Vantrel3D
