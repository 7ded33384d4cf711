#pragma once

#include "core/layers/layers/GisLayerStyle.h"
#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisClassificationMethod.h"
#include "core/layers/symbology/GisClassificationRange.h"
#include "core/layers/symbology/GisColorRamp.h"
#include "core/layers/symbology/GisGraduatedClassificationMode.h"
#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"
#include "core/layers/symbology/GisSymbolStyleTarget.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace Vantrel::Core::Layers {
class GisLayerVector;
}

namespace Vantrel::Core::Symbology {

// Builds categorized and graduated renderers from a layer's attribute
// values. Reads at most the given number of rows; a null result means no
// renderer could be built.
class VANTREL_CORE_EXPORT GisSymbolRendererFactory {
public:
    GisSymbolRendererFactory& operator=(const GisSymbolRendererFactory&) { return *this; }
    GisSymbolRendererFactory& operator=(GisSymbolRendererFactory&&) noexcept { return *this; }

    static std::unique_ptr<GisCategorizedSymbolRenderer>
    createCategorizedRenderer(const Layers::GisLayerVector& layer, const QString& fieldName, const GisColorRamp& ramp,
                              const Layers::GisLayerStyle& baseStyle, int maxCategories, bool reverseRamp,
                              int sampleRowLimit, GisSymbolStyleTarget target, double minSize, double maxSize);
    static std::unique_ptr<GisGraduatedSymbolRenderer>
    createGraduatedRenderer(const Layers::GisLayerVector& layer, const QString& fieldName,
                            GisClassificationMethod method, int classCount, const GisColorRamp& ramp,
                            const Layers::GisLayerStyle& baseStyle, double methodParameter, QList<double> manualBreaks,
                            GisColorRampMode rampMode, bool reverseRamp, int sampleRowLimit,
                            GisSymbolStyleTarget target, double minSize, double maxSize);

    // Valid, non-null values in row order, duplicates included.
    static QList<QVariant> sampleAttributeValues(const Layers::GisLayerVector& layer, const QString& fieldName,
                                                 int maxRows);
    static QList<double> sampleNumericAttributeValues(const Layers::GisLayerVector& layer, const QString& fieldName,
                                                      int maxRows);
    // Distinct by normalized text, first appearance kept, blanks skipped.
    static QList<QVariant> sampleUniqueAttributeValues(const Layers::GisLayerVector& layer, const QString& fieldName,
                                                       int maxValues, int maxRows);

private:
    static GisGraduatedClassificationMode graduatedMode(GisClassificationMethod method);
    static QList<GisGraduatedSymbolRange>
    graduatedRangesWithStyleTarget(const QList<GisClassificationRange>& ranges, const GisColorRamp& ramp,
                                   const Layers::GisLayerStyle& baseStyle, GisColorRampMode rampMode,
                                   bool reverseRamp, GisSymbolStyleTarget target, double minSize, double maxSize);
    static double interpolatedSize(double minSize, double maxSize, int index, int count);
    static int rowCountForSampling(const Layers::GisLayerVector& layer, int maxRows);
    static Layers::GisLayerStyle styleWithTarget(const Layers::GisLayerStyle& baseStyle, const QString& color,
                                                 GisSymbolStyleTarget target, double size);
    static QString normalizedCategoryValue(const QVariant& value);
};

} // namespace Vantrel::Core::Symbology
