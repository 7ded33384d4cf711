#pragma once

#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.analysis_export.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace Vantrel::Analysis {

// Owns the change polygons (attribute "change_class": 1 increase, 2 decrease); move-only.
struct VANTREL_ANALYSIS_EXPORT ChangeDetectionResult {
    std::unique_ptr<Core::Layers::GisLayerVector> layer;
    QString coordinateSystemWkt;
    int width = 0;
    int height = 0;
    bool alignmentRequired = false;
    std::int64_t validPixelCount = 0;
    std::int64_t changedPixelCount = 0;
    std::int64_t increasePixelCount = 0;
    std::int64_t decreasePixelCount = 0;
    std::int64_t polygonCount = 0;
    std::int64_t invalidGeometryCount = 0;
    std::int64_t repairedGeometryCount = 0;
    std::int64_t skippedGeometryCount = 0;
    QStringList warnings;

    ChangeDetectionResult();
    ChangeDetectionResult(ChangeDetectionResult&& other) noexcept;
    ChangeDetectionResult& operator=(ChangeDetectionResult&& other) noexcept;
    ChangeDetectionResult(const ChangeDetectionResult&) = delete;
    ChangeDetectionResult& operator=(const ChangeDetectionResult&) = delete;
    ~ChangeDetectionResult();
};

} // namespace Vantrel::Analysis
