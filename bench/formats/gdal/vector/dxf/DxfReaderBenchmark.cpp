// Reading one generated ~50 MB DXF drawing: GisLayerDXF::open against GDAL's
// DXF driver reading the same file with a plain feature loop that touches
// every geometry and the layer and handle fields, once dropping each feature
// and once keeping them all (the layer holds every shape in memory).
//
// BM_EarlierReader_Open runs the reader as it was before its groups were held
// as byte ranges (the tests' oracle), for before/after in one binary.
//
// With VANTREL_DXF_BENCH_FILE set, the drawing is written there once and
// reused, so a run measured for peak memory does not pay for writing it.
//
// Each runs once and three times. Run the single runs one per process: that
// is a first open in a fresh process. Later opens in one process can reuse
// memory the allocator kept from the previous one, which on machines where a
// page fault is dear (virtual machines) changes the time several-fold; the
// "page_faults" counter (minor faults per iteration) shows which case a run was.
//
// The drawing is a seeded mix of what site plans hold: parcels and roads as
// LWPOLYLINE, old-style POLYLINE, LINE, POINT, TEXT, CIRCLE, ARC and HATCH
// with a hole, written with the right-aligned group codes of CAD programs.
#include "formats/gdal/vector/dxf/GisLayerDXF.h"
#include "support/formats/gdal/vector/dxf/ReferenceDxfLayer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Vantrel::Formats::Tests::Dxf::ReferenceDxfLayer;
using Vantrel::Formats::Vector::Dxf::GisLayerDXF;

namespace {

constexpr long long TargetBytes = 50LL * 1024 * 1024;

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Minor page faults per iteration since `before` (a minorFaults() reading).
void reportPageFaults(benchmark::State& state, long before)
{
    state.counters["page_faults"] = double(minorFaults() - before) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

class DxfWriter {
public:
    void group(int code, const std::string& value)
    {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%3d\n", code);
        m_text += buffer;
        m_text += value;
        m_text += '\n';
    }
    void number(int code, double value)
    {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
        group(code, std::string(buffer, result.ptr));
    }
    void point(double x, double y)
    {
        number(10, x);
        number(20, y);
    }
    std::string& text() { return m_text; }

private:
    std::string m_text;
};

class Drawing {
public:
    static Drawing& instance()
    {
        static Drawing drawing;
        return drawing;
    }
    const QString& path() const { return m_path; }
    qint64 bytes() const { return m_bytes; }

private:
    Drawing()
    {
        m_path = qEnvironmentVariable("VANTREL_DXF_BENCH_FILE");
        if (m_path.isEmpty())
            m_path = QDir(m_dir.path()).filePath(QStringLiteral("siteplan.dxf"));
        else if (QFileInfo::exists(m_path)) {
            m_bytes = QFileInfo(m_path).size();
            return;
        }
        DxfWriter out;
        out.group(0, "SECTION");
        out.group(2, "HEADER");
        out.group(9, "$ACADVER");
        out.group(1, "AC1015");
        out.group(0, "ENDSEC");
        out.group(0, "SECTION");
        out.group(2, "ENTITIES");
        std::mt19937_64 random(20260213);
        std::uniform_real_distribution<double> east(500000.0, 520000.0);
        std::uniform_real_distribution<double> north(5400000.0, 5420000.0);
        std::uniform_real_distribution<double> step(-15.0, 15.0);
        std::uniform_int_distribution<int> vertices(4, 40);
        std::uniform_int_distribution<int> kind(0, 99);
        const char* layers[] = {"PARCELS", "ROADS", "BUILDINGS", "TREES", "ANNOTATION", "HATCH"};
        long long handle = 0x100;
        while (static_cast<long long>(out.text().size()) < TargetBytes) {
            const int k = kind(random);
            const double x = east(random);
            const double y = north(random);
            char handleText[24];
            std::snprintf(handleText, sizeof handleText, "%llX", handle++);
            const auto common = [&](const char* type, int layer) {
                out.group(0, type);
                out.group(5, handleText);
                out.group(100, "AcDbEntity");
                out.group(8, layers[layer]);
            };
            if (k < 45) {
                common("LWPOLYLINE", k % 2);
                out.group(100, "AcDbPolyline");
                const int n = vertices(random);
                out.group(90, std::to_string(n));
                out.group(70, k % 2 == 0 ? "1" : "0");
                double px = x, py = y;
                for (int v = 0; v < n; ++v) {
                    out.point(px, py);
                    px += step(random);
                    py += step(random);
                }
            } else if (k < 55) {
                common("POLYLINE", 2);
                out.group(66, "1");
                out.group(70, "1");
                double px = x, py = y;
                for (int v = vertices(random); v > 0; --v) {
                    common("VERTEX", 2);
                    out.point(px, py);
                    out.number(30, 0.0);
                    px += step(random);
                    py += step(random);
                }
                common("SEQEND", 2);
            } else if (k < 65) {
                common("LINE", 1);
                out.point(x, y);
                out.number(11, x + step(random));
                out.number(21, y + step(random));
            } else if (k < 75) {
                common("POINT", 3);
                out.point(x, y);
                out.number(30, 0.0);
            } else if (k < 83) {
                common("TEXT", 4);
                out.point(x, y);
                out.number(40, 2.5);
                out.group(1, "Parcel " + std::to_string(handle));
            } else if (k < 90) {
                common("CIRCLE", 3);
                out.point(x, y);
                out.number(40, 1.0 + (k % 7));
            } else if (k < 95) {
                common("ARC", 1);
                out.point(x, y);
                out.number(40, 5.0 + (k % 11));
                out.number(50, 10.0 * (k % 36));
                out.number(51, 10.0 * ((k + 13) % 36));
            } else {
                common("HATCH", 5);
                out.group(100, "AcDbHatch");
                out.group(2, "SOLID");
                out.group(70, "1");
                out.group(91, "2");
                const double sizes[] = {40.0, 10.0};
                for (const double size : sizes) {
                    const double ox = size < 20.0 ? x + 15.0 : x;
                    const double oy = size < 20.0 ? y + 15.0 : y;
                    out.group(92, "2");
                    out.group(72, "0");
                    out.group(73, "1");
                    out.group(93, "5");
                    out.point(ox, oy);
                    out.point(ox + size, oy);
                    out.point(ox + size, oy + size);
                    out.point(ox, oy + size);
                    out.point(ox, oy);
                    out.group(97, "0");
                }
                out.group(75, "0");
                out.group(76, "1");
                out.group(98, "0");
            }
        }
        out.group(0, "ENDSEC");
        out.group(0, "EOF");
        std::FILE* file = std::fopen(m_path.toUtf8().constData(), "wb");
        if (file != nullptr) {
            std::fwrite(out.text().data(), 1, out.text().size(), file);
            std::fclose(file);
        }
        m_bytes = QFileInfo(m_path).size();
    }

    QTemporaryDir m_dir;
    QString m_path;
    qint64 m_bytes = 0;
};

template <typename Layer>
void openLayer(benchmark::State& state)
{
    const Drawing& drawing = Drawing::instance();
    qint64 features = 0;
    const long faults = minorFaults();
    for (auto _ : state) {
        Layer layer(drawing.path());
        try {
            layer.open();
        } catch (const std::runtime_error& error) {
            // A drawing without entities still measures the reading itself.
            state.SkipWithError(error.what());
            break;
        }
        features = layer.count();
        benchmark::DoNotOptimize(layer.items().last());
    }
    state.counters["features"] = double(features);
    reportPageFaults(state, faults);
    state.SetBytesProcessed(state.iterations() * drawing.bytes());
}

void BM_GisLayerDXF_Open(benchmark::State& state)
{
    openLayer<GisLayerDXF>(state);
}

void BM_EarlierReader_Open(benchmark::State& state)
{
    openLayer<ReferenceDxfLayer>(state);
}

// Both GDAL runs touch every geometry and the layer and handle fields; the
// second also keeps the features until the end, as the layer keeps its shapes.
void readWithGdal(benchmark::State& state, bool keepFeatures)
{
    const Drawing& drawing = Drawing::instance();
    GDALAllRegister();
    qint64 features = 0;
    const long faults = minorFaults();
    for (auto _ : state) {
        const char* const drivers[] = {"DXF", nullptr};
        GDALDataset* dataset = GDALDataset::FromHandle(GDALOpenEx(drawing.path().toUtf8().constData(),
                                                                  GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
                                                                  nullptr, nullptr));
        if (dataset == nullptr) {
            state.SkipWithError("GDAL cannot open the drawing");
            return;
        }
        OGRLayer* layer = dataset->GetLayer(0);
        const int layerField = layer->GetLayerDefn()->GetFieldIndex("Layer");
        const int handleField = layer->GetLayerDefn()->GetFieldIndex("EntityHandle");
        std::vector<std::unique_ptr<OGRFeature>> kept;
        features = 0;
        double sum = 0.0;
        while (OGRFeature* feature = layer->GetNextFeature()) {
            if (const OGRGeometry* geometry = feature->GetGeometryRef()) {
                OGREnvelope envelope;
                geometry->getEnvelope(&envelope);
                sum += envelope.MinX;
            }
            benchmark::DoNotOptimize(feature->GetFieldAsString(layerField));
            benchmark::DoNotOptimize(feature->GetFieldAsString(handleField));
            ++features;
            if (keepFeatures)
                kept.emplace_back(feature);
            else
                OGRFeature::DestroyFeature(feature);
        }
        benchmark::DoNotOptimize(sum);
        kept.clear();
        GDALClose(dataset);
    }
    state.counters["features"] = double(features);
    reportPageFaults(state, faults);
    state.SetBytesProcessed(state.iterations() * drawing.bytes());
}

void BM_GdalDxfDriver_Read(benchmark::State& state)
{
    readWithGdal(state, false);
}

void BM_GdalDxfDriver_ReadAndKeep(benchmark::State& state)
{
    readWithGdal(state, true);
}

} // namespace

// Each side once (the cold first read), then three times.
[[maybe_unused]] const bool registered = [] {
    using Run = void (*)(benchmark::State&);
    const std::pair<const char*, Run> runs[] = {
        {"BM_GisLayerDXF_Open", BM_GisLayerDXF_Open},
        {"BM_EarlierReader_Open", BM_EarlierReader_Open},
        {"BM_GdalDxfDriver_Read", BM_GdalDxfDriver_Read},
        {"BM_GdalDxfDriver_ReadAndKeep", BM_GdalDxfDriver_ReadAndKeep},
    };
    for (const int iterations : {1, 3}) {
        for (const auto& [name, run] : runs)
            benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    }
    return true;
}();
