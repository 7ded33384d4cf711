#pragma once

#include <QList>
#include <QRect>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// The composition of one render tile from layer tile images; inputs index
// the plan's layer tile jobs in drawing order.
struct RenderComposeJob {
    std::int32_t tileIndex = -1;
    QRect tileRect;
    QList<std::int32_t> inputs;
    bool overlay = false;
};

} // namespace Vantrel::Viewer::Rendering
