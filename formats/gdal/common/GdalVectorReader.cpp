#include "formats/gdal/common/GdalVectorReader.h"

#include "formats/gdal/common/GdalVectorShapeReader.h"

#include <algorithm>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// The file's own feature count can be edited to anything; beyond this the
// list grows as features are actually read.
constexpr qint64 MaximumReservedShapes = 1'000'000;

} // namespace

GdalVectorOpenResult readVectorDataset(const QString& path, const std::function<void(int)>& progress)
{
    GdalVectorShapeReader reader(path, progress);
    std::vector<std::unique_ptr<Core::Shapes::GisShape>> shapes;
    if (reader.facts().featureCount >= 1)
        shapes.reserve(static_cast<std::size_t>(std::min(reader.facts().featureCount, MaximumReservedShapes)));
    while (std::unique_ptr<Core::Shapes::GisShape> shape = reader.next())
        shapes.push_back(std::move(shape));

    GdalVectorOpenResult result = reader.takeFacts();
    result.shapes = std::move(shapes);
    return result;
}

} // namespace Vantrel::Formats::Common::Gdal
