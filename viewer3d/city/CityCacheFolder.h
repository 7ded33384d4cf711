#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QLockFile;

namespace Vantrel3D::citycache {

// One kind of derived city file: its pattern, writer lock and eviction limits.
struct CityCacheKind {
    const char* pattern;
    const char* lockName;
    qint64 othersKept;
    qint64 bytesKept;
};

inline constexpr CityCacheKind packageKind {"*.vrcitypack", "package-writer.lock", 3, 536870912};
inline constexpr CityCacheKind catalogueKind {"*.vrcitycatalog", "catalogue-writer.lock", 15, 33554432};
inline constexpr CityCacheKind partKind {"*.vrcitypart", "writer.lock", 31, 134217728};

// The folder named by `cacheDirectory`, or the default under Qt's cache location.
QString cityCacheFolder(const QString& cacheDirectory);

// The kind's writer lock, taken without waiting; null when another holder has it.
std::unique_ptr<QLockFile> tryCityCacheLock(const QString& folder, const CityCacheKind& kind);

// Removes the oldest files of the kind until the limits hold for a new file
// of `newSize` bytes at `finalPath`; false when a removal failed.
bool evictCityCacheFiles(const QString& folder, const CityCacheKind& kind, const QString& finalPath, qint64 newSize);

QByteArray sha256Hex(const QByteArray& bytes);

// Writes a derived file atomically: creates the folder, takes the kind's lock
// without waiting, evicts, writes unbuffered and commits only while the
// source still has `stamp`. False when any step stood in the way; only
// `cancel` throws.
bool writeCityCacheFile(const QString& folder, const CityCacheKind& kind, const QString& path,
    const QByteArray& bytes, const QString& sourcePath, const QByteArray& stamp, const std::function<void()>& cancel);

} // namespace Vantrel3D::citycache
