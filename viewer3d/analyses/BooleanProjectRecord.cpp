#include "viewer3d/analyses/BooleanProjectRecord.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/analyses/CityBooleanRenderModel.h"
#include "viewer3d/analyses/CityBooleanSnapshot.h"
#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/SceneReference.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr qsizetype kBooleanRecordIdCharacters = 256;
constexpr qsizetype kBooleanRecordFeatureCharacters = 1024;
constexpr double kBooleanRecordOperandTriangles = 10000.0;
constexpr double kBooleanRecordFaceIndex = 10000000.0;

[[noreturn]] void refuseBooleanRecord()
{
    throw std::runtime_error("Invalid or incompatible saved Boolean result");
}

QString booleanRecordKey(const char* key)
{
    return QString::fromLatin1(key);
}

// A JSON number with no fractional part within [low, high].
bool booleanRecordIntegral(const QJsonValue& value, double low, double high, double& out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!(number >= low && number <= high) || std::floor(number) != number)
        return false;
    out = number;
    return true;
}

bool booleanRecordFeatureText(const QJsonValue& value)
{
    return value.isString() && !value.toString().isEmpty()
        && value.toString().size() <= kBooleanRecordFeatureCharacters;
}

BooleanSourceExpectation booleanRecordSource(const QJsonValue& value, const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    const QJsonObject context = value.toObject();
    double count = 0.0;
    if (!booleanRecordIntegral(context.value(booleanRecordKey("count")), 1.0, kBooleanRecordOperandTriangles, count))
        refuseBooleanRecord();
    BooleanSourceExpectation source;
    source.count = static_cast<std::uint64_t>(count);
    source.sha256 = context.value(booleanRecordKey("sha256")).toString();
    const QJsonValue featuresValue = context.value(booleanRecordKey("features"));
    if (!featuresValue.isArray())
        refuseBooleanRecord();
    const QJsonArray features = featuresValue.toArray();
    if (!features.isEmpty() && static_cast<std::uint64_t>(features.size()) != source.count)
        refuseBooleanRecord();
    source.features.reserve(static_cast<std::size_t>(features.size()));
    for (const QJsonValue& entry : features) {
        pollCancel3D(cancel);
        const QJsonArray pair = entry.toArray();
        if (!entry.isArray() || pair.size() != 2 || !booleanRecordFeatureText(pair[0])
            || !booleanRecordFeatureText(pair[1]))
            refuseBooleanRecord();
        source.features.emplace_back(pair[0].toString(), pair[1].toString());
    }
    return source;
}

QJsonObject booleanRecordContext(const BooleanSourceExpectation& source)
{
    QJsonArray features;
    for (const std::pair<QString, QString>& feature : source.features)
        features.append(QJsonArray{feature.first, feature.second});
    return QJsonObject{{booleanRecordKey("count"), static_cast<qint64>(source.count)},
        {booleanRecordKey("features"), features}, {booleanRecordKey("sha256"), source.sha256}};
}

} // namespace

QJsonObject saveBooleanProject(const CityBooleanAnalysisLayer& layer, bool visible, const QString& sceneId,
    const std::shared_ptr<const SceneReference>& reference)
{
    // Identity, not equality: an equal frame of another scene object is not this scene.
    if (!reference || reference.get() != layer.reference.get() || layer.sceneId != sceneId
        || layer.resultBytes.isEmpty())
        throw std::runtime_error("Boolean result does not belong to this project scene");

    QJsonArray faces;
    for (const std::pair<std::uint64_t, std::uint64_t>& face : layer.faces)
        faces.append(QJsonArray{static_cast<qint64>(face.first), static_cast<qint64>(face.second)});
    const QJsonObject payload{
        {booleanRecordKey("context"),
            QJsonArray{booleanRecordContext(layer.expectation.sources[0]),
                booleanRecordContext(layer.expectation.sources[1])}},
        {booleanRecordKey("faces"), faces},
        {booleanRecordKey("frame"), booleanFrame(*reference)},
        {booleanRecordKey("id"), layer.id},
        {booleanRecordKey("result"), Vantrel::Core::Serialization::JsonText::parse(layer.resultBytes).object()},
        {booleanRecordKey("revision"), QString::number(layer.revision)},
        {booleanRecordKey("sceneId"), sceneId},
        {booleanRecordKey("visible"), visible}};
    const QJsonObject record{{booleanRecordKey("payload"), payload}, {booleanRecordKey("schema"), 1},
        {booleanRecordKey("sha256"), booleanDigest(payload)}};

    // Never hand out a record this reader would refuse.
    restoreBooleanProject(record, sceneId, reference, {});
    return record;
}

RestoredBoolean restoreBooleanProject(const QJsonObject& record, const QString& sceneId,
    std::shared_ptr<const SceneReference> reference, const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    if (!reference)
        refuseBooleanRecord();

    const QJsonValue schema = record.value(booleanRecordKey("schema"));
    const QJsonValue payloadValue = record.value(booleanRecordKey("payload"));
    const QJsonValue digest = record.value(booleanRecordKey("sha256"));
    if (!schema.isDouble() || schema.toDouble() != 1.0 || !payloadValue.isObject() || !digest.isString())
        refuseBooleanRecord();
    const QJsonObject payload = payloadValue.toObject();
    if (booleanDigest(payload) != digest.toString())
        refuseBooleanRecord();

    const QJsonValue savedScene = payload.value(booleanRecordKey("sceneId"));
    if (!savedScene.isString() || savedScene.toString() != sceneId)
        refuseBooleanRecord();

    const QJsonValue frameValue = payload.value(booleanRecordKey("frame"));
    const QJsonArray frame = frameValue.toArray();
    const QJsonArray expectedFrame = booleanFrame(*reference);
    if (!frameValue.isArray() || frame.size() != expectedFrame.size())
        refuseBooleanRecord();
    for (qsizetype i = 0; i < frame.size(); ++i) {
        if (!frame[i].isDouble() || frame[i].toDouble() != expectedFrame[i].toDouble())
            refuseBooleanRecord();
    }

    const QJsonValue idValue = payload.value(booleanRecordKey("id"));
    const QJsonValue visibleValue = payload.value(booleanRecordKey("visible"));
    if (!idValue.isString() || idValue.toString().isEmpty() || idValue.toString().size() > kBooleanRecordIdCharacters
        || !visibleValue.isBool())
        refuseBooleanRecord();

    // Canonical only: no sign, spaces or leading zeros.
    const QJsonValue revisionValue = payload.value(booleanRecordKey("revision"));
    bool revisionOk = false;
    const std::uint64_t revision = revisionValue.toString().toULongLong(&revisionOk, 10);
    if (!revisionValue.isString() || !revisionOk || QString::number(revision) != revisionValue.toString())
        refuseBooleanRecord();

    const QJsonValue resultValue = payload.value(booleanRecordKey("result"));
    const QJsonValue contextValue = payload.value(booleanRecordKey("context"));
    const QJsonValue facesValue = payload.value(booleanRecordKey("faces"));
    if (!resultValue.isObject() || !contextValue.isArray() || contextValue.toArray().size() != 2
        || !facesValue.isArray())
        refuseBooleanRecord();
    const QJsonObject result = resultValue.toObject();
    const QJsonArray context = contextValue.toArray();

    auto layer = std::make_shared<CityBooleanAnalysisLayer>();
    layer->id = idValue.toString();
    layer->sceneId = sceneId;
    layer->revision = revision;
    layer->reference = std::move(reference);
    layer->operation = result.value(booleanRecordKey("operation")).toString();
    layer->expectation.operation = layer->operation;
    const QJsonValue originValue = result.value(booleanRecordKey("origin"));
    const QJsonArray origin = originValue.toArray();
    if (!originValue.isArray() || origin.size() != 3)
        refuseBooleanRecord();
    layer->expectation.origin = {origin[0].toDouble(), origin[1].toDouble(), origin[2].toDouble()};

    for (qsizetype i = 0; i < 2; ++i) {
        layer->expectation.sources[static_cast<std::size_t>(i)] = booleanRecordSource(context[i], cancel);
        layer->sourceSha256[static_cast<std::size_t>(i)] = layer->expectation.sources[static_cast<std::size_t>(i)].sha256;
    }

    layer->resultBytes =
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(result), QJsonDocument::Compact);
    layer->result = readValidatedBooleanResult(layer->resultBytes, layer->expectation, cancel);

    const QJsonArray faces = facesValue.toArray();
    if (static_cast<std::uint64_t>(faces.size()) != layer->result.geometry.triangles.size())
        refuseBooleanRecord();
    layer->faces.reserve(static_cast<std::size_t>(faces.size()));
    for (const QJsonValue& entry : faces) {
        pollCancel3D(cancel);
        const QJsonArray pair = entry.toArray();
        double surface = 0.0;
        double triangle = 0.0;
        if (!entry.isArray() || pair.size() != 2
            || !booleanRecordIntegral(pair[0], 0.0, kBooleanRecordFaceIndex, surface)
            || !booleanRecordIntegral(pair[1], 0.0, kBooleanRecordFaceIndex, triangle))
            refuseBooleanRecord();
        layer->faces.emplace_back(static_cast<std::uint64_t>(surface), static_cast<std::uint64_t>(triangle));
    }

    RestoredBoolean restored;
    restored.renderModel = cityBooleanRenderModel(*layer, cancel);
    pollCancel3D(cancel);
    restored.layer = std::move(layer);
    restored.visible = visibleValue.toBool();
    return restored;
}

} // namespace Vantrel3D
