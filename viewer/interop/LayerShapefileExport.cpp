#include "viewer/interop/LayerShapefileExport.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vector/shapefile/GisLayerSHP.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace Vantrel::Viewer::Interop {

using Core::Layers::GisLayer;
using Core::Layers::GisLayerVector;
using Formats::Common::Gdal::GisLayerGdalVector;
using Formats::Vector::Shapefile::GisLayerSHP;

namespace {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool sameStamp(const FileStamp& a, const FileStamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size
        && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

bool isSameFile(const QString& a, const QString& b)
{
    const std::optional<FileStamp> first = stampOf(a);
    const std::optional<FileStamp> second = stampOf(b);
    return first && second && first->device == second->device && first->inode == second->inode;
}

// A layer made of copies of the source's shapes and fields. It is made for a
// path that does not exist: made for the target itself, a second save would
// read the earlier file as its source and keep its features.
void saveShapesAsShapefile(const GisLayerVector& source, const QString& path)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("No temporary folder for the shapefile export");
    GisLayerSHP target(scratch.filePath(QFileInfo(path).fileName()));
    // Borrowed for the call: without it the ".prj" would claim WGS 84 for
    // projected shapes.
    if (Core::CoordinateSystems::CoordinateSystem* system = source.coordinateSystem())
        target.setCoordinateSystem(
            std::shared_ptr<Core::CoordinateSystems::CoordinateSystem>(std::shared_ptr<void>(), system));
    for (const auto& definition : source.attributeDefinitions())
        target.addAttributeDefinition(definition);
    for (const Core::Shapes::GisShape* shape : source.items()) {
        if (shape)
            target.addShape(shape->clone());
    }
    target.saveAs(path);
}

} // namespace

bool saveLayerAsShapefile(const GisLayer* layer, const QString& path)
{
    try {
        const auto* vector = dynamic_cast<const GisLayerVector*>(layer);
        const QString target = path.trimmed();
        if (!vector || target.isEmpty())
            return false;
        const std::optional<FileStamp> before = stampOf(target);

        const auto* shapefile = dynamic_cast<const GisLayerSHP*>(vector);
        const auto* gdal = dynamic_cast<const GisLayerGdalVector*>(vector);
        bool ownFile = false;
        if (shapefile) {
            ownFile = isSameFile(shapefile->path(), target);
            shapefile->saveAs(target);
        } else if (gdal) {
            // Its features stay in its file: the shape list holds only the added ones.
            gdal->exportAs(target, QStringLiteral("ESRI Shapefile"), GisLayerSHP::sidecarSuffixes());
        } else {
            saveShapesAsShapefile(*vector, target);
        }

        const std::optional<FileStamp> after = stampOf(target);
        if (!after)
            return false;
        // A shapefile saved unchanged over itself is already what was asked for.
        return !before || !sameStamp(*before, *after) || ownFile;
    } catch (...) {
        return false;
    }
}

} // namespace Vantrel::Viewer::Interop
