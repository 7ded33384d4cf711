// The data-driven methods of GisClassificationEngine: natural breaks,
// k-means and the standard-deviation classes.
#include "core/layers/symbology/GisClassificationEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Vantrel::Core::Symbology {

namespace {

constexpr int KMeansMaxPasses = 64;
constexpr double KMeansConvergedMove = 1e-12;
// Cells of the natural-breaks tables (12 bytes each): about 400 MB.
constexpr std::size_t NaturalBreaksMaxCells = std::size_t(1) << 25;

// The nearest centre as the linear scan finds it (strictly smaller distance
// wins, so among equal distances the lowest index), found by bisection when
// the centres are in ascending order. Subtraction rounds monotonically, so
// centres at an equal rounded distance sit next to each other.
int nearestSortedCentre(const std::vector<double>& centres, double value)
{
    const auto first = centres.begin();
    const auto right = std::lower_bound(first, centres.end(), value);
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    if (right != first) {
        int j = int(right - first) - 1;
        const double distance = std::abs(value - centres[std::size_t(j)]);
        while (j > 0 && std::abs(value - centres[std::size_t(j - 1)]) == distance)
            --j;
        if (distance < bestDistance) {
            best = j;
            bestDistance = distance;
        }
    }
    if (right != centres.end()) {
        const double distance = std::abs(value - *right);
        if (distance < bestDistance) {
            best = int(right - first);
            bestDistance = distance;
        }
    }
    return best < 0 ? 0 : best;
}

} // namespace

QList<GisClassificationRange> GisClassificationEngine::naturalBreaks(const QList<double>& values, int classCount)
{
    QList<double> s;
    int k = 0;
    if (auto finished = cappedClasses(values, classCount, s, k))
        return *finished;
    const double min = s.first();
    const double max = s.last();

    // As many classes as distinct values: each value is its own class (no
    // variance at all), which is what the table below would find.
    const QList<double> unique = sortedUniqueValues(s);
    if (k == unique.size())
        return rangesFromBreaks(unique);

    // Jenks by dynamic programming; rows and columns are 1-based, row and column 0 unused.
    const std::size_t n = std::size_t(s.size());
    const std::size_t columns = std::size_t(k) + 1;
    // A table the process cannot hold gives no classes rather than an
    // allocation failure.
    if ((n + 1) > NaturalBreaksMaxCells / columns)
        return {};
    std::vector<int> limit((n + 1) * columns, 0);
    std::vector<double> variance((n + 1) * columns, std::numeric_limits<double>::infinity());
    const auto cell = [columns](std::size_t row, std::size_t column) { return row * columns + column; };

    for (std::size_t j = 1; j <= std::size_t(k); ++j) {
        limit[cell(1, j)] = 1;
        variance[cell(1, j)] = 0.0;
    }
    for (std::size_t l = 2; l <= n; ++l) {
        double sum = 0.0;
        double sumSquares = 0.0;
        double w = 0.0;
        double var = 0.0;
        for (std::size_t m = 1; m <= l; ++m) {
            const std::size_t c = l - m + 1;
            const double value = s[qsizetype(c - 1)];
            w += 1.0;
            sum += value;
            sumSquares += value * value;
            var = sumSquares - sum * sum / w;
            if (c - 1 == 0)
                continue;
            // Strictly smaller: among equal sums the first found, the highest lower limit, wins.
            for (std::size_t j = 2; j <= std::size_t(k); ++j) {
                const double candidate = var + variance[cell(c - 1, j - 1)];
                if (candidate < variance[cell(l, j)]) {
                    limit[cell(l, j)] = int(c);
                    variance[cell(l, j)] = candidate;
                }
            }
        }
        limit[cell(l, 1)] = 1;
        variance[cell(l, 1)] = var;
    }

    // Each inner break is the first value of the class above it.
    QList<double> breaks(k + 1, 0.0);
    breaks[0] = min;
    breaks[k] = max;
    std::size_t row = n;
    for (int j = k; j >= 2; --j) {
        const int t = limit[cell(row, std::size_t(j))] - 1;
        breaks[j - 1] = s[std::clamp<qsizetype>(t, 0, s.size() - 1)];
        row = std::size_t(std::max(t, 1));
    }
    return rangesFromBreaks(breaks);
}

QList<GisClassificationRange> GisClassificationEngine::kMeans(const QList<double>& values, int classCount)
{
    QList<double> s;
    int k = 0;
    if (auto finished = cappedClasses(values, classCount, s, k))
        return *finished;
    const double min = s.first();
    const double max = s.last();

    // Percentile starts make the result the same on every run.
    std::vector<double> centres(std::size_t(k), 0.0);
    for (int j = 0; j < k; ++j)
        centres[std::size_t(j)] = percentile(s, (j + 0.5) / k);
    std::vector<int> assignment(std::size_t(s.size()), -1);
    std::vector<double> sums(static_cast<std::size_t>(k));
    std::vector<qsizetype> counts(static_cast<std::size_t>(k));
    for (int pass = 0; pass < KMeansMaxPasses; ++pass) {
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        bool changed = false;
        const bool ordered = std::all_of(centres.begin(), centres.end(), [](double c) { return std::isfinite(c); })
                             && std::is_sorted(centres.begin(), centres.end());
        for (qsizetype i = 0; i < s.size(); ++i) {
            const double value = s[i];
            int best = 0;
            if (ordered) {
                best = nearestSortedCentre(centres, value);
            } else {
                double bestDistance = std::numeric_limits<double>::max();
                for (int j = 0; j < k; ++j) {
                    const double distance = std::abs(value - centres[std::size_t(j)]);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = j;
                    }
                }
            }
            if (assignment[std::size_t(i)] != best) {
                assignment[std::size_t(i)] = best;
                changed = true;
            }
            sums[std::size_t(best)] += value;
            ++counts[std::size_t(best)];
        }
        double largestMove = 0.0;
        for (std::size_t j = 0; j < std::size_t(k); ++j) {
            if (counts[j] == 0)
                continue;
            const double moved = sums[j] / double(counts[j]);
            largestMove = std::max(largestMove, std::abs(moved - centres[j]));
            centres[j] = moved;
        }
        if (!changed && largestMove <= KMeansConvergedMove)
            break;
    }

    std::sort(centres.begin(), centres.end());
    QList<double> breaks;
    breaks.reserve(k + 1);
    breaks.append(min);
    for (std::size_t j = 1; j < std::size_t(k); ++j) {
        const double middle = (centres[j - 1] + centres[j]) * 0.5;
        if (std::isfinite(middle) && middle > min && middle < max)
            breaks.append(middle);
    }
    breaks.append(max);
    return rangesFromBreaks(breaks);
}

QList<GisClassificationRange> GisClassificationEngine::kMeansSpatial(const QList<double>& values, int classCount)
{
    return kMeans(values, classCount);
}

double GisClassificationEngine::mean(const QList<double>& values)
{
    if (values.isEmpty())
        return std::nan("");
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

double GisClassificationEngine::standardDeviationValue(const QList<double>& values, double mean)
{
    if (values.isEmpty() || !std::isfinite(mean))
        return std::nan("");
    double squares = 0.0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    return std::sqrt(squares / double(values.size()));
}

QList<GisClassificationRange> GisClassificationEngine::standardDeviationRanges(const QList<double>& values,
                                                                               double multiplier, bool central)
{
    const QList<double> s = sortedFiniteValues(values);
    if (s.isEmpty())
        return {};
    const double min = s.first();
    const double max = s.last();
    if (min == max)
        return rangesFromBreaks({min});
    if (!std::isfinite(multiplier) || !(multiplier > 0.0))
        multiplier = 1.0;
    const double m = mean(s);
    const double step = standardDeviationValue(s, m) * multiplier;
    if (!std::isfinite(step) || !(step > 0.0))
        return rangesFromBreaks({min, max});

    QList<double> breaks{min};
    const double offset = central ? step / 2.0 : 0.0;
    for (double e = m - offset; e > min && breaks.size() < MaxBreaks; e -= step)
        breaks.append(e);
    for (double e = m + (central ? offset : step); e < max && breaks.size() < MaxBreaks; e += step)
        breaks.append(e);
    breaks.append(max);
    return rangesFromBreaks(breaks);
}

QList<GisClassificationRange> GisClassificationEngine::standardDeviation(const QList<double>& values,
                                                                         double multiplier)
{
    return standardDeviationRanges(values, multiplier, false);
}

QList<GisClassificationRange> GisClassificationEngine::standardDeviationWithCentral(const QList<double>& values,
                                                                                    double multiplier)
{
    return standardDeviationRanges(values, multiplier, true);
}

} // namespace Vantrel::Core::Symbology
