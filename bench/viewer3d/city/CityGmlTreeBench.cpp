// Building the CityGML element tree against a bare QXmlStreamReader token
// pass over the same bytes: the ratio is the price of the tree and checks.
#include "viewer3d/city/CityGmlReader.h"

#include "CityGmlBenchData.h"

#include <benchmark/benchmark.h>

namespace {

const QByteArray& city()
{
    static const QByteArray bytes = Vantrel3DBench::generatedCityGml(2800);
    return bytes;
}

void BM_CityGmlTree(benchmark::State& state)
{
    const QByteArray& bytes = city();
    for (auto _ : state) {
        Vantrel3D::citygml_detail::Reader reader;
        reader.xml.addData(bytes);
        while (reader.xml.readNext() != QXmlStreamReader::StartElement) {
        }
        const Vantrel3D::citygml_detail::Node root = reader.readNode(0);
        reader.indexIdContexts(root, {}, {}, QStringLiteral("3"));
        benchmark::DoNotOptimize(root.children.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

void BM_QXmlStreamReaderPass(benchmark::State& state)
{
    const QByteArray& bytes = city();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3DBench::xmlTokenPass(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

} // namespace

BENCHMARK(BM_CityGmlTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QXmlStreamReaderPass)->Unit(benchmark::kMillisecond);
