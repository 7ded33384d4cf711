#include "viewer3d/interop/RegionalGeoidGrid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <vector>

#include <mutex>
#include <stdexcept>

#ifndef VANTREL_REGIONAL_GEOID_SHA256
#define VANTREL_REGIONAL_GEOID_SHA256 ""
#endif

namespace Vantrel3D {
namespace {

// Digest of the supported release, set when the build is configured; empty
// accepts no file.
constexpr char regionalGeoidBuildDigest[] = VANTREL_REGIONAL_GEOID_SHA256;

constexpr int geoidColumns = 211;
constexpr int geoidRows = 181;
constexpr qsizetype geoidSampleCount = qsizetype(geoidColumns) * geoidRows;

constexpr char geoidGridHeader[] = "ncols 211\n"
                                   "nrows 181\n"
                                   "xllcenter 0\n"
                                   "yllcenter 40\n"
                                   "cellsize 0.016666666666666667\n"
                                   "NODATA_value -9999\n";

constexpr char geoidCrsText[] = "GEOGCS[\"ETRS89\",DATUM[\"European_Terrestrial_Reference_System_1989\","
                                "SPHEROID[\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],"
                                "UNIT[\"degree\",0.0174532925199433]]";

std::mutex digestMutex;

QByteArray& digestOverride()
{
    static QByteArray digest;
    return digest;
}

QByteArray expectedDigest()
{
    const std::lock_guard lock(digestMutex);
    return digestOverride().isEmpty() ? QByteArray(regionalGeoidBuildDigest) : digestOverride();
}

[[noreturn]] void failVersion()
{
    throw std::runtime_error("Unexpected regional geoid version.");
}

[[noreturn]] void failRead()
{
    throw std::runtime_error("Cannot read geoid.");
}

// The file is hashed block by block before it is read whole, so a path to an
// arbitrary large file never lands in memory; the bytes read are hashed again
// in case the file changed in between.
QByteArray readSupportedRelease(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failRead();
    const QByteArray expected = expectedDigest();
    QCryptographicHash streamed(QCryptographicHash::Sha256);
    if (!streamed.addData(&file))
        failRead();
    if (expected.isEmpty() || streamed.result().toHex() != expected)
        failVersion();
    if (!file.seek(0))
        failRead();
    const QByteArray content = file.readAll();
    if (QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() != expected)
        failVersion();
    return content;
}

[[noreturn]] void failSave()
{
    throw std::runtime_error("Cannot save geoid raster or CRS.");
}

} // namespace

void setRegionalGeoidDigestForTesting(const QByteArray& sha256Hex)
{
    const std::lock_guard lock(digestMutex);
    digestOverride() = sha256Hex;
}

QByteArray regionalGeoidGridText(const QByteArray& content)
{
    const qsizetype marker = content.indexOf("\\DATA");
    const qsizetype end = content.indexOf("\\END OF DATA");
    const qsizetype lineFeed = marker < 0 ? -1 : content.indexOf('\n', marker);
    if (lineFeed < 0 || end < 0 || end <= lineFeed)
        throw std::runtime_error("Invalid geoid sample count.");

    // The parts of the block between runs of white space ("\\s+" over
    // Latin-1 text: the six ASCII white-space characters).
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::vector<QByteArrayView> parts;
    parts.reserve(std::size_t(geoidSampleCount));
    const char* cursor = content.constData() + lineFeed + 1;
    const char* const blockEnd = content.constData() + end;
    while (cursor < blockEnd) {
        while (cursor < blockEnd && isSpace(*cursor))
            ++cursor;
        const char* const start = cursor;
        while (cursor < blockEnd && !isSpace(*cursor))
            ++cursor;
        if (cursor > start) {
            if (qsizetype(parts.size()) == geoidSampleCount)
                throw std::runtime_error("Invalid geoid sample count.");
            parts.emplace_back(start, cursor - start);
        }
    }
    if (qsizetype(parts.size()) != geoidSampleCount)
        throw std::runtime_error("Invalid geoid sample count.");

    QByteArray grid(geoidGridHeader);
    grid.reserve(grid.size() + (blockEnd - content.constData()) - lineFeed);
    for (std::size_t index = 0; index < parts.size(); ++index) {
        bool ok = false;
        // Locale-independent number syntax, whatever the process locale is.
        const double value = parts[index].toDouble(&ok);
        if (!ok || !(value >= 40.0 && value <= 60.0))
            throw std::runtime_error("Invalid geoid sample.");
        grid += parts[index];
        grid += (index + 1) % geoidColumns == 0 ? '\n' : ' ';
    }
    return grid;
}

void writeFileIfChanged(const QString& path, const QByteArray& content)
{
    {
        QFile existing(path);
        // A file of another size differs and is not read.
        if (existing.size() == content.size() && existing.open(QIODevice::ReadOnly)
            && existing.readAll() == content)
            return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failSave();
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        failSave();
    }
    if (!file.commit())
        failSave();
}

QString convertRegionalGeoid(const QString& path)
{
    const QByteArray content = readSupportedRelease(path);
    const QByteArray grid = regionalGeoidGridText(content);
    const QString directory = QFileInfo(path).absolutePath();
    const QString gridPath = directory + QStringLiteral("/egm08d595.asc");
    writeFileIfChanged(gridPath, grid);
    writeFileIfChanged(directory + QStringLiteral("/egm08d595.prj"), QByteArray(geoidCrsText));
    return gridPath;
}

} // namespace Vantrel3D
