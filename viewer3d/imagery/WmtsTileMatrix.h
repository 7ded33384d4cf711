#pragma once

#include <QString>

namespace Vantrel3D {

// One advertised tile matrix of a WMTS matrix set.
struct WmtsTileMatrix {
    QString identifier;
    double scaleDenominator = 0.0;
    double topLeftX = 0.0;
    double topLeftY = 0.0;
    int matrixWidth = 0;
    int matrixHeight = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    // Inclusive limits.
    int minTileRow = 0;
    int maxTileRow = 0;
    int minTileCol = 0;
    int maxTileCol = 0;
};

} // namespace Vantrel3D
