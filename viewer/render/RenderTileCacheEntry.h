#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer {

// One finished map tile. `pixels` is the entry's cost against the cache's
// pixel budget; a hit hands out the caller's generation and preview flag.
struct RenderTileCacheEntry {
    QString key;
    QRect rect;
    QImage image;
    int generation = 0;
    bool preview = false;
    std::int64_t pixels = 0;
    std::int64_t lastUse = 0;
};

} // namespace Vantrel::Viewer
