#include "analysis/interop/VantrelAiQa.h"

#include "analysis/ai/AiQaReviewWorkflow.h"
#include "analysis/interop/AnalysisJsonWriters.h"

#include "core/foundation/operations/InteropText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <memory>
#include <stdexcept>

using Vantrel::Analysis::AiQaFeature;
using Vantrel::Analysis::AiQaPolicy;
using Vantrel::Analysis::AiQaReviewWorkflow;

namespace {

struct AiQaFamily;
using LastError = Vantrel::Core::Interop::InteropLastError<AiQaFamily>;

// Only std::exception is expected from the bodies; anything else still must not reach the host.
const QString Unexpected = QStringLiteral("Unknown AI QA failure.");

QJsonObject parseObject(const wchar_t* text)
{
    const char* const message = "AI QA JSON must be an object.";
    QString decoded;
    try {
        decoded = Vantrel::Core::Interop::textFromWide(text);
    } catch (const std::invalid_argument&) {
        // A unit that is no code point: the text is not JSON at all.
        throw std::invalid_argument(message);
    }
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(decoded.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::invalid_argument(message);
    return document.object();
}

QString string(const QJsonObject& object, const QString& key, const QString& fallback = QString())
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

double number(const QJsonObject& object, const QString& key, double fallback)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toDouble() : fallback;
}

AiQaReviewWorkflow& workflowOf(VantrelAiQaWorkflow* workflow)
{
    if (!workflow)
        throw std::invalid_argument("AI QA workflow is null.");
    return *reinterpret_cast<AiQaReviewWorkflow*>(workflow);
}

QList<AiQaFeature> featuresOf(const QJsonObject& document)
{
    const QJsonArray array = document.value(QStringLiteral("features")).toArray();
    QList<AiQaFeature> features;
    features.reserve(array.size());
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        AiQaFeature feature;
        feature.featureId = string(object, QStringLiteral("featureId"));
        feature.confidence = number(object, QStringLiteral("confidence"), 0.0);
        feature.geometryWkbHex = string(object, QStringLiteral("geometryWkbHex"));
        feature.provenanceSha256 = string(object, QStringLiteral("provenanceSha256"));
        features.append(feature);
    }
    return features;
}

} // namespace

extern "C" {

VantrelAiQaWorkflow* VantrelAiQa_Create(const wchar_t* policyJson)
{
    return LastError::guard<VantrelAiQaWorkflow*>(nullptr, Unexpected, [&] {
        const QJsonObject document = parseObject(policyJson);
        AiQaPolicy policy;
        policy.autoAcceptThreshold = number(document, QStringLiteral("autoAcceptThreshold"), 0.9);
        policy.reviewThreshold = number(document, QStringLiteral("reviewThreshold"), 0.5);
        auto workflow = std::make_unique<AiQaReviewWorkflow>(policy);
        return reinterpret_cast<VantrelAiQaWorkflow*>(workflow.release());
    });
}

void VantrelAiQa_Destroy(VantrelAiQaWorkflow* workflow)
{
    delete reinterpret_cast<AiQaReviewWorkflow*>(workflow);
}

int VantrelAiQa_Ingest(VantrelAiQaWorkflow* workflow, const wchar_t* ingestJson)
{
    return LastError::guard(0, Unexpected, [&] {
        const QJsonObject document = parseObject(ingestJson);
        const QList<AiQaFeature> features = featuresOf(document);
        AiQaReviewWorkflow& target = workflowOf(workflow);
        target.ingest(features, string(document, QStringLiteral("actor"), QStringLiteral("system")));
        return 1;
    });
}

int VantrelAiQa_Review(VantrelAiQaWorkflow* workflow, const wchar_t* reviewJson)
{
    return LastError::guard(0, Unexpected, [&] {
        const QJsonObject document = parseObject(reviewJson);
        const QString action = string(document, QStringLiteral("action"));
        const QString reviewer = string(document, QStringLiteral("reviewer"));
        const QString note = string(document, QStringLiteral("note"));
        const bool approve = action == QLatin1String("approve");
        const bool reject = action == QLatin1String("reject");
        if (!approve && !reject && action != QLatin1String("approvePending"))
            throw std::invalid_argument("Unknown AI QA review action.");
        AiQaReviewWorkflow& target = workflowOf(workflow);
        if (approve)
            target.approve(string(document, QStringLiteral("featureId")), reviewer, note);
        else if (reject)
            target.reject(string(document, QStringLiteral("featureId")), reviewer, note);
        else
            target.approvePending(reviewer, note);
        return 1;
    });
}

int VantrelAiQa_SnapshotJson(VantrelAiQaWorkflow* workflow, wchar_t* buffer, int capacity)
{
    return LastError::guard(-1, Unexpected, [&] {
        const QString text = Vantrel::Analysis::Interop::toCompactJsonText(workflowOf(workflow).snapshot());
        // A UTF-32 length never exceeds the UTF-16 one, so this check covers the copy too.
        Vantrel::Analysis::Interop::checkCallerBufferLength(text.size());
        return Vantrel::Core::Interop::copyTextToWide(text, buffer, capacity);
    });
}

int VantrelAiQa_LastError(wchar_t* buffer, int capacity)
{
    return LastError::copyToNoThrow(buffer, capacity);
}

} // extern "C"
