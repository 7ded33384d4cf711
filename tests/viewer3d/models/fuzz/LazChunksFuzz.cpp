// File bytes through the header facts, the LAZ chunk table and a few points.
#include "viewer3d/models/LazChunks.h"

#include "support/LasTestWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("points.laz"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const VantrelTest::LasFileFacts facts = VantrelTest::readLasFileFacts(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const std::atomic<bool> cancel{false};
    try {
        Vantrel3D::LazChunks chunks(file, facts.pointDataOffset, facts.pointCount, facts.format,
                                    facts.recordLength, facts.laszipRecord, cancel);
        // Every point of small files, so that each item decoder of the
        // format runs; a bounded prefix and the last point of larger ones.
        const std::uint64_t prefix = std::min<std::uint64_t>(facts.pointCount, 512);
        for (std::uint64_t index = 0; index < prefix; ++index)
            (void)chunks.point(index);
        if (facts.pointCount > prefix)
            (void)chunks.point(facts.pointCount - 1);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
