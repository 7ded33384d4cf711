#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer {

// One image of one layer drawn into one tile. The image shares its pixels
// with the image that was stored.
struct LayerRenderCacheEntry {
    QString key;
    QImage image;
    int generation = 0;
    std::int64_t lastUse = 0;
};

} // namespace Vantrel::Viewer
