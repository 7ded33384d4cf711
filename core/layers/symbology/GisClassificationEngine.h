#pragma once

#include "core/layers/layers/GisLayerStyle.h"
#include "core/layers/symbology/GisClassificationMethod.h"
#include "core/layers/symbology/GisClassificationRange.h"
#include "core/layers/symbology/GisColorRamp.h"
#include "core/layers/symbology/GisGraduatedSymbolRange.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace Vantrel::Core::Symbology {

// Splits numbers into contiguous ranges by one of eleven methods. Stateless:
// every operation is a pure function and may run on any thread. Non-finite
// values are ignored; unusable input gives an empty list. Callers bound the
// number of values (natural breaks is quadratic).
class VANTREL_CORE_EXPORT GisClassificationEngine {
public:
    // Most breaks a method adds between the minimum and the maximum.
    static constexpr int MaxBreaks = 10000;

    static QList<GisClassificationRange> classify(const QList<double>& values, GisClassificationMethod method,
                                                  int classCount, double interval, QList<double> breaks);
    static QList<GisClassificationRange> manualBreaks(QList<double> breaks);
    static QList<GisClassificationRange> definedInterval(const QList<double>& values, double interval);
    static QList<GisClassificationRange> equalInterval(const QList<double>& values, int classCount);
    static QList<GisClassificationRange> quantile(const QList<double>& values, int classCount);
    static QList<GisClassificationRange> quartile(const QList<double>& values);
    static QList<GisClassificationRange> naturalBreaks(const QList<double>& values, int classCount);
    static QList<GisClassificationRange> geometricalInterval(const QList<double>& values, int classCount);
    static QList<GisClassificationRange> standardDeviation(const QList<double>& values, double multiplier);
    static QList<GisClassificationRange> standardDeviationWithCentral(const QList<double>& values,
                                                                      double multiplier);
    static QList<GisClassificationRange> kMeans(const QList<double>& values, int classCount);
    static QList<GisClassificationRange> kMeansSpatial(const QList<double>& values, int classCount);

    // Finite numbers in input order; numeric text and booleans count.
    static QList<double> numericValues(const QList<QVariant>& values);
    static QList<GisGraduatedSymbolRange> graduatedRanges(const QList<GisClassificationRange>& ranges,
                                                          const GisColorRamp& ramp,
                                                          const Layers::GisLayerStyle& baseStyle,
                                                          GisColorRampMode rampMode, bool reversed);

private:
    static QList<double> sortedFiniteValues(const QList<double>& values);
    static QList<double> sortedUniqueValues(const QList<double>& values);
    static QList<GisClassificationRange> rangesFromBreaks(const QList<double>& breaks);
    // Common start of the methods whose class count is capped by the number of
    // distinct values: the sorted values and the effective count k >= 2, or
    // the finished answer when there is nothing to split.
    static std::optional<QList<GisClassificationRange>> cappedClasses(const QList<double>& values, int classCount,
                                                                      QList<double>& sorted, int& k);
    static double percentile(const QList<double>& sorted, double p);
    static double mean(const QList<double>& values);
    static double standardDeviationValue(const QList<double>& values, double mean);
    static QList<GisClassificationRange> standardDeviationRanges(const QList<double>& values, double multiplier,
                                                                 bool central);
    static QString label(double lower, double upper);
    static QString numberText(double value);
    static Layers::GisLayerStyle styleWithColor(const Layers::GisLayerStyle& style, const QString& color);
};

} // namespace Vantrel::Core::Symbology
