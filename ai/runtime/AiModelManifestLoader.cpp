#include "ai/runtime/AiModelManifestLoader.h"
#include "core/foundation/serialization/JsonText.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

std::invalid_argument invalid(const QString& message)
{
    return std::invalid_argument(message.toStdString());
}

QString text(const QJsonObject& o, const char* key, const QString& fallback = QString())
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

// An integral JSON number inside [low, high], else nothing.
std::optional<double> integral(const QJsonValue& v, double low, double high)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < low || d > high)
        return std::nullopt;
    return d;
}

std::int32_t int32Value(const QJsonValue& v, std::int32_t fallback)
{
    const auto d = integral(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return d ? static_cast<std::int32_t>(*d) : fallback;
}

std::int32_t int32(const QJsonObject& o, const char* key, std::int32_t fallback)
{
    return int32Value(o.value(QLatin1String(key)), fallback);
}

std::int64_t int64Value(const QJsonValue& v)
{
    // 2^63 itself is not representable; the largest double below it is.
    const auto d = integral(v, -9223372036854775808.0, 9223372036854774784.0);
    return d ? static_cast<std::int64_t>(*d) : 0;
}

double number(const QJsonObject& o, const char* key, double fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

QJsonObject object(const QJsonValue& v)
{
    return v.isObject() ? v.toObject() : QJsonObject();
}

QJsonArray array(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isArray() ? v.toArray() : QJsonArray();
}

QVariantMap variantMap(const QJsonObject& o, const char* key)
{
    return object(o.value(QLatin1String(key))).toVariantMap();
}

QList<double> numbers(const QJsonObject& o, const char* key)
{
    QList<double> values;
    for (const QJsonValue v : array(o, key))
        values.append(v.isDouble() ? v.toDouble() : 0.0);
    return values;
}

AiTaskKind taskFrom(const QString& raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return AiTaskKind::Unspecified;
    for (std::int32_t i = 0; i <= 8; ++i) {
        const auto kind = static_cast<AiTaskKind>(i);
        if (t.compare(aiTaskKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    }
    throw invalid(QStringLiteral("Unsupported AI task '%1'.").arg(raw));
}

AiTensorDataType dataTypeFrom(const QString& raw)
{
    const QString t = raw.trimmed();
    for (std::int32_t i = 0; i <= 4; ++i) {
        const auto type = static_cast<AiTensorDataType>(i);
        if (!t.isEmpty() && t.compare(aiTensorDataTypeName(type), Qt::CaseInsensitive) == 0)
            return type;
    }
    throw invalid(QStringLiteral("Unsupported AI tensor data type."));
}

AiTensorLayout layoutFrom(const QString& raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("UNKNOWN"), Qt::CaseInsensitive) == 0)
        return AiTensorLayout::Unknown;
    if (t.compare(QLatin1String("NCHW"), Qt::CaseInsensitive) == 0)
        return AiTensorLayout::NCHW;
    if (t.compare(QLatin1String("NHWC"), Qt::CaseInsensitive) == 0)
        return AiTensorLayout::NHWC;
    throw invalid(QStringLiteral("Unsupported AI tensor layout."));
}

AiOutputKind kindFrom(const QString& raw)
{
    const QString t = raw.trimmed();
    for (std::int32_t i = 0; i <= 3; ++i) {
        const auto kind = static_cast<AiOutputKind>(i);
        if (t.compare(aiOutputKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    }
    throw invalid(QStringLiteral("Unsupported AI materialization kind '%1'.").arg(raw));
}

QList<AiTensorSpec> tensors(const QJsonObject& o, const char* key)
{
    QList<AiTensorSpec> list;
    for (const QJsonValue element : array(o, key)) {
        const QJsonObject t = object(element);
        AiTensorSpec spec;
        spec.name = text(t, "name");
        const QJsonValue type = t.value(QLatin1String("dataType"));
        if (type.isString())
            spec.dataType = dataTypeFrom(type.toString());
        spec.layout = layoutFrom(text(t, "layout"));
        for (const QJsonValue d : array(t, "shape"))
            spec.shape.append(int64Value(d));
        list.append(spec);
    }
    return list;
}

} // namespace

AiModelManifest AiModelManifestLoader::fromFile(const QString& path)
{
    // Only a regular file: a FIFO would block the open and a device never ends.
    QFile file;
    if (!Vantrel::Core::Serialization::PlainFileSource::open(file, path))
        throw std::runtime_error(QStringLiteral("Could not open AI model manifest: %1").arg(path).toStdString());
    // One byte past the limit tells a file that is too large without holding it.
    const QByteArray json = file.read(kMaxManifestBytes + 1);
    if (json.size() > kMaxManifestBytes)
        throw std::runtime_error(QStringLiteral("AI model manifest is larger than %1 bytes: %2")
                                     .arg(kMaxManifestBytes)
                                     .arg(path)
                                     .toStdString());
    return fromJson(json);
}

AiModelManifest AiModelManifestLoader::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw invalid(QStringLiteral("Invalid AI model manifest JSON: %1").arg(error.errorString()));
    return fromJsonObject(document.object());
}

AiModelManifest AiModelManifestLoader::fromJsonObject(const QJsonObject& o)
{
    AiModelManifest m;
    m.schemaVersion = text(o, "schemaVersion", m.schemaVersion);
    m.id = text(o, "id");
    m.version = text(o, "version");
    m.task = taskFrom(text(o, "task"));
    m.modelPath = text(o, "modelPath");
    m.modelSha256 = text(o, "modelSha256");
    m.description = text(o, "description");
    m.inputs = tensors(o, "inputs");
    m.outputs = tensors(o, "outputs");

    for (const QJsonValue element : array(o, "inputAdapters")) {
        const QJsonObject a = object(element);
        AiInputAdapterSpec spec;
        spec.tensor = text(a, "tensor");
        spec.source = text(a, "source", spec.source);
        for (const QJsonValue b : array(a, "bands"))
            spec.bands.append(int32Value(b, 0));
        spec.colorSpace = text(a, "colorSpace");
        spec.resize = text(a, "resize", spec.resize);
        spec.padding = text(a, "padding", spec.padding);
        spec.options = variantMap(a, "options");
        m.inputAdapters.append(spec);
    }
    for (const QJsonValue element : array(o, "outputDecoders")) {
        const QJsonObject d = object(element);
        AiOutputDecoderSpec spec;
        spec.id = text(d, "id");
        spec.tensor = text(d, "tensor");
        spec.activation = text(d, "activation", spec.activation);
        spec.channelAxis = int32(d, "channelAxis", spec.channelAxis);
        spec.threshold = number(d, "threshold", spec.threshold);
        spec.options = variantMap(d, "options");
        m.outputDecoders.append(spec);
    }
    for (const QJsonValue element : array(o, "materializations")) {
        const QJsonObject k = object(element);
        AiMaterializationSpec spec;
        const QJsonValue kind = k.value(QLatin1String("kind"));
        if (kind.isString())
            spec.kind = kindFrom(kind.toString());
        spec.decoder = text(k, "decoder");
        spec.crsPolicy = text(k, "crsPolicy", spec.crsPolicy);
        spec.nodataPolicy = text(k, "nodataPolicy", spec.nodataPolicy);
        spec.options = variantMap(k, "options");
        m.materializations.append(spec);
    }

    const QJsonObject normalization = object(o.value(QLatin1String("normalization")));
    m.normalization.mean = numbers(normalization, "mean");
    m.normalization.standardDeviation = numbers(normalization, "standardDeviation");
    m.normalization.scale = number(normalization, "scale", m.normalization.scale);

    const QJsonObject tiling = object(o.value(QLatin1String("tiling")));
    m.tiling.width = int32(tiling, "width", m.tiling.width);
    m.tiling.height = int32(tiling, "height", m.tiling.height);
    m.tiling.overlapX = int32(tiling, "overlapX", m.tiling.overlapX);
    m.tiling.overlapY = int32(tiling, "overlapY", m.tiling.overlapY);

    for (const QJsonValue label : array(o, "labels"))
        m.labels.append(label.isString() ? label.toString() : QString());

    const QJsonObject provenance = object(o.value(QLatin1String("provenance")));
    m.provenance.sourceUrl = text(provenance, "sourceUrl");
    m.provenance.repository = text(provenance, "repository");
    m.provenance.revision = text(provenance, "revision");
    m.provenance.license = text(provenance, "license");
    m.provenance.licenseUrl = text(provenance, "licenseUrl");
    m.provenance.attribution = text(provenance, "attribution");

    m.metadata = variantMap(o, "metadata");
    return m;
}

} // namespace Vantrel::AI
