#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// GeoTIFFs of the detail imagery job tests, made once per test program with
// GDAL's tools in a temporary folder that lives as long as the program.
struct ImageryJobRasters {
    QString folder;
    // 1500 x 1200 RGB, tiled 256 x 256, noise in every channel.
    QString rgb;
    // The same pixels with internal average overviews of factors 2 and 4.
    QString rgbOverviews;
    // 1100 x 900 RGBA, alpha 0, 255 and partial values.
    QString rgba;
    // 700 x 600 paletted (16 colours).
    QString paletted;
    // The RGB file cut off in the middle.
    QString truncated;
    // A path that does not exist.
    QString missing;
    // Empty when everything was made; else what failed.
    QString failure;
};

const ImageryJobRasters& imageryJobRasters();

// Runs a GDAL command line tool; empty on success, else its output.
QString imageryJobTool(const QString& program, const QStringList& arguments);

// gdal_translate of the raster with the extra arguments into a PNG, loaded as
// RGBA8888; null when the tool fails.
QImage imageryJobTranslate(const QString& raster, const QStringList& arguments);
