// Feeds arbitrary bytes to the pass over a Shapefile's record headers. An
// input is the three files of one shapefile: two little-endian 16-bit
// lengths, the .shx and .dbf bytes of those lengths, then the .shp (shorter
// inputs leave the later files short). Whatever the files hold, the pass
// must end, read only what they hold, and hand on only finite boxes.
#include "viewer/data/ShapefileRecordBoxes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ogr_core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Viewer::FeatureSources::ShapefileRecordBoxes;

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void writeFile(const QString& path, const std::uint8_t* data, std::size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    const auto length = [&] {
        const std::size_t n = at + 2 <= size ? std::size_t(data[at]) | (std::size_t(data[at + 1]) << 8) : 0;
        at = std::min(at + 2, size);
        return n;
    };
    const std::size_t shxBytes = length();
    const std::size_t dbfBytes = length();
    const QDir dir(folder().path());
    const std::size_t shx = std::min(shxBytes, size - at);
    writeFile(dir.filePath(QStringLiteral("f.shx")), data + at, shx);
    at += shx;
    const std::size_t dbf = std::min(dbfBytes, size - at);
    writeFile(dir.filePath(QStringLiteral("f.dbf")), data + at, dbf);
    at += dbf;
    writeFile(dir.filePath(QStringLiteral("f.shp")), data + at, size - at);

    qint64 expected = 0;
    ShapefileRecordBoxes::read(dir.filePath(QStringLiteral("f.shp")),
                               [&](qint64 fid, int ogrType, const GisExtent& box, bool) {
                                   // Records come in file order, each box finite and ordered.
                                   if (fid != expected++)
                                       std::abort();
                                   if (ogrType != wkbUnknown
                                       && (!std::isfinite(box.xMin()) || !std::isfinite(box.yMax())
                                           || box.xMin() > box.xMax() || box.yMin() > box.yMax()))
                                       std::abort();
                                   return true;
                               });
    return 0;
}
