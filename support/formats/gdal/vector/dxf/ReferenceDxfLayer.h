#pragma once

#include "core/layers/layers/GisLayerVector.h"

#include <QString>

namespace Vantrel::Formats::Tests::Dxf {

// GisLayerDXF's reading as it was before its groups were held as byte
// ranges: the same shapes, attributes, order and messages by the earlier
// code, for tests that compare the two on the same files.
class ReferenceDxfLayer : public Core::Layers::GisLayerVector {
public:
    explicit ReferenceDxfLayer(const QString& path);

    void open() override;
    void close() override;
};

} // namespace Vantrel::Formats::Tests::Dxf
