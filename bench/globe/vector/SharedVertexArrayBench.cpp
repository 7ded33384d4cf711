// The globe's chunked copy-on-write vertex array beside a plain
// std::vector<GlobeRenderVertex> doing the same work: growing by single
// appends, appending a 1M-vertex array, and copying one to recolour a few
// thousand vertices. Arrays charge a 1 GiB test budget, as they charge the
// shared CPU root in the library.
#include "globe/vector/BudgetAdmission.h"
#include "globe/vector/VectorMeshInstances.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include <memory>
#include <vector>

namespace {

using Vertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>;
using Array = Vantrel3D::SharedVertexArray<Vertex>;

constexpr int growCount = 2'000'000;
constexpr int shareCount = 1'000'000;
constexpr std::uint64_t recolorFirst = 400'000;
constexpr std::uint64_t recolorCount = 4'000;

Array::Admission benchAdmission()
{
    static const auto budget = std::make_shared<Vantrel3D::ResourceAdmissionBudget>(1ull << 30, nullptr);
    return Vantrel3D::GlobeRuntime::budgetAdmission(budget);
}

Vertex benchVertex(int i)
{
    Vertex vertex;
    vertex.position = {static_cast<float>(i), 0.5f, -0.5f};
    vertex.kind = 3;
    return vertex;
}

const Array& benchSharedSource()
{
    static const Array source = [] {
        Array array(benchAdmission());
        for (int i = 0; i < shareCount; ++i) {
            array.appendVertex(benchVertex(i));
        }
        return array;
    }();
    return source;
}

const std::vector<Vertex>& benchVectorSource()
{
    static const std::vector<Vertex> source = [] {
        std::vector<Vertex> vertices;
        for (int i = 0; i < shareCount; ++i) {
            vertices.push_back(benchVertex(i));
        }
        return vertices;
    }();
    return source;
}

void BM_Grow_SharedVertexArray(benchmark::State& state)
{
    for (auto _ : state) {
        Array array(benchAdmission());
        for (int i = 0; i < growCount; ++i) {
            array.appendVertex(benchVertex(i));
        }
        benchmark::DoNotOptimize(array.vertexCount);
    }
    state.SetItemsProcessed(state.iterations() * growCount);
}
BENCHMARK(BM_Grow_SharedVertexArray)->Unit(benchmark::kMillisecond);

void BM_Grow_StdVector(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Vertex> vertices;
        for (int i = 0; i < growCount; ++i) {
            vertices.push_back(benchVertex(i));
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * growCount);
}
BENCHMARK(BM_Grow_StdVector)->Unit(benchmark::kMillisecond);

void BM_Append1M_SharedVertexArray(benchmark::State& state)
{
    const Array& source = benchSharedSource();
    for (auto _ : state) {
        Array target(benchAdmission());
        target.appendVertex(benchVertex(-1));
        target.append(source);
        benchmark::DoNotOptimize(target.vertexCount);
    }
}
BENCHMARK(BM_Append1M_SharedVertexArray)->Unit(benchmark::kMicrosecond);

void BM_Append1M_StdVector(benchmark::State& state)
{
    const std::vector<Vertex>& source = benchVectorSource();
    for (auto _ : state) {
        std::vector<Vertex> target{benchVertex(-1)};
        target.insert(target.end(), source.begin(), source.end());
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_Append1M_StdVector)->Unit(benchmark::kMicrosecond);

void BM_CopyRecolor1M_SharedVertexArray(benchmark::State& state)
{
    const Array& source = benchSharedSource();
    for (auto _ : state) {
        Array copy = source;
        copy.recolor(recolorFirst, recolorCount, 1.0f, 0.25f, 0.0f);
        benchmark::DoNotOptimize(copy.vertexCount);
    }
}
BENCHMARK(BM_CopyRecolor1M_SharedVertexArray)->Unit(benchmark::kMicrosecond);

void BM_CopyRecolor1M_StdVector(benchmark::State& state)
{
    const std::vector<Vertex>& source = benchVectorSource();
    const std::array<std::uint8_t, 3> color{255, 64, 0};
    for (auto _ : state) {
        std::vector<Vertex> copy = source;
        for (std::uint64_t i = recolorFirst; i < recolorFirst + recolorCount; ++i) {
            copy[i].color = color;
        }
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyRecolor1M_StdVector)->Unit(benchmark::kMicrosecond);

} // namespace
