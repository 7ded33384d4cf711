#include "ai/runtime/AiSession.h"

#include "ai/runtime/AiOrtApi.h"
#include "ai/runtime/AiRunWatchdog.h"
#include "ai/runtime/AiSam3PackageProbe.h"
#include "ai/runtime/AiTensorElementType.h"

#include <onnxruntime_c_api.h>

#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

AiExecutionProvider inUse(AiExecutionProvider requested)
{
    return requested == AiExecutionProvider::Auto ? AiExecutionProvider::CPU : requested;
}

AiTensorDataType mapElementType(ONNXTensorElementDataType type)
{
    const auto mapped = AiTensorElementType::fromOnnxElementType(static_cast<std::int32_t>(type));
    if (!mapped)
        throw std::runtime_error("The ONNX model uses an unsupported tensor data type.");
    return *mapped;
}

// Releases one runtime object through the table when the scope ends.
template <typename T>
class Owned
{
public:
    using Release = void(ORT_API_CALL*)(T*);
    explicit Owned(Release release)
        : m_release(release)
    {
    }
    ~Owned()
    {
        if (m_object)
            m_release(m_object);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T** out() { return &m_object; }
    T* get() const { return m_object; }

private:
    Release m_release;
    T* m_object = nullptr;
};

std::vector<std::int64_t> dimensionsOf(const OrtApi& api, const OrtTensorTypeAndShapeInfo* info)
{
    size_t count = 0;
    AiOrtApi::check(api, api.GetDimensionsCount(info, &count));
    std::vector<std::int64_t> dims(count);
    if (count > 0)
        AiOrtApi::check(api, api.GetDimensions(info, dims.data(), count));
    return dims;
}

} // namespace

struct AiSession::State
{
    QString modelPath;
    AiExecutionProvider provider = AiExecutionProvider::CPU;
    const OrtApi* api = nullptr;
    OrtEnv* environment = nullptr;
    OrtSessionOptions* sessionOptions = nullptr;
    OrtSession* session = nullptr;
    QList<AiTensorSpec> inputs;
    QList<AiTensorSpec> outputs;
    bool shrinkArena = false;

    ~State()
    {
        inputs.clear();
        outputs.clear();
        if (session)
            api->ReleaseSession(session);
        if (sessionOptions)
            api->ReleaseSessionOptions(sessionOptions);
        if (environment)
            api->ReleaseEnv(environment);
    }

    AiTensorSpec describe(bool input, size_t index) const
    {
        OrtAllocator* allocator = nullptr;
        AiOrtApi::check(*api, api->GetAllocatorWithDefaultOptions(&allocator));
        char* name = nullptr;
        AiOrtApi::check(*api, input ? api->SessionGetInputName(session, index, allocator, &name)
                                    : api->SessionGetOutputName(session, index, allocator, &name));
        AiTensorSpec spec;
        spec.name = QString::fromUtf8(name);
        AiOrtApi::check(*api, api->AllocatorFree(allocator, name));

        Owned<OrtTypeInfo> typeInfo(api->ReleaseTypeInfo);
        AiOrtApi::check(*api, input ? api->SessionGetInputTypeInfo(session, index, typeInfo.out())
                                    : api->SessionGetOutputTypeInfo(session, index, typeInfo.out()));
        const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
        AiOrtApi::check(*api, api->CastTypeInfoToTensorInfo(typeInfo.get(), &tensorInfo));
        // Sequences and maps carry no tensor information.
        if (!tensorInfo)
            throw std::runtime_error("The ONNX model uses an unsupported tensor data type.");
        ONNXTensorElementDataType elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        AiOrtApi::check(*api, api->GetTensorElementType(tensorInfo, &elementType));
        spec.dataType = mapElementType(elementType);
        for (const std::int64_t d : dimensionsOf(*api, tensorInfo))
            spec.shape.append(d);
        spec.layout = spec.shape.size() == 4 ? AiTensorLayout::NCHW : AiTensorLayout::Unknown;
        return spec;
    }

    void appendCuda(const AiSessionOptions& options)
    {
        OrtCUDAProviderOptionsV2* cuda = nullptr;
        AiOrtApi::check(*api, api->CreateCUDAProviderOptions(&cuda));
        struct Release
        {
            const OrtApi* api;
            OrtCUDAProviderOptionsV2* cuda;
            ~Release() { api->ReleaseCUDAProviderOptions(cuda); }
        } release{api, cuda};

        const QByteArray tf32 = options.allowTf32 ? "1" : "0";
        const QByteArray limit = QByteArray::number(static_cast<qlonglong>(options.memoryBudgetBytes));
        std::vector<const char*> keys{"use_tf32"};
        std::vector<const char*> values{tf32.constData()};
        if (options.memoryBudgetBytes > 0) {
            keys.push_back("gpu_mem_limit");
            values.push_back(limit.constData());
        }
        if (options.arenaExtendSameAsRequested) {
            keys.push_back("arena_extend_strategy");
            values.push_back("kSameAsRequested");
        }
        AiOrtApi::check(*api, api->UpdateCUDAProviderOptions(cuda, keys.data(), values.data(), keys.size()));

        OrtAllocator* allocator = nullptr;
        AiOrtApi::check(*api, api->GetAllocatorWithDefaultOptions(&allocator));
        char* text = nullptr;
        AiOrtApi::check(*api, api->GetCUDAProviderOptionsAsString(cuda, allocator, &text));
        const QList<QByteArray> entries = QByteArray(text).split(';');
        AiOrtApi::check(*api, api->AllocatorFree(allocator, text));
        const bool keptPrecision = entries.contains(QByteArray("use_tf32=") + tf32);
        const bool keptLimit = options.memoryBudgetBytes <= 0 || entries.contains(QByteArray("gpu_mem_limit=") + limit);
        if (!keptPrecision || !keptLimit)
            throw std::runtime_error("CUDA provider did not retain the requested precision or arena limit.");
        AiOrtApi::check(*api, api->SessionOptionsAppendExecutionProvider_CUDA_V2(sessionOptions, cuda));
    }
};

AiSession::AiSession(const QString& modelPath, const AiSessionOptions& options)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.modelPath = modelPath;
    s.provider = inUse(options.provider);
    s.api = &AiOrtApi::get();
    const OrtApi& api = *s.api;

    AiOrtApi::check(api, api.CreateEnv(ORT_LOGGING_LEVEL_WARNING, "Vantrel.AI", &s.environment));
    AiOrtApi::check(api, api.SetLanguageProjection(s.environment, static_cast<OrtLanguageProjection>(1)));
    AiOrtApi::check(api, api.CreateSessionOptions(&s.sessionOptions));
    if (options.memoryBudgetBytes < 0)
        throw std::invalid_argument("Negative CUDA arena limit.");
    s.shrinkArena = options.shrinkArenaAfterRun && s.provider == AiExecutionProvider::CUDA;
    if (!QFileInfo::exists(modelPath))
        throw std::invalid_argument(QStringLiteral("ONNX model file does not exist: %1").arg(modelPath).toStdString());
    // The runtime opens the path itself: a FIFO would block it and a device never ends.
    if (!QFileInfo(modelPath).isFile())
        throw std::invalid_argument(
            QStringLiteral("ONNX model file is not a regular file: %1").arg(modelPath).toStdString());
    if (!isProviderAvailable(s.provider))
        throw std::invalid_argument(QStringLiteral("Requested ONNX execution provider is unavailable: %1")
                                        .arg(aiExecutionProviderName(s.provider))
                                        .toStdString());
    // SAM3 graphs are exported in a form that the runtime's graph rewrites break.
    const GraphOptimizationLevel level = AiSam3PackageProbe::isSam3Graph(modelPath) ? ORT_DISABLE_ALL : ORT_ENABLE_ALL;
    AiOrtApi::check(api, api.SetSessionGraphOptimizationLevel(s.sessionOptions, level));
    if (options.intraOpThreads > 0)
        AiOrtApi::check(api, api.SetIntraOpNumThreads(s.sessionOptions, options.intraOpThreads));
    if (options.interOpThreads > 0)
        AiOrtApi::check(api, api.SetInterOpNumThreads(s.sessionOptions, options.interOpThreads));
    if (!options.enableMemoryPattern)
        AiOrtApi::check(api, api.DisableMemPattern(s.sessionOptions));

    switch (s.provider) {
    case AiExecutionProvider::CUDA:
        s.appendCuda(options);
        break;
    case AiExecutionProvider::DirectML:
        AiOrtApi::check(api, api.SessionOptionsAppendExecutionProvider(s.sessionOptions, "DML", nullptr, nullptr, 0));
        break;
    case AiExecutionProvider::CoreML:
        AiOrtApi::check(api, api.SessionOptionsAppendExecutionProvider(s.sessionOptions, "CoreML", nullptr, nullptr, 0));
        break;
    default:
        break;
    }

    // The runtime takes file names as UTF-8 bytes on this platform.
    const QByteArray path = modelPath.toUtf8();
    AiOrtApi::check(api, api.CreateSession(s.environment, path.constData(), s.sessionOptions, &s.session));

    size_t count = 0;
    AiOrtApi::check(api, api.SessionGetInputCount(s.session, &count));
    for (size_t i = 0; i < count; ++i)
        s.inputs.append(s.describe(true, i));
    AiOrtApi::check(api, api.SessionGetOutputCount(s.session, &count));
    for (size_t i = 0; i < count; ++i)
        s.outputs.append(s.describe(false, i));
}

AiSession::AiSession(AiSession&& other) noexcept = default;
AiSession& AiSession::operator=(AiSession&& other) noexcept = default;
AiSession::~AiSession() = default;

AiInferenceResult AiSession::run(const QList<AiTensor>& inputs) const
{
    return run(inputs, AiRunControl());
}

AiInferenceResult AiSession::run(const QList<AiTensor>& given, const AiRunControl& control) const
{
    const State& s = *m_state;
    const OrtApi& api = *s.api;
    if (given.size() != s.inputs.size())
        throw std::invalid_argument("Inference input count does not match the ONNX model.");
    QSet<QString> seen;
    for (const AiTensor& tensor : given) {
        const QList<QString> errors = tensor.validationErrors();
        if (!errors.isEmpty())
            throw std::invalid_argument(errors.join(QLatin1Char(' ')).toStdString());
        if (seen.contains(tensor.name))
            throw std::invalid_argument("Inference tensor names must be unique.");
        seen.insert(tensor.name);
    }

    Owned<OrtMemoryInfo> memory(api.ReleaseMemoryInfo);
    AiOrtApi::check(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, memory.out()));

    // Every per-run object lives in these lists and is released on any exit.
    struct Values
    {
        const OrtApi& api;
        std::vector<OrtValue*> list;
        ~Values()
        {
            for (OrtValue* v : list)
                if (v)
                    api.ReleaseValue(v);
        }
    };
    std::vector<QByteArray> copies;
    std::vector<QByteArray> inputNames;
    Values inputValues{api, {}};
    copies.reserve(static_cast<size_t>(s.inputs.size()));
    for (const AiTensorSpec& declared : s.inputs) {
        const AiTensor* tensor = nullptr;
        for (const AiTensor& candidate : given) {
            if (candidate.name == declared.name) {
                tensor = &candidate;
                break;
            }
        }
        if (!tensor)
            throw std::invalid_argument(QStringLiteral("Missing ONNX input tensor: %1").arg(declared.name).toStdString());
        if (tensor->dataType != declared.dataType)
            throw std::invalid_argument(
                QStringLiteral("ONNX input tensor type mismatch: %1").arg(declared.name).toStdString());
        inputNames.push_back(declared.name.toUtf8());
        // A private copy: the runtime gets a writable buffer, the caller's bytes stay as they are.
        copies.emplace_back(tensor->data.constData(), tensor->data.size());
        QByteArray& bytes = copies.back();
        const std::vector<std::int64_t> shape(tensor->shape.cbegin(), tensor->shape.cend());
        OrtValue* value = nullptr;
        AiOrtApi::check(api, api.CreateTensorWithDataAsOrtValue(
                                 memory.get(), bytes.data(), static_cast<size_t>(bytes.size()), shape.data(),
                                 shape.size(),
                                 static_cast<ONNXTensorElementDataType>(AiTensorElementType::onnxElementType(tensor->dataType)),
                                 &value));
        inputValues.list.push_back(value);
    }
    std::vector<const char*> inputNamePointers;
    for (const QByteArray& name : inputNames)
        inputNamePointers.push_back(name.constData());
    std::vector<QByteArray> outputNames;
    std::vector<const char*> outputNamePointers;
    for (const AiTensorSpec& declared : s.outputs)
        outputNames.push_back(declared.name.toUtf8());
    for (const QByteArray& name : outputNames)
        outputNamePointers.push_back(name.constData());

    const auto started = std::chrono::steady_clock::now();
    Owned<OrtRunOptions> runOptions(api.ReleaseRunOptions);
    AiOrtApi::check(api, api.CreateRunOptions(runOptions.out()));
    if (s.shrinkArena)
        AiOrtApi::check(api, api.AddRunConfigEntry(runOptions.get(), "memory.enable_memory_arena_shrinkage", "gpu:0"));

    Values outputValues{api, std::vector<OrtValue*>(outputNamePointers.size(), nullptr)};
    OrtStatus* runStatus = nullptr;
    {
        AiRunWatchdog watchdog(api, runOptions.get());
        watchdog.start(control);
        runStatus = api.Run(s.session, runOptions.get(), inputNamePointers.data(), inputValues.list.data(),
                            inputValues.list.size(), outputNamePointers.data(), outputNamePointers.size(),
                            outputValues.list.data());
        try {
            watchdog.stopAndThrowIfStopped();
        } catch (...) {
            if (runStatus)
                api.ReleaseStatus(runStatus);
            throw;
        }
    }
    const auto stopped = std::chrono::steady_clock::now();
    AiOrtApi::check(api, runStatus);

    AiInferenceResult result;
    result.provider = s.provider;
    result.elapsedMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(stopped - started).count();
    for (qsizetype i = 0; i < s.outputs.size(); ++i) {
        OrtValue* value = outputValues.list[static_cast<size_t>(i)];
        AiTensor tensor;
        tensor.name = s.outputs[i].name;
        Owned<OrtTensorTypeAndShapeInfo> info(api.ReleaseTensorTypeAndShapeInfo);
        AiOrtApi::check(api, api.GetTensorTypeAndShape(value, info.out()));
        ONNXTensorElementDataType elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        AiOrtApi::check(api, api.GetTensorElementType(info.get(), &elementType));
        tensor.dataType = mapElementType(elementType);
        const std::vector<std::int64_t> dims = dimensionsOf(api, info.get());
        std::int64_t count = dims.empty() ? 0 : 1;
        for (const std::int64_t d : dims) {
            if (d <= 0 || count > std::numeric_limits<std::int64_t>::max() / d) {
                count = 0;
                break;
            }
            count *= d;
        }
        for (const std::int64_t d : dims)
            tensor.shape.append(d);
        const std::int64_t bytes = count * AiTensorElementType::size(tensor.dataType);
        if (bytes > 0) {
            void* data = nullptr;
            // Read only: the mutable accessor is the one the C API offers.
            AiOrtApi::check(api, api.GetTensorMutableData(value, &data));
            tensor.data = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(bytes));
        }
        result.outputs.append(tensor);
    }
    return result;
}

QList<AiTensorSpec> AiSession::inputs() const
{
    return m_state->inputs;
}

QList<AiTensorSpec> AiSession::outputs() const
{
    return m_state->outputs;
}

AiExecutionProvider AiSession::provider() const
{
    return m_state->provider;
}

QString AiSession::modelPath() const
{
    return m_state->modelPath;
}

} // namespace Vantrel::AI
