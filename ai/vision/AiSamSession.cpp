#include "ai/vision/AiSamSession.h"

#include "ai/runtime/AiSession.h"

#include <QJsonArray>
#include <QJsonValue>

#include <array>
#include <optional>
#include <stdexcept>

namespace Vantrel::AI {

const QStringList samTextGraphNames{
    QStringLiteral("vision_encoder.onnx"), QStringLiteral("text_encoder.onnx"), QStringLiteral("decoder.onnx")};
const QStringList samFpnTensorNames{QStringLiteral("fpn_hidden_state_0"), QStringLiteral("fpn_hidden_state_1"),
                                    QStringLiteral("fpn_hidden_state_2"), QStringLiteral("fpn_position_encoding_2")};

namespace {

constexpr std::int64_t kSamGiB = 1073741824;
constexpr std::array<std::int64_t, 3> kSamDefaultArena{6 * kSamGiB, 2 * kSamGiB, 3 * kSamGiB};

[[noreturn]] void samSessionFail(const char* message)
{
    throw std::invalid_argument(message);
}

} // namespace

qsizetype samGraphIndex(const QString& graph)
{
    const qsizetype index = samTextGraphNames.indexOf(graph);
    if (index < 0)
        samSessionFail("Unknown SAM3 graph.");
    return index;
}

void checkSamTensorContract(const QList<AiTensorSpec>& specs, const QStringList& expectedNames)
{
    if (specs.size() != expectedNames.size())
        samSessionFail("Unexpected SAM3 tensor count.");
    for (qsizetype i = 0; i < specs.size(); ++i) {
        const QString& expected = expectedNames.at(i);
        const bool integer = expected == QLatin1String("input_ids") || expected == QLatin1String("attention_mask");
        const AiTensorDataType type = integer ? AiTensorDataType::Int64 : AiTensorDataType::Float32;
        if (specs.at(i).name != expected || specs.at(i).dataType != type)
            samSessionFail("SAM3 graph tensor name/type does not match its profile.");
    }
}

AiSessionOptions samForcedSessionOptions(const AiSessionOptions& options, std::int64_t defaultArenaBytes)
{
    AiSessionOptions graph = options;
    graph.allowTf32 = false;
    graph.arenaExtendSameAsRequested = true;
    graph.shrinkArenaAfterRun = true;
    if (graph.memoryBudgetBytes == 0)
        graph.memoryBudgetBytes = defaultArenaBytes;
    return graph;
}

AiSessionOptions samGraphSessionOptions(const AiSessionOptions& options, qsizetype graphIndex)
{
    if (graphIndex < 0 || graphIndex >= static_cast<qsizetype>(kSamDefaultArena.size()))
        samSessionFail("Unknown SAM3 graph.");
    return samForcedSessionOptions(options, kSamDefaultArena[static_cast<std::size_t>(graphIndex)]);
}

struct AiSamSession::Impl
{
    AiSamModelPackage package;
    std::array<std::optional<AiSession>, 3> graphs;

    const AiSession& graph(const QString& name) const
    {
        return *graphs[static_cast<std::size_t>(samGraphIndex(name))];
    }
};

AiSamSession::AiSamSession(const QString& manifestPath, const AiSessionOptions& options)
    : m_impl(std::make_unique<Impl>())
{
    Impl& s = *m_impl;
    s.package = AiSamModelPackage::load(manifestPath);
    if (s.package.manifest().value(QLatin1String("status")) != QJsonValue(QStringLiteral("validated_cuda_fixed_profile")))
        samSessionFail("SAM3 package has not passed fixed-profile parity validation.");
    for (qsizetype i = 0; i < samTextGraphNames.size(); ++i) {
        const QString path = s.package.graphPath(samTextGraphNames.at(i));
        s.graphs[static_cast<std::size_t>(i)].emplace(path, samGraphSessionOptions(options, i));
    }
    const AiSession& vision = *s.graphs[0];
    const AiSession& text = *s.graphs[1];
    const AiSession& decoder = *s.graphs[2];
    QStringList decoderInputs = samFpnTensorNames;
    decoderInputs << QStringLiteral("text_features") << QStringLiteral("attention_mask");
    QStringList decoderOutputs;
    for (const QJsonValue& name : s.package.manifest().value(QLatin1String("decoder_outputs")).toArray())
        decoderOutputs.append(name.toString());
    checkSamTensorContract(vision.inputs(), {QStringLiteral("pixel_values")});
    checkSamTensorContract(vision.outputs(), samFpnTensorNames);
    checkSamTensorContract(text.inputs(), {QStringLiteral("input_ids"), QStringLiteral("attention_mask")});
    checkSamTensorContract(text.outputs(), {QStringLiteral("text_features")});
    checkSamTensorContract(decoder.inputs(), decoderInputs);
    checkSamTensorContract(decoder.outputs(), decoderOutputs);

    const QList<std::int64_t> pixels{1, 3, 1008, 1008};
    const QList<std::int64_t> tokens{1, 32};
    if (vision.inputs().at(0).shape != pixels || text.inputs().at(0).shape != tokens
        || text.inputs().at(1).shape != tokens)
        samSessionFail("SAM3 graph input dimensions do not match the fixed profile.");
}

AiSamSession::AiSamSession(AiSamSession&& other) noexcept = default;
AiSamSession& AiSamSession::operator=(AiSamSession&& other) noexcept = default;
AiSamSession::~AiSamSession() = default;

QList<AiTensorSpec> AiSamSession::inputs(const QString& graph) const
{
    return m_impl->graph(graph).inputs();
}

QList<AiTensorSpec> AiSamSession::outputs(const QString& graph) const
{
    return m_impl->graph(graph).outputs();
}

AiSamModelPackage AiSamSession::package() const
{
    return m_impl->package;
}

AiExecutionProvider AiSamSession::provider() const
{
    return m_impl->graphs[0]->provider();
}

AiInferenceResult AiSamSession::runGraph(const QString& graph, const QList<AiTensor>& inputs,
                                         const AiRunControl& control) const
{
    return m_impl->graph(graph).run(inputs, control);
}

} // namespace Vantrel::AI
