// parseDate against QDateTime::fromString(..., Qt::ISODate) on the same
// mixed texts (plain dates, Z, offsets, invalid ones).
#include "viewer3d/scene/CityGmlDate.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

const std::vector<QString>& texts()
{
    static const std::vector<QString> data = [] {
        std::mt19937 random(3);
        std::uniform_int_distribution<int> year(1800, 2099);
        std::uniform_int_distribution<int> month(1, 12);
        std::uniform_int_distribution<int> day(1, 31);
        std::uniform_int_distribution<int> form(0, 4);
        std::vector<QString> out;
        out.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) {
            const QString date = QStringLiteral("%1-%2-%3")
                                     .arg(year(random))
                                     .arg(month(random), 2, 10, QLatin1Char('0'))
                                     .arg(day(random), 2, 10, QLatin1Char('0'));
            switch (form(random)) {
            case 0: out.push_back(date); break;
            case 1: out.push_back(date + QLatin1Char('Z')); break;
            case 2: out.push_back(date + QStringLiteral("+02:00")); break;
            case 3: out.push_back(date + QStringLiteral("-05:30")); break;
            default: out.push_back(date + QStringLiteral("x")); break;
            }
        }
        return out;
    }();
    return data;
}

void BM_ParseDate(benchmark::State& state)
{
    for (auto _ : state) {
        int valid = 0;
        for (const QString& text : texts())
            valid += Vantrel3D::citygml_detail::parseDate(text).isValid() ? 1 : 0;
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts().size()));
}

void BM_QDateTimeFromIsoString(benchmark::State& state)
{
    for (auto _ : state) {
        int valid = 0;
        for (const QString& text : texts())
            valid += QDateTime::fromString(text, Qt::ISODate).isValid() ? 1 : 0;
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts().size()));
}

} // namespace

BENCHMARK(BM_ParseDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QDateTimeFromIsoString)->Unit(benchmark::kMillisecond);
