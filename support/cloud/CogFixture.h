#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Vantrel::Cloud::Testing {

// GeoTIFF fixtures made with GDAL's command-line tools, and their block byte ranges as
// GDAL reports them (TIFF metadata BLOCK_OFFSET_x_y / BLOCK_SIZE_x_y).
class CogFixture
{
public:
    struct Block
    {
        qint64 offset = 0;
        qint64 length = 0;
    };

    // Runs a GDAL tool; returns an empty string on success, else its output.
    static QString runTool(const QString& tool, const QStringList& arguments);

    // A size x size RGB COG with 256-pixel blocks (overviews automatic); extra creation
    // options are appended (e.g. "BIGTIFF=YES").
    static QString makeCog(const QString& folder, const QString& name, int size, const QStringList& extra = {});
    // A plain striped GeoTIFF.
    static QString makeStriped(const QString& folder, const QString& name, int size);

    // Blocks (x, y) of band 1 at the overview (-1: full resolution).
    static QList<Block> blocks(const QString& path, int overview, int xFrom, int yFrom, int xTo, int yTo);
    static QByteArray readFile(const QString& path);
};

} // namespace Vantrel::Cloud::Testing
