#include "core/layers/symbology/GisSymbolRendererFactory.h"

#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisClassificationEngine.h"
#include "core/layers/symbology/GisSymbolValueComparison.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace Vantrel::Core::Symbology {

namespace {

constexpr double MinimumSymbolSize = 0.1;
constexpr double FallbackMinSize = 4.0;

} // namespace

QString GisSymbolRendererFactory::normalizedCategoryValue(const QVariant& value)
{
    return GisSymbolValueComparison::normalizedText(value);
}

int GisSymbolRendererFactory::rowCountForSampling(const Layers::GisLayerVector& layer, int maxRows)
{
    const int count = layer.count();
    if (count >= 1)
        return std::min(maxRows, count);
    return maxRows > 0 ? maxRows : 0;
}

QList<QVariant> GisSymbolRendererFactory::sampleAttributeValues(const Layers::GisLayerVector& layer,
                                                                const QString& fieldName, int maxRows)
{
    const QString field = fieldName.trimmed();
    if (field.isEmpty() || maxRows <= 0)
        return {};
    const int rows = rowCountForSampling(layer, maxRows);
    QList<QVariant> out;
    for (int row = 0; row < rows && out.size() < maxRows; ++row) {
        QVariant value = layer.attributeValueForRow(row, field);
        if (value.isValid() && !value.isNull())
            out.append(std::move(value));
    }
    return out;
}

QList<double> GisSymbolRendererFactory::sampleNumericAttributeValues(const Layers::GisLayerVector& layer,
                                                                     const QString& fieldName, int maxRows)
{
    return GisClassificationEngine::numericValues(sampleAttributeValues(layer, fieldName, maxRows));
}

QList<QVariant> GisSymbolRendererFactory::sampleUniqueAttributeValues(const Layers::GisLayerVector& layer,
                                                                      const QString& fieldName, int maxValues,
                                                                      int maxRows)
{
    const QString field = fieldName.trimmed();
    if (field.isEmpty() || maxValues <= 0 || maxRows <= 0)
        return {};
    const int rows = rowCountForSampling(layer, maxRows);
    QSet<QString> seen;
    QList<QVariant> out;
    for (int row = 0; row < rows && out.size() < maxValues; ++row) {
        QVariant value = layer.attributeValueForRow(row, field);
        const QString key = normalizedCategoryValue(value);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        out.append(std::move(value));
    }
    return out;
}

double GisSymbolRendererFactory::interpolatedSize(double minSize, double maxSize, int index, int count)
{
    if (!std::isfinite(minSize))
        minSize = FallbackMinSize;
    if (count <= 1)
        return std::max(minSize, MinimumSymbolSize);
    const double top = std::isfinite(maxSize) ? maxSize : minSize;
    const double size = minSize + double(index) / double(count - 1) * (top - minSize);
    return std::max(size, MinimumSymbolSize);
}

Layers::GisLayerStyle GisSymbolRendererFactory::styleWithTarget(const Layers::GisLayerStyle& baseStyle,
                                                                const QString& color, GisSymbolStyleTarget target,
                                                                double size)
{
    Layers::GisLayerStyle style = baseStyle;
    const bool blank = color.trimmed().isEmpty();
    // `size > 0.1` is false for NaN, which therefore gives the minimum too.
    const float s = float(size > MinimumSymbolSize ? size : MinimumSymbolSize);
    switch (target) {
    case GisSymbolStyleTarget::Size:
        style.setPointSize(s);
        style.setLineWidth(s);
        break;
    case GisSymbolStyleTarget::LineWidth:
        style.setLineWidth(s);
        break;
    case GisSymbolStyleTarget::LineColor:
        if (!blank)
            style.setLineColor(color);
        break;
    case GisSymbolStyleTarget::Color:
    default:
        if (!blank) {
            style.setFillColor(color);
            style.setLineColor(color);
            style.setPointColor(color);
        }
        break;
    }
    return style;
}

GisGraduatedClassificationMode GisSymbolRendererFactory::graduatedMode(GisClassificationMethod method)
{
    using Method = GisClassificationMethod;
    using Mode = GisGraduatedClassificationMode;
    switch (method) {
    case Method::Manual:
        return Mode::Manual;
    case Method::DefinedInterval:
        return Mode::DefinedInterval;
    case Method::EqualInterval:
        return Mode::EqualInterval;
    case Method::Quantile:
        return Mode::Quantile;
    case Method::NaturalBreaks:
        return Mode::NaturalBreaks;
    case Method::Quartile:
        return Mode::Quartile;
    case Method::StandardDeviation:
        return Mode::StandardDeviation;
    case Method::StandardDeviationWithCentral:
        return Mode::StandardDeviationWithCentral;
    case Method::GeometricalInterval:
        return Mode::GeometricalInterval;
    case Method::KMeans:
        return Mode::KMeans;
    case Method::KMeansSpatial:
        return Mode::KMeansSpatial;
    }
    return Mode::Manual;
}

QList<GisGraduatedSymbolRange> GisSymbolRendererFactory::graduatedRangesWithStyleTarget(
    const QList<GisClassificationRange>& ranges, const GisColorRamp& ramp, const Layers::GisLayerStyle& baseStyle,
    GisColorRampMode rampMode, bool reverseRamp, GisSymbolStyleTarget target, double minSize, double maxSize)
{
    if (ranges.isEmpty())
        return {};
    const int count = int(ranges.size());
    const QList<QString> colors = ramp.colors(count, rampMode, reverseRamp);
    QList<GisGraduatedSymbolRange> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const GisClassificationRange& r = ranges[i];
        const QString color = i < colors.size() ? colors[i] : QString();
        out.append({r.lower, r.upper, r.lowerInclusive, r.upperInclusive,
                    styleWithTarget(baseStyle, color, target, interpolatedSize(minSize, maxSize, i, count)), r.label,
                    true});
    }
    return out;
}

std::unique_ptr<GisCategorizedSymbolRenderer> GisSymbolRendererFactory::createCategorizedRenderer(
    const Layers::GisLayerVector& layer, const QString& fieldName, const GisColorRamp& ramp,
    const Layers::GisLayerStyle& baseStyle, int maxCategories, bool reverseRamp, int sampleRowLimit,
    GisSymbolStyleTarget target, double minSize, double maxSize)
{
    const QString field = fieldName.trimmed();
    if (field.isEmpty() || maxCategories < 1)
        return nullptr;
    const QList<QVariant> values = sampleUniqueAttributeValues(layer, field, maxCategories, sampleRowLimit);
    if (values.isEmpty())
        return nullptr;
    const int count = int(values.size());
    const QList<QString> colors = ramp.colors(count, GisColorRampMode::Centered, reverseRamp);
    auto renderer = std::make_unique<GisCategorizedSymbolRenderer>(field);
    renderer->setDefaultStyle(baseStyle);
    for (int i = 0; i < count; ++i) {
        const QString color = i < colors.size() ? colors[i] : QString();
        renderer->addClass({values[i], styleWithTarget(baseStyle, color, target, interpolatedSize(minSize, maxSize, i, count)),
                            values[i].toString(), true});
    }
    return renderer;
}

std::unique_ptr<GisGraduatedSymbolRenderer> GisSymbolRendererFactory::createGraduatedRenderer(
    const Layers::GisLayerVector& layer, const QString& fieldName, GisClassificationMethod method, int classCount,
    const GisColorRamp& ramp, const Layers::GisLayerStyle& baseStyle, double methodParameter,
    QList<double> manualBreaks, GisColorRampMode rampMode, bool reverseRamp, int sampleRowLimit,
    GisSymbolStyleTarget target, double minSize, double maxSize)
{
    const QString field = fieldName.trimmed();
    if (field.isEmpty())
        return nullptr;
    const QList<double> numbers =
        GisClassificationEngine::numericValues(sampleAttributeValues(layer, field, sampleRowLimit));
    const QList<GisClassificationRange> ranges =
        GisClassificationEngine::classify(numbers, method, classCount, methodParameter, std::move(manualBreaks));
    if (ranges.isEmpty())
        return nullptr;
    auto renderer = std::make_unique<GisGraduatedSymbolRenderer>(field);
    renderer->setClassificationMode(graduatedMode(method));
    renderer->setDefaultStyle(baseStyle);
    renderer->setRanges(graduatedRangesWithStyleTarget(ranges, ramp, baseStyle, rampMode, reverseRamp, target,
                                                       minSize, maxSize));
    return renderer;
}

} // namespace Vantrel::Core::Symbology
