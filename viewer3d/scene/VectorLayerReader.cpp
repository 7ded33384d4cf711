#include "viewer3d/scene/VectorLayerReader.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "viewer3d/scene/Layer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel3D {

namespace {

using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;

// A CRS text is a few kilobytes; anything beyond this is not one.
constexpr qint64 maxCrsBytes = 1024 * 1024;

[[noreturn]] void fail(const char* message, const QString& path)
{
    throw std::runtime_error((QString::fromUtf8(message) + path).toStdString());
}

// Reads a regular file of at most maxCrsBytes. Opened without blocking and
// tested after opening, so that a FIFO or device put in its place cannot stall
// the loading thread.
bool readCrsText(const QString& prjPath, QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(prjPath);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (bytes.size() + got > maxCrsBytes) {
            ok = false;
            break;
        }
        bytes.append(buffer, got);
    }
    ::close(fd);
    return ok;
}

SourceVertex flatVertex(const GisShapePoint& point)
{
    SourceVertex vertex;
    vertex.x = point.x();
    vertex.y = point.y();
    return vertex;
}

void addParts(SourceGeometry& geometry, const QList<QList<GisShapePoint>>& parts)
{
    geometry.parts.reserve(std::size_t(parts.size()));
    for (const auto& part : parts) {
        std::vector<SourceVertex> vertices;
        vertices.reserve(std::size_t(part.size()));
        for (const GisShapePoint& point : part)
            vertices.push_back(flatVertex(point));
        geometry.parts.push_back(std::move(vertices));
    }
}

// The shape's geometry with x and y only.
SourceGeometry shapeGeometry(const GisShape* shape)
{
    SourceGeometry geometry;
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(shape)) {
        geometry.kind = 2;
        addParts(geometry, line->parts());
    } else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape)) {
        geometry.kind = 3;
        addParts(geometry, polygon->parts());
    } else if (const auto* point = dynamic_cast<const GisShapePoint*>(shape)) {
        geometry.kind = 1;
        geometry.parts.push_back({flatVertex(*point)});
    }
    return geometry;
}

void setSourceId(Feature& feature)
{
    feature.osmId.clear();
    feature.osmIdField.clear();
    for (auto it = feature.attributes.cbegin(); it != feature.attributes.cend(); ++it) {
        if (it.key().compare(QLatin1String("osm_id"), Qt::CaseInsensitive) == 0 && !it.value().isNull()) {
            feature.osmId = it.value().toString();
            feature.osmIdField = it.key();
            return;
        }
    }
}

bool sameGeometry(const SourceGeometry& shape, const SourceGeometry& detail)
{
    if (shape.kind != detail.kind || shape.parts.size() != detail.parts.size())
        return false;
    for (std::size_t p = 0; p < shape.parts.size(); ++p) {
        const auto& a = shape.parts[p];
        const auto& b = detail.parts[p];
        if (a.size() != b.size())
            return false;
        for (std::size_t v = 0; v < a.size(); ++v) {
            if (a[v].x != b[v].x || a[v].y != b[v].y)
                return false;
        }
    }
    return true;
}

} // namespace

void readVectorLayer(Layer& layer, const QString& path, int kind, const GdalVectorOpenResult& shapes,
                     std::vector<std::int64_t>& keptIndices, std::vector<VectorDetail>& details)
{
    const QFileInfo source(path);
    layer.name = source.completeBaseName();
    layer.path = source.absoluteFilePath();
    QByteArray crs;
    if (!readCrsText(source.dir().filePath(source.completeBaseName() + QStringLiteral(".prj")), crs))
        fail("Cannot read source CRS: ", path);
    layer.crsWkt = QString::fromUtf8(crs);
    layer.kind = kind;
    layer.buildingLayer = kind == 3 ? 1 : 0;

    std::vector<Feature> provisional;
    provisional.reserve(shapes.shapes.size());
    for (std::size_t i = 0; i < shapes.shapes.size(); ++i) {
        const GisShape* shape = shapes.shapes[i].get();
        Feature feature;
        feature.id = layer.id + QLatin1Char('/') + QString::number(i);
        feature.readIndex = std::int64_t(i);
        if (shape) {
            feature.attributes = shape->attributes();
            feature.geometry = shapeGeometry(shape);
        }
        setSourceId(feature);
        provisional.push_back(std::move(feature));
    }

    layer.features.clear();
    layer.features.reserve(details.size());
    std::size_t match = 0;
    for (std::size_t r = 0; r < details.size(); ++r) {
        VectorDetail& record = details[r];
        Feature feature;
        if (record.empty) {
            feature.attributes = record.attributes;
            feature.status = QStringLiteral("Empty source geometry");
        } else {
            if (match >= provisional.size())
                fail("Source changed or Vantrel omitted a geometry: ", path);
            Feature& candidate = provisional[match];
            if (!sameGeometry(candidate.geometry, record.geometry) || candidate.attributes != record.attributes)
                fail("Source geometry/attributes differ between reads; refusing mismatched FID or Z/M: ", path);
            feature = std::move(candidate);
            ++match;
            keptIndices.push_back(std::int64_t(r));
        }
        feature.readIndex = std::int64_t(r);
        feature.fid = record.fid;
        feature.hasFid = record.hasFid;
        feature.geometry = std::move(record.geometry);
        feature.id = record.hasFid ? layer.id + QStringLiteral("/fid/") + QString::number(record.fid)
                                   : layer.id + QStringLiteral("/read/") + QString::number(r);
        setSourceId(feature);
        layer.features.push_back(std::move(feature));
    }
    if (match != provisional.size())
        fail("Source record count changed while loading: ", path);
    details.clear();
}

} // namespace Vantrel3D
