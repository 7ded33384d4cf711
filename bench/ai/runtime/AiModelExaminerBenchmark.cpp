// Inspecting a 50 MB convolution model: AiModelInspector::inspect against the same work written
// directly on ONNX Runtime's C API (CPU session, tensor listing) with OpenSSL hashing the file.
#include "ai/runtime/AiModelExaminer.h"
#include "AiBenchModels.h"
#include "AiBenchOpenSsl.h"

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Vantrel::AI;

namespace {

void BM_AiModelInspectorInspect(benchmark::State& state)
{
    const QString path = benchModelPath("conv_large.onnx");
    for (auto _ : state) {
        const AiModelInspection inspection = AiModelInspector::inspect(path);
        if (!inspection.succeeded())
            state.SkipWithError(inspection.error.toStdString().c_str());
        benchmark::DoNotOptimize(inspection.inputs.size());
    }
}

void check(const OrtApi* api, OrtStatus* status)
{
    if (status) {
        std::fprintf(stderr, "%s\n", api->GetErrorMessage(status));
        api->ReleaseStatus(status);
        std::abort();
    }
}

struct TensorInfo
{
    std::string name;
    ONNXTensorElementDataType type;
    std::vector<int64_t> shape;
};

std::vector<TensorInfo> listTensors(const OrtApi* api, OrtSession* session, OrtAllocator* allocator, bool inputs)
{
    size_t count = 0;
    check(api, inputs ? api->SessionGetInputCount(session, &count) : api->SessionGetOutputCount(session, &count));
    std::vector<TensorInfo> list;
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        check(api, inputs ? api->SessionGetInputName(session, i, allocator, &name)
                          : api->SessionGetOutputName(session, i, allocator, &name));
        OrtTypeInfo* type = nullptr;
        check(api, inputs ? api->SessionGetInputTypeInfo(session, i, &type)
                          : api->SessionGetOutputTypeInfo(session, i, &type));
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        check(api, api->CastTypeInfoToTensorInfo(type, &tensor));
        TensorInfo info{name, ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED, {}};
        check(api, api->GetTensorElementType(tensor, &info.type));
        size_t dims = 0;
        check(api, api->GetDimensionsCount(tensor, &dims));
        info.shape.resize(dims);
        check(api, api->GetDimensions(tensor, info.shape.data(), dims));
        api->ReleaseTypeInfo(type);
        check(api, api->AllocatorFree(allocator, name));
        list.push_back(std::move(info));
    }
    return list;
}

// The peer: hash, one CPU session, the tensor lists, close.
void BM_OnnxRuntimeCApiInspect(benchmark::State& state)
{
    const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    OrtEnv* env = nullptr;
    check(api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &env));
    const QByteArray path = benchModelPath("conv_large.onnx").toUtf8();
    for (auto _ : state) {
        benchmark::DoNotOptimize(opensslSha256File(path.constData()));
        OrtSessionOptions* options = nullptr;
        check(api, api->CreateSessionOptions(&options));
        check(api, api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
        OrtSession* session = nullptr;
        check(api, api->CreateSession(env, path.constData(), options, &session));
        OrtAllocator* allocator = nullptr;
        check(api, api->GetAllocatorWithDefaultOptions(&allocator));
        benchmark::DoNotOptimize(listTensors(api, session, allocator, true).size());
        benchmark::DoNotOptimize(listTensors(api, session, allocator, false).size());
        api->ReleaseSession(session);
        api->ReleaseSessionOptions(options);
    }
    api->ReleaseEnv(env);
}

} // namespace

BENCHMARK(BM_AiModelInspectorInspect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnnxRuntimeCApiInspect)->Unit(benchmark::kMillisecond);
