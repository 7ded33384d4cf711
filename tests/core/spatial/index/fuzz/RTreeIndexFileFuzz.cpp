// Feeds arbitrary bytes to RTreeSpatialIndex::load as an index file. The
// expected header is taken from the bytes themselves so that most inputs
// reach the node records; the stored shape count (when small) decides how
// many shapes are offered, with repeated ids and a null among them.
#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/RTreeSpatialIndex.h"
#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Spatial::RTree::RTreeIndexHeader;
using Vantrel::Core::Spatial::RTree::RTreeSpatialIndex;

using Vantrel::Core::Spatial::Testing::BoxShape;

// Memory-backed when possible: rewriting a disk file for every input is slow.
const QString& scratchPath()
{
    static const QString path = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                              : QDir::tempPath())
        + QStringLiteral("/vantrel-fuzz-rtree-%1.bin").arg(qint64(::getpid()));
    return path;
}

bool writeScratch(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// Loads the bytes through a scratch file that is removed afterwards.
int loadOnce(const uint8_t* data, size_t size);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeScratch(scratchPath(), data, size))
        return 0;
    const int result = loadOnce(data, size);
    QFile::remove(scratchPath());
    return result;
}

namespace {

int loadOnce(const uint8_t* data, size_t size)
{
    RTreeIndexHeader expected;
    expected.setShapeCount(-1);
    qint32 storedCount = 0;
    if (size >= 24) {
        expected.setVersion(qFromLittleEndian<qint32>(data));
        expected.setFileSize(qFromLittleEndian<qint64>(data + 4));
        expected.setLastWriteTicks(qFromLittleEndian<qint64>(data + 12));
        storedCount = qFromLittleEndian<qint32>(data + 20);
    }
    std::vector<std::unique_ptr<BoxShape>> owned;
    QList<GisShape*> shapes;
    if (storedCount > 0 && storedCount <= 256) {
        for (qint32 i = 0; i < storedCount; ++i) {
            owned.push_back(std::make_unique<BoxShape>(i % 7, GisExtent(0, 0, 1, 1)));
            shapes.append(i == 3 ? nullptr : owned.back().get());
        }
    }

    RTreeSpatialIndex index(4);
    // Odd versions load under an admission function that refuses large requests.
    const bool admitted = (expected.version() & 1) != 0;
    if (admitted)
        index.setBuildAdmission([](quint64 bytes) -> std::shared_ptr<void> {
            if (bytes > (quint64(1) << 22))
                return nullptr;
            return std::make_shared<int>(0);
        });
    bool loaded = false;
    try {
        loaded = index.load(scratchPath(), expected, shapes, {});
    } catch (const std::runtime_error&) {
        if (!admitted)
            std::abort(); // only admission may throw
        return 0;
    }
    if (!loaded)
        return 0;

    const GisExtent everything(-1e308, -1e308, 1e308, 1e308);
    const QList<GisShape*> found = index.search(everything);
    const QList<int> ids = index.searchShapeIds(everything);
    if (found.size() != ids.size())
        std::abort();
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (found.at(i)->id() != ids.at(i))
            std::abort();
    }
    return 0;
}

} // namespace
