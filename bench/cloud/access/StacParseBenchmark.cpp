// parseItemCollection of a 1,000-item page with 5 assets each, beside Qt's JSON parser on
// the same bytes.
#include "cloud/access/StacClient.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

using namespace Vantrel::Cloud;

namespace {

QByteArray page()
{
    QByteArray json = R"({"type":"FeatureCollection","context":{"matched":100000,"returned":1000},"features":[)";
    for (int i = 0; i < 1000; ++i) {
        if (i)
            json += ',';
        json += R"({"type":"Feature","stac_version":"1.0.0","id":"item-)" + QByteArray::number(i)
            + R"(","collection":"sentinel-2-l2a","bbox":[10.1,45.2,11.3,46.4],)"
              R"("geometry":{"type":"Polygon","coordinates":[[[10.1,45.2],[11.3,45.2],[11.3,46.4],[10.1,46.4],[10.1,45.2]]]},)"
              R"("properties":{"datetime":"2024-05-01T10:20:30Z","eo:cloud_cover":12.5,"platform":"sentinel-2b"},"assets":{)";
        const char* keys[] = {"visual", "B02", "B03", "B04", "thumbnail"};
        for (int a = 0; a < 5; ++a) {
            if (a)
                json += ',';
            json += QByteArray("\"") + keys[a] + R"(":{"href":"https://data.example/tiles/)" + QByteArray::number(i) + '/'
                + keys[a] + R"(.tif","type":"image/tiff; application=geotiff; profile=cloud-optimized","roles":["data"],"title":"Band"})";
        }
        json += R"(},"links":[{"rel":"self","href":"items/)" + QByteArray::number(i) + R"("}]})";
    }
    json += R"(],"links":[{"rel":"next","href":"search?page=2"}]})";
    return json;
}

const QByteArray& bytes()
{
    static const QByteArray json = page();
    return json;
}

void ParseItemCollection(benchmark::State& state)
{
    const QUrl url(QStringLiteral("https://stac.example/api/search"));
    for (auto _ : state)
        benchmark::DoNotOptimize(StacClient::parseItemCollection(bytes(), url));
    state.SetBytesProcessed(state.iterations() * bytes().size());
}

void QtJsonFromJson(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes()));
    state.SetBytesProcessed(state.iterations() * bytes().size());
}

} // namespace

BENCHMARK(ParseItemCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(QtJsonFromJson)->Unit(benchmark::kMillisecond);
