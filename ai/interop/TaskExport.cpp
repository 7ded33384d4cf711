#include "ai/interop/TaskExport.h"

#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/interop/TaskRegistry.h"
#include "ai/interop/TaskRequest.h"

#include <gdal_utils.h>

#include <QDir>
#include <QFileInfo>
#include <QLatin1StringView>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::AI {

namespace {

constexpr qint64 kExportChunkBytes = 1048576;

// A test hook behind its own lock: exports may run on several threads at once.
template <typename Signature>
struct ExportHook
{
    std::mutex mutex;
    std::function<Signature> hook;

    std::function<Signature> get()
    {
        const std::lock_guard lock(mutex);
        return hook;
    }
    void set(std::function<Signature> replacement)
    {
        const std::lock_guard lock(mutex);
        hook = std::move(replacement);
    }
};

ExportHook<void(const QString&)>& commitHook()
{
    static auto* const instance = new ExportHook<void(const QString&)>;
    return *instance;
}

ExportHook<bool(const QString&)>& syncHook()
{
    static auto* const instance = new ExportHook<bool(const QString&)>;
    return *instance;
}

void runCommitHook(const QString& destination)
{
    if (const auto hook = commitHook().get())
        hook(destination);
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// True when anything, a dangling symbolic link included, is at the path.
bool pathTaken(const QString& path)
{
    struct stat status;
    return ::lstat(nativePath(path).constData(), &status) == 0;
}

enum class MoveResult { Moved, TargetExists, Failed };

// Renames without ever replacing the target: RENAME_NOREPLACE where the file system has it,
// else link() (which refuses an existing name) and unlink().
MoveResult moveWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = nativePath(from);
    const QByteArray target = nativePath(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return MoveResult::Moved;
    if (errno == EEXIST)
        return MoveResult::TargetExists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return MoveResult::Failed;
    if (::link(source.constData(), target.constData()) != 0)
        return errno == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
    ::unlink(source.constData());
    return MoveResult::Moved;
}

struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Removes the temporary copy unless it was published.
struct TemporaryCopy
{
    QByteArray path;
    bool kept = false;
    ~TemporaryCopy()
    {
        if (!kept && !path.isEmpty())
            ::unlink(path.constData());
    }
};

// Flushes `fd` to the disk with `sync` (fdatasync for the copy's data, fsync for a folder's
// entries). EINVAL means the file system keeps no separate durable state for it.
bool syncToDisk(int fd, const QString& path, int (*sync)(int))
{
    int result = 0;
    do {
        result = sync(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EINVAL)
        return false;
    const auto hook = syncHook().get();
    return !hook || hook(path);
}

// The folder's entry for a file just renamed into it; without this the name may not survive a
// power loss even though the data does.
bool syncFolder(const QString& folder)
{
    FileDescriptor directory;
    directory.fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return directory.fd >= 0 && syncToDisk(directory.fd, folder, ::fsync);
}

void exportGeoTiff(const QString& source, const QString& destination)
{
    const QFileInfo target(destination);
    // Beside the destination, so the publishing rename stays on one file system. Written
    // unbuffered with every count checked: a short write (a full disk, a file-size limit)
    // must fail the export, never publish a truncated file.
    TemporaryCopy copy;
    copy.path = nativePath(target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.export").arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128))));
    FileDescriptor input;
    input.fd = ::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC);
    FileDescriptor output;
    if (input.fd >= 0)
        output.fd = ::open(copy.path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (input.fd < 0 || output.fd < 0) {
        if (output.fd < 0)
            copy.path.clear(); // nothing of ours to remove
        throw std::runtime_error("Cannot open GeoTIFF export.");
    }
    struct stat status;
    if (::fstat(input.fd, &status) != 0)
        throw std::runtime_error("GeoTIFF export failed.");
    const auto expected = static_cast<qint64>(status.st_size);
    // In-kernel copies of at most 1 MiB each; plain reads and writes where the file systems
    // cannot do that.
    bool kernelCopy = true;
    std::vector<char> buffer;
    qint64 copied = 0;
    while (copied < expected) {
        if (kernelCopy) {
            const ssize_t count = ::copy_file_range(input.fd, nullptr, output.fd, nullptr,
                                                    static_cast<size_t>(kExportChunkBytes), 0);
            if (count > 0) {
                copied += count;
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                buffer.resize(static_cast<size_t>(kExportChunkBytes));
                continue;
            }
            throw std::runtime_error("GeoTIFF export failed.");
        }
        const ssize_t read = ::read(input.fd, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            throw std::runtime_error("GeoTIFF export failed.");
        ssize_t written = 0;
        while (written < read) {
            const ssize_t count = ::write(output.fd, buffer.data() + written, static_cast<size_t>(read - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                throw std::runtime_error("GeoTIFF export failed.");
            written += count;
        }
        copied += read;
    }
    // The copy is on the disk before its name is: a reported export is never empty or
    // truncated after a power loss.
    if (!syncToDisk(output.fd, QFile::decodeName(copy.path), ::fdatasync))
        throw std::runtime_error("Cannot commit GeoTIFF export.");
    const int closed = ::close(output.fd);
    output.fd = -1;
    if (closed != 0)
        throw std::runtime_error("GeoTIFF export failed.");

    runCommitHook(destination);
    switch (moveWithoutReplacing(QFile::decodeName(copy.path), destination)) {
    case MoveResult::Moved:
        copy.kept = true;
        if (!syncFolder(target.absolutePath())) {
            // Not durably published: taken back, so that a failure leaves nothing new.
            ::unlink(nativePath(destination).constData());
            throw std::runtime_error("Cannot commit GeoTIFF export.");
        }
        return;
    case MoveResult::TargetExists:
        throw std::runtime_error("Export destination exists.");
    case MoveResult::Failed:
        break;
    }
    throw std::runtime_error("Cannot commit GeoTIFF export.");
}

void exportShapefile(const QString& source, const QString& destination)
{
    const QFileInfo target(destination);
    if (target.suffix().toLower() != QLatin1StringView("shp"))
        throw std::invalid_argument("Shapefile destination must end in .shp.");
    const QDir directory = target.absoluteDir();
    const QTemporaryDir staging(directory.filePath(QStringLiteral(".geoai-export-XXXXXX")));
    if (!staging.isValid())
        throw std::runtime_error("Cannot create export staging directory.");
    const QString baseName = target.completeBaseName();

    const TaskDataset polygons(GDALOpenEx(nativePath(source).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                          nullptr, nullptr));
    if (!polygons)
        throw std::runtime_error("Cannot open class polygons for export.");
    char* arguments[] = {const_cast<char*>("-f"), const_cast<char*>("ESRI Shapefile"), nullptr};
    const std::unique_ptr<GDALVectorTranslateOptions, void (*)(GDALVectorTranslateOptions*)> options(
        GDALVectorTranslateOptionsNew(arguments, nullptr), GDALVectorTranslateOptionsFree);
    if (!options)
        throw std::runtime_error("Cannot create vector export options.");
    {
        GDALDatasetH sources[] = {polygons.get()};
        int usageError = FALSE;
        const TaskDataset written(GDALVectorTranslate(
            nativePath(staging.filePath(baseName + QStringLiteral(".shp"))).constData(), nullptr, 1, sources,
            options.get(), &usageError));
        if (!written || usageError)
            throw std::runtime_error("Shapefile translation failed.");
    }

    const QStringList files = QDir(staging.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const char* suffix : {"shp", "shx", "dbf", "prj"}) {
        if (!files.contains(baseName + QLatin1Char('.') + QLatin1StringView(suffix)))
            throw std::runtime_error("Shapefile export has missing sidecars.");
    }
    for (const QString& file : files) {
        if (pathTaken(directory.filePath(file)))
            throw std::runtime_error("Shapefile sidecar destination exists.");
    }

    runCommitHook(destination);
    QStringList moved;
    for (const QString& file : files) {
        const QString to = directory.filePath(file);
        if (moveWithoutReplacing(staging.filePath(file), to) != MoveResult::Moved) {
            for (const QString& done : moved)
                QFile::remove(done);
            throw std::runtime_error("Cannot commit Shapefile sidecars.");
        }
        moved.append(to);
    }
}

} // namespace

QJsonObject exportTaskResult(std::uint64_t id, const char* request)
{
    // The reference keeps the task, and the workspace it owns, alive until the export ends,
    // even when the task is released meanwhile.
    const std::shared_ptr<Task> task = findTask(id);
    const QJsonObject object = parseTaskRequest(request);
    const QString format = object.value(QLatin1StringView("format")).toString().toLower();
    const bool geoTiff = format == QLatin1StringView("geotiff");
    if (!geoTiff && format != QLatin1StringView("shapefile"))
        throw std::invalid_argument("Unsupported AI export format.");
    const QString destination = requiredTaskPath(object, QStringLiteral("path"));

    QString source;
    {
        const std::lock_guard lock(task->mutex);
        if (task->state != QLatin1StringView("completed"))
            throw std::runtime_error("Only completed AI tasks can be exported.");
        source = task->result.value(geoTiff ? QLatin1StringView("rasterPath") : QLatin1StringView("vectorPath"))
                     .toString();
    }
    if (source.isEmpty())
        throw std::runtime_error("This task does not expose the requested export format.");
    if (pathTaken(destination))
        throw std::runtime_error("Export destination exists.");
    if (!QFileInfo(destination).absoluteDir().exists())
        throw std::runtime_error("Export directory does not exist.");

    if (geoTiff)
        exportGeoTiff(source, destination);
    else
        exportShapefile(source, destination);
    return QJsonObject{{QStringLiteral("exported"), true},
                       {QStringLiteral("format"), format},
                       {QStringLiteral("path"), destination}};
}

void setTaskExportCommitHook(std::function<void(const QString&)> hook)
{
    commitHook().set(std::move(hook));
}

void setTaskExportSyncHook(std::function<bool(const QString&)> hook)
{
    syncHook().set(std::move(hook));
}

} // namespace Vantrel::AI
