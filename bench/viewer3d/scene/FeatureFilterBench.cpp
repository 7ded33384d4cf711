// Attribute text filtering: FeatureFilter::matches over 200,000 road
// features against OGR's attribute filter on the same records in a Memory
// layer. OGR's LIKE compares case-sensitively since GDAL 3.1, so
// "name ILIKE '%main%'" is the filter that answers the same question (its
// count is checked against ours once before timing); "name LIKE '%main%'" is
// timed too.
#include "viewer3d/scene/Feature.h"
#include "viewer3d/scene/FeatureFilter.h"

#include <QMetaType>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using Vantrel3D::Feature;
using Vantrel3D::FeatureFilter;

namespace {

constexpr int kFeatures = 200000;

// One road record as a GeoPackage of OSM roads carries it.
struct RoadRecord {
    std::int64_t fid = 0;
    std::string osmId;
    std::string name; // empty: null
    std::string fclass;
    std::string ref;
    std::string oneway;
    int maxspeed = 0;
    int layer = 0;
    std::string bridge;
    std::string tunnel;
    int code = 0;
};

const std::vector<RoadRecord>& roadRecords()
{
    static const std::vector<RoadRecord> records = [] {
        static const std::array<const char*, 12> stems = {
            "Main", "Oak", "Maple", "Mainzer", "Church", "High", "Station", "Domain", "Park", "Mill", "Bridge", "Elm"};
        static const std::array<const char*, 5> kinds = {"Street", "Road", "Avenue", "Lane", "Way"};
        static const std::array<const char*, 6> classes = {
            "residential", "primary", "secondary", "tertiary", "service", "footway"};
        std::mt19937_64 random(20240611);
        std::vector<RoadRecord> built;
        built.reserve(kFeatures);
        for (int i = 0; i < kFeatures; ++i) {
            RoadRecord record;
            record.fid = i + 1;
            record.osmId = std::to_string(100000000 + random() % 900000000);
            if (random() % 5 != 0) {
                record.name = std::string(stems[random() % stems.size()]) + " " + kinds[random() % kinds.size()];
                if (random() % 3 == 0)
                    record.name = "Old " + record.name;
            }
            record.fclass = classes[random() % classes.size()];
            record.ref = random() % 4 == 0 ? "B " + std::to_string(random() % 500) : std::string();
            record.oneway = random() % 3 == 0 ? "F" : "B";
            record.maxspeed = int(random() % 13) * 10;
            record.layer = int(random() % 3) - 1;
            record.bridge = random() % 20 == 0 ? "T" : "F";
            record.tunnel = random() % 40 == 0 ? "T" : "F";
            record.code = 5110 + int(random() % 30);
            built.push_back(std::move(record));
        }
        return built;
    }();
    return records;
}

const std::vector<Feature>& sceneFeatures()
{
    static const std::vector<Feature> features = [] {
        std::vector<Feature> built;
        built.reserve(kFeatures);
        for (const RoadRecord& record : roadRecords()) {
            Feature feature;
            feature.fid = record.fid;
            feature.hasFid = true;
            feature.id = QStringLiteral("roads/fid/") + QString::number(record.fid);
            feature.osmId = QString::fromStdString(record.osmId);
            auto& a = feature.attributes;
            a.insert(QStringLiteral("osm_id"), feature.osmId);
            a.insert(QStringLiteral("name"), record.name.empty() ? QVariant(QMetaType::fromType<QString>())
                                                                 : QVariant(QString::fromStdString(record.name)));
            a.insert(QStringLiteral("fclass"), QString::fromStdString(record.fclass));
            a.insert(QStringLiteral("ref"), QString::fromStdString(record.ref));
            a.insert(QStringLiteral("oneway"), QString::fromStdString(record.oneway));
            a.insert(QStringLiteral("maxspeed"), record.maxspeed);
            a.insert(QStringLiteral("layer"), record.layer);
            a.insert(QStringLiteral("bridge"), QString::fromStdString(record.bridge));
            a.insert(QStringLiteral("tunnel"), QString::fromStdString(record.tunnel));
            a.insert(QStringLiteral("code"), record.code);
            built.push_back(std::move(feature));
        }
        return built;
    }();
    return features;
}

// The same records in an OGR Memory layer, kept for the process.
OGRLayerH ogrRoads()
{
    static const OGRLayerH layer = [] {
        GDALAllRegister();
        GDALDriverH driver = GDALGetDriverByName("Memory");
        GDALDatasetH dataset = GDALCreate(driver, "roads", 0, 0, 0, GDT_Unknown, nullptr);
        if (!dataset) {
            std::fprintf(stderr, "cannot create the OGR Memory dataset\n");
            std::abort();
        }
        OGRLayerH created = GDALDatasetCreateLayer(dataset, "roads", nullptr, wkbLineString, nullptr);
        if (!created) {
            std::fprintf(stderr, "cannot create the OGR Memory layer\n");
            std::abort();
        }
        const std::array<std::pair<const char*, OGRFieldType>, 10> fields = {{
            {"osm_id", OFTString}, {"name", OFTString}, {"fclass", OFTString}, {"ref", OFTString},
            {"oneway", OFTString}, {"maxspeed", OFTInteger}, {"layer", OFTInteger}, {"bridge", OFTString},
            {"tunnel", OFTString}, {"code", OFTInteger},
        }};
        for (const auto& field : fields) {
            OGRFieldDefnH definition = OGR_Fld_Create(field.first, field.second);
            OGR_L_CreateField(created, definition, TRUE);
            OGR_Fld_Destroy(definition);
        }
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(created);
        for (const RoadRecord& record : roadRecords()) {
            OGRFeatureH feature = OGR_F_Create(definition);
            OGR_F_SetFID(feature, record.fid);
            OGR_F_SetFieldString(feature, 0, record.osmId.c_str());
            if (record.name.empty())
                OGR_F_SetFieldNull(feature, 1);
            else
                OGR_F_SetFieldString(feature, 1, record.name.c_str());
            OGR_F_SetFieldString(feature, 2, record.fclass.c_str());
            OGR_F_SetFieldString(feature, 3, record.ref.c_str());
            OGR_F_SetFieldString(feature, 4, record.oneway.c_str());
            OGR_F_SetFieldInteger(feature, 5, record.maxspeed);
            OGR_F_SetFieldInteger(feature, 6, record.layer);
            OGR_F_SetFieldString(feature, 7, record.bridge.c_str());
            OGR_F_SetFieldString(feature, 8, record.tunnel.c_str());
            OGR_F_SetFieldInteger(feature, 9, record.code);
            const OGRErr written = OGR_L_CreateFeature(created, feature);
            OGR_F_Destroy(feature);
            if (written != OGRERR_NONE) {
                std::fprintf(stderr, "cannot write an OGR Memory feature\n");
                std::abort();
            }
        }
        return created;
    }();
    return layer;
}

std::int64_t countScene(const FeatureFilter& filter)
{
    std::int64_t count = 0;
    for (const Feature& feature : sceneFeatures())
        count += filter.matches(feature) ? 1 : 0;
    return count;
}

std::int64_t countOgr(OGRLayerH layer)
{
    std::int64_t count = 0;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        ++count;
        OGR_F_Destroy(feature);
    }
    return count;
}

FeatureFilter nameFilter()
{
    FeatureFilter filter;
    filter.field = QStringLiteral("name");
    filter.text = QStringLiteral("main");
    return filter;
}

// Both sides must find the same features before either is timed.
void checkSameAnswer()
{
    static const bool checked = [] {
        OGRLayerH layer = ogrRoads();
        OGR_L_SetAttributeFilter(layer, "name ILIKE '%main%'");
        const std::int64_t ogr = countOgr(layer);
        OGR_L_SetAttributeFilter(layer, nullptr);
        const std::int64_t ours = countScene(nameFilter());
        if (ogr != ours || ours == 0) {
            std::fprintf(stderr, "match counts differ: OGR %lld, FeatureFilter %lld\n", (long long)ogr,
                         (long long)ours);
            std::abort();
        }
        return true;
    }();
    (void)checked;
}

void BM_FeatureFilterField(benchmark::State& state)
{
    checkSameAnswer();
    const FeatureFilter filter = nameFilter();
    for (auto _ : state)
        benchmark::DoNotOptimize(countScene(filter));
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_FeatureFilterField)->Unit(benchmark::kMillisecond);

void ogrFilterLoop(benchmark::State& state, const char* where)
{
    checkSameAnswer();
    OGRLayerH layer = ogrRoads();
    OGR_L_SetAttributeFilter(layer, where);
    for (auto _ : state)
        benchmark::DoNotOptimize(countOgr(layer));
    OGR_L_SetAttributeFilter(layer, nullptr);
    state.SetItemsProcessed(state.iterations() * kFeatures);
}

void BM_OgrAttributeFilterILike(benchmark::State& state)
{
    ogrFilterLoop(state, "name ILIKE '%main%'");
}
BENCHMARK(BM_OgrAttributeFilterILike)->Unit(benchmark::kMillisecond);

void BM_OgrAttributeFilterLike(benchmark::State& state)
{
    ogrFilterLoop(state, "name LIKE '%main%'");
}
BENCHMARK(BM_OgrAttributeFilterLike)->Unit(benchmark::kMillisecond);

// The viewport's usual filter searches every attribute; no OGR counterpart.
void BM_FeatureFilterAnyAttribute(benchmark::State& state)
{
    FeatureFilter filter;
    filter.text = QStringLiteral("main");
    for (auto _ : state)
        benchmark::DoNotOptimize(countScene(filter));
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_FeatureFilterAnyAttribute)->Unit(benchmark::kMillisecond);

} // namespace
