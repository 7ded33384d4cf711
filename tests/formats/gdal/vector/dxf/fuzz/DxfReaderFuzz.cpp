// Feeds arbitrary bytes to GisLayerDXF::open as a DXF file. Opening either
// fails with std::runtime_error or gives a layer whose shapes are all drawable:
// not empty, finite coordinates, ids counting from 1 and an "entity" value.
#include "formats/gdal/vector/dxf/GisLayerDXF.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {

using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Formats::Vector::Dxf::GisLayerDXF;

// Memory-backed when possible: rewriting a disk file for every input is slow.
const QString& scratchPath()
{
    static const QString path = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                              : QDir::tempPath())
        + QStringLiteral("/vantrel-fuzz-dxf-%1.dxf").arg(qint64(::getpid()));
    return path;
}

bool writeScratch(const uint8_t* data, size_t size)
{
    QFile file(scratchPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

void checkPoint(const GisShapePoint& point)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        std::abort();
}

template <typename Parts>
void checkParts(const Parts& parts, qsizetype minimumPoints)
{
    if (parts.size() < 1)
        std::abort();
    for (const auto& part : parts) {
        if (part.size() < minimumPoints)
            std::abort();
        for (const GisShapePoint& point : part)
            checkPoint(point);
    }
}

void checkShape(const GisShape& shape, int expectedId)
{
    if (shape.isEmpty() || shape.id() != expectedId || !shape.attributes().contains(QStringLiteral("entity")))
        std::abort();
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        checkPoint(*point);
    else if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        checkParts(line->parts(), 2);
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        checkParts(polygon->parts(), 3);
    else
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeScratch(data, size))
        return 0;
    GisLayerDXF layer(scratchPath());
    try {
        layer.open();
    } catch (const std::runtime_error&) {
        if (layer.isOpen() || layer.count() != 0)
            std::abort();
        QFile::remove(scratchPath());
        return 0;
    }
    QFile::remove(scratchPath());
    if (!layer.isOpen() || layer.count() < 1)
        std::abort();
    int id = 0;
    for (const GisShape* shape : layer.items())
        checkShape(*shape, ++id);
    return 0;
}
