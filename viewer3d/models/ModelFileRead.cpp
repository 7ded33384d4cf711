#include "viewer3d/models/ModelFileRead.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <QFile>

#include <stdexcept>

namespace Vantrel3D {

namespace {
std::function<void(const QString&)>& readHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}
} // namespace

void setModelFileReadHookForTesting(std::function<void(const QString&)> hook)
{
    readHook() = std::move(hook);
}

QByteArray readModelFile(std::vector<SourceStamp>& stamps, const QString& path, std::uint64_t maxBytes)
{
    stamps.push_back(sourceStamp(path));
    // Only a regular file: a buffer or image URI naming a FIFO would block.
    QFile file;
    if (!Vantrel::Core::Serialization::PlainFileSource::open(file, path))
        throw std::runtime_error("Cannot open model or buffer file.");
    const qint64 size = file.size();
    if (size <= 0 || static_cast<std::uint64_t>(size) > maxBytes)
        throw std::runtime_error("Model input exceeds the file/buffer size limit.");
    if (readHook())
        readHook()(path);

    // One byte more than the size: a file that grew since the check is
    // noticed without reading it to its new end.
    QByteArray bytes;
    bytes.resize(size + 1);
    qint64 total = 0;
    while (total < size + 1) {
        const qint64 n = file.read(bytes.data() + total, size + 1 - total);
        if (n <= 0)
            break;
        total += n;
    }
    if (total != size)
        throw std::runtime_error("Incomplete model file read.");
    bytes.resize(size);
    return bytes;
}

} // namespace Vantrel3D
