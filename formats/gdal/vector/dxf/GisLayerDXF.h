#pragma once

#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.formats_export.h"

#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::Dxf {

// DXF drawings in text form, read by our own reader (no GDAL): the drawable
// entities of the first ENTITIES section become points, polylines and
// polygons held in memory. Read-only; saving copies the source file.
class VANTREL_FORMATS_EXPORT GisLayerDXF : public Core::Layers::GisLayerVector {
public:
    // Reads nothing and sets no coordinate system.
    explicit GisLayerDXF(const QString& path);
    ~GisLayerDXF() override;

    bool canEdit() const override;
    // Rereads the whole file; throws std::runtime_error when it cannot be
    // read or holds no supported drawable entity.
    void open() override;
    void close() override;

    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);
};

} // namespace Vantrel::Formats::Vector::Dxf
