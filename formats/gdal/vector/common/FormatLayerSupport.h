#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Library-internal steps that the vector format layers share.
namespace Vantrel::Formats::Vector {

class FormatLayerSupport {
public:
    FormatLayerSupport() = delete;

    // Upper bound for the small JSON side files read whole (JSON-FG sniffing,
    // a tile set's "metadata.json"): anything larger is treated as unreadable.
    static constexpr qint64 maximumSniffBytes = 8 * 1024 * 1024;

    // Asks GDAL's driver manager for the driver; the answer only warms it up.
    static void lookUpDriver(const char* name);

    // Reports 0 when `progress` is set, then throws std::runtime_error(message).
    [[noreturn]] static void refuseWrite(const std::function<void(int)>& progress, const QString& message);

    // The absolute folder of `path`, "/", its complete base name and `suffix`.
    static QString siblingPath(const QString& path, const QString& suffix);

    // The whole file when it can be read and holds at most `limit` bytes.
    static bool readSmallFile(const QString& path, qint64 limit, QByteArray& content);
};

} // namespace Vantrel::Formats::Vector
