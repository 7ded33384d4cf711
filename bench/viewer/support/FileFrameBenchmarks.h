#pragma once

#include "BenchFixtures.h"
#include "MapnikMap.h"

#include <QString>

#include <functional>
#include <string>

// One file drawn at 1920 x 1080 over one view, cold (file opened and the
// first frame drawn) and warm (a later frame of the same loaded map), by
// GisViewer::renderToImage, Mapnik's AGG renderer (in this binary) and QGIS
// 3.22 (a new child process per repetition: layers opened plus its first
// frame, and the median of its later frames). Registers
// "<name>/{Vantrel,Mapnik,Qgis322}/{cold,warm}".
namespace Vantrel::Bench {

struct FileFrameCase {
    std::string name;
    // Called when the benchmark runs, so that files are written only then.
    std::function<QString()> path;
    BenchExtent view;
    MapnikMap::Kind mapnikKind;
    QString qgisKind;
    // False: the viewer draws a raster as it is, without building overviews.
    bool buildOverviews = true;
};

void registerFileFrameBenchmarks(const FileFrameCase& frameCase);

} // namespace Vantrel::Bench
