// Common steps, the interval and quantile methods, value conversion and
// range styling of GisClassificationEngine.
#include "core/layers/symbology/GisClassificationEngine.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Vantrel::Core::Symbology {

QList<GisClassificationRange> GisClassificationEngine::classify(const QList<double>& values,
                                                                GisClassificationMethod method, int classCount,
                                                                double interval, QList<double> breaks)
{
    switch (method) {
    case GisClassificationMethod::Manual:
        return manualBreaks(std::move(breaks));
    case GisClassificationMethod::DefinedInterval:
        return definedInterval(values, interval);
    case GisClassificationMethod::EqualInterval:
        return equalInterval(values, classCount);
    case GisClassificationMethod::Quantile:
        return quantile(values, classCount);
    case GisClassificationMethod::NaturalBreaks:
        return naturalBreaks(values, classCount);
    case GisClassificationMethod::Quartile:
        return quartile(values);
    case GisClassificationMethod::StandardDeviation:
        return standardDeviationRanges(values, interval, false);
    case GisClassificationMethod::StandardDeviationWithCentral:
        return standardDeviationRanges(values, interval, true);
    case GisClassificationMethod::GeometricalInterval:
        return geometricalInterval(values, classCount);
    case GisClassificationMethod::KMeans:
    case GisClassificationMethod::KMeansSpatial:
        return kMeans(values, classCount);
    }
    return {};
}

QList<double> GisClassificationEngine::sortedFiniteValues(const QList<double>& values)
{
    QList<double> out;
    out.reserve(values.size());
    for (double v : values) {
        if (std::isfinite(v))
            out.append(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QList<double> GisClassificationEngine::sortedUniqueValues(const QList<double>& values)
{
    QList<double> out = sortedFiniteValues(values);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QString GisClassificationEngine::numberText(double value)
{
    return QLocale::c().toString(value, 'g', 12);
}

QString GisClassificationEngine::label(double lower, double upper)
{
    if (lower == upper)
        return numberText(lower);
    return QStringLiteral("%1 - %2").arg(numberText(lower), numberText(upper));
}

QList<GisClassificationRange> GisClassificationEngine::rangesFromBreaks(const QList<double>& breaks)
{
    const QList<double> b = sortedUniqueValues(breaks);
    if (b.isEmpty())
        return {};
    if (b.size() == 1)
        return {GisClassificationRange{b[0], b[0], true, true, label(b[0], b[0])}};
    QList<GisClassificationRange> out;
    out.reserve(b.size() - 1);
    for (qsizetype i = 1; i < b.size(); ++i)
        out.append({b[i - 1], b[i], true, i == b.size() - 1, label(b[i - 1], b[i])});
    return out;
}

QList<GisClassificationRange> GisClassificationEngine::manualBreaks(QList<double> breaks)
{
    return rangesFromBreaks(breaks);
}

QList<GisClassificationRange> GisClassificationEngine::definedInterval(const QList<double>& values, double interval)
{
    const QList<double> s = sortedFiniteValues(values);
    if (s.isEmpty() || !std::isfinite(interval) || !(interval > 0.0))
        return {};
    const double min = s.first();
    const double max = s.last();
    if (min == max)
        return rangesFromBreaks({min});
    QList<double> breaks{min};
    // Repeated addition; it stops when the running value no longer grows
    // (an interval lost in rounding) or at the break limit.
    double b = min + interval;
    while (b < max && breaks.size() < MaxBreaks) {
        breaks.append(b);
        const double next = b + interval;
        if (!(next > b))
            break;
        b = next;
    }
    breaks.append(max);
    return rangesFromBreaks(breaks);
}

QList<GisClassificationRange> GisClassificationEngine::equalInterval(const QList<double>& values, int classCount)
{
    const QList<double> s = sortedFiniteValues(values);
    if (s.isEmpty() || classCount < 1)
        return {};
    const double min = s.first();
    const double max = s.last();
    if (min == max)
        return rangesFromBreaks({min});
    // A host's class count is not bounded by the data: cap it before reserving.
    const int k = std::min(classCount, MaxBreaks);
    const double width = (max - min) / k;
    QList<double> breaks;
    breaks.reserve(k + 1);
    if (std::isfinite(width)) {
        for (int i = 0; i < k; ++i)
            breaks.append(i * width + min);
    } else {
        // The span itself overflows (values near both ends of the double
        // range): steps from half-values, each sum staying finite.
        const double halfWidth = (max * 0.5 - min * 0.5) / k;
        for (int i = 0; i < k; ++i)
            breaks.append(min + i * halfWidth + i * halfWidth);
    }
    breaks.append(max);
    return rangesFromBreaks(breaks);
}

std::optional<QList<GisClassificationRange>> GisClassificationEngine::cappedClasses(const QList<double>& values,
                                                                                   int classCount,
                                                                                   QList<double>& sorted, int& k)
{
    sorted = sortedFiniteValues(values);
    if (sorted.isEmpty() || classCount < 1)
        return QList<GisClassificationRange>();
    const QList<double> unique = sortedUniqueValues(sorted);
    if (unique.size() == 1)
        return rangesFromBreaks(unique);
    // Capped by the break limit as well, before anything is allocated for it.
    k = int(std::min<qsizetype>(std::min(classCount, MaxBreaks), unique.size()));
    if (k == 1)
        return rangesFromBreaks({sorted.first(), sorted.last()});
    return std::nullopt;
}

double GisClassificationEngine::percentile(const QList<double>& sorted, double p)
{
    if (sorted.isEmpty())
        return std::nan("");
    if (sorted.size() == 1)
        return sorted.first();
    const double q = std::clamp(p, 0.0, 1.0);
    const double pos = double(sorted.size() - 1) * q;
    const auto lo = qsizetype(std::floor(pos));
    const auto hi = qsizetype(std::ceil(pos));
    if (lo == hi)
        return sorted[lo];
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - double(lo));
}

QList<GisClassificationRange> GisClassificationEngine::quantile(const QList<double>& values, int classCount)
{
    QList<double> s;
    int k = 0;
    if (auto finished = cappedClasses(values, classCount, s, k))
        return *finished;
    QList<double> breaks;
    breaks.reserve(k + 1);
    for (int i = 0; i <= k; ++i)
        breaks.append(percentile(s, double(i) / k));
    return rangesFromBreaks(breaks);
}

QList<GisClassificationRange> GisClassificationEngine::quartile(const QList<double>& values)
{
    return quantile(values, 4);
}

QList<GisClassificationRange> GisClassificationEngine::geometricalInterval(const QList<double>& values,
                                                                           int classCount)
{
    QList<double> s;
    int k = 0;
    if (auto finished = cappedClasses(values, classCount, s, k))
        return *finished;
    const double min = s.first();
    const double max = s.last();
    const double shift = min <= 0.0 ? 1.0 - min : 0.0;
    const double low = min + shift;
    const double high = max + shift;
    if (low > 0.0 && high > low) {
        const double ratio = std::pow(high / low, 1.0 / k);
        if (std::isfinite(ratio) && ratio > 0.0 && ratio != 1.0) {
            QList<double> breaks;
            breaks.reserve(k + 1);
            breaks.append(min);
            for (int p = 1; p < k; ++p) {
                const double t = std::pow(ratio, p) * low - shift;
                if (std::isfinite(t) && t > min && t < max)
                    breaks.append(t);
            }
            breaks.append(max);
            return rangesFromBreaks(breaks);
        }
    }
    return equalInterval(values, k);
}

QList<double> GisClassificationEngine::numericValues(const QList<QVariant>& values)
{
    QList<double> out;
    out.reserve(values.size());
    for (const QVariant& value : values) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok && std::isfinite(number))
            out.append(number);
    }
    return out;
}

Layers::GisLayerStyle GisClassificationEngine::styleWithColor(const Layers::GisLayerStyle& style, const QString& color)
{
    Layers::GisLayerStyle out = style;
    out.setFillColor(color);
    out.setLineColor(color);
    out.setPointColor(color);
    return out;
}

QList<GisGraduatedSymbolRange> GisClassificationEngine::graduatedRanges(const QList<GisClassificationRange>& ranges,
                                                                        const GisColorRamp& ramp,
                                                                        const Layers::GisLayerStyle& baseStyle,
                                                                        GisColorRampMode rampMode, bool reversed)
{
    if (ranges.isEmpty())
        return {};
    const QList<QString> colors = ramp.colors(int(ranges.size()), rampMode, reversed);
    QList<GisGraduatedSymbolRange> out;
    out.reserve(ranges.size());
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const GisClassificationRange& r = ranges[i];
        const bool hasColor = i < colors.size() && !colors[i].isEmpty();
        out.append({r.lower, r.upper, r.lowerInclusive, r.upperInclusive,
                    hasColor ? styleWithColor(baseStyle, colors[i]) : baseStyle, r.label, true});
    }
    return out;
}

} // namespace Vantrel::Core::Symbology
