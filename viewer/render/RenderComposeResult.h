#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// The outcome of one compose job.
struct RenderComposeResult {
    std::int32_t tileIndex = -1;
    QRect tileRect;
    QImage image;
    std::int64_t elapsedMs = -1;
    bool externalComplete = true;
    bool composed = false;
    QString diagnostic;
};

} // namespace Vantrel::Viewer::Rendering
