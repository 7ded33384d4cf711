#include "core/services/agent/GisOperationCatalog.h"

#include "core/services/agent/AgentJson.h"
#include "core/services/agent/GisOperationParameterType.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace Vantrel::Core::Agent {

namespace {

constexpr int kSchemaVersion = 1;

GisOperationParameter parameter(const char* name, GisOperationParameterType type, bool required)
{
    return GisOperationParameter{QString::fromLatin1(name), static_cast<std::int32_t>(type), required};
}

QList<GisOperationDefinition> buildDefinitions()
{
    using Type = GisOperationParameterType;
    QList<GisOperationDefinition> list;
    list.append({QStringLiteral("aggregate"),
                 {parameter("groupBy", Type::StringArray, false), parameter("metrics", Type::Object, true)}});
    list.append({QStringLiteral("buffer"),
                 {parameter("distance", Type::Number, true), parameter("segments", Type::Integer, false),
                  parameter("unit", Type::String, true)}});
    list.append({QStringLiteral("filter"), {parameter("expression", Type::String, true)}});
    list.append({QStringLiteral("intersection"),
                 {parameter("left", Type::String, true), parameter("right", Type::String, true)}});
    return list;
}

// Built while the library loads; only read afterwards.
const QList<GisOperationDefinition> kDefinitions = buildDefinitions();

QString parameterTypeName(GisOperationParameterType type)
{
    switch (type) {
    case GisOperationParameterType::String:
        return QStringLiteral("string");
    case GisOperationParameterType::Number:
        return QStringLiteral("number");
    case GisOperationParameterType::Integer:
        return QStringLiteral("integer");
    case GisOperationParameterType::Boolean:
        return QStringLiteral("boolean");
    case GisOperationParameterType::StringArray:
        return QStringLiteral("string-array");
    case GisOperationParameterType::Object:
        return QStringLiteral("object");
    }
    return QString();
}

bool isWholeInt64(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // 2^63 itself is out of range; NaN fails both comparisons.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
        return false;
    return static_cast<double>(static_cast<std::int64_t>(number)) == number;
}

bool accepts(GisOperationParameterType type, const QJsonValue& value)
{
    switch (type) {
    case GisOperationParameterType::String:
        return value.isString();
    case GisOperationParameterType::Number:
        return value.isDouble();
    case GisOperationParameterType::Integer:
        return isWholeInt64(value);
    case GisOperationParameterType::Boolean:
        return value.isBool();
    case GisOperationParameterType::StringArray: {
        if (!value.isArray())
            return false;
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!element.isString())
                return false;
        }
        return true;
    }
    case GisOperationParameterType::Object:
        return value.isObject();
    }
    return false;
}

[[noreturn]] void fail(const QString& message)
{
    throw std::invalid_argument(message.toStdString());
}

QJsonObject canonicalJsonObject(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    QJsonObject copy;
    for (const QString& key : keys) {
        const QJsonValue value = object.value(key);
        copy.insert(key, value.isObject() ? QJsonValue(canonicalJsonObject(value.toObject())) : value);
    }
    return copy;
}

GisOperationPlan normalizePlan(int schemaVersion, const QString& operation, const QJsonObject& parameters)
{
    if (schemaVersion != kSchemaVersion)
        fail(QStringLiteral("Unsupported GIS operation DSL schemaVersion"));

    const GisOperationDefinition* definition = nullptr;
    for (const GisOperationDefinition& candidate : kDefinitions) {
        if (candidate.name == operation) {
            definition = &candidate;
            break;
        }
    }
    if (!definition)
        fail(QStringLiteral("Operation '%1' is not allow-listed").arg(operation));

    QSet<QString> known;
    for (const GisOperationParameter& parameter : definition->parameters) {
        known.insert(parameter.name);
        const auto found = parameters.constFind(parameter.name);
        if (found == parameters.constEnd()) {
            if (parameter.required)
                fail(QStringLiteral("Missing parameter '%1'").arg(parameter.name));
            continue;
        }
        const auto type = static_cast<GisOperationParameterType>(parameter.type);
        if (!accepts(type, found.value()))
            fail(QStringLiteral("Parameter '%1' must be %2").arg(parameter.name, parameterTypeName(type)));
    }

    QStringList keys = parameters.keys();
    keys.sort();
    for (const QString& key : keys) {
        if (!known.contains(key))
            fail(QStringLiteral("Unknown parameter '%1'").arg(key));
    }

    GisOperationPlan plan;
    plan.schemaVersion = kSchemaVersion;
    plan.operation = operation;
    plan.parameters = canonicalJsonObject(parameters);

    QJsonObject hashed;
    hashed.insert(QStringLiteral("operation"), operation);
    hashed.insert(QStringLiteral("parameters"), plan.parameters);
    hashed.insert(QStringLiteral("schemaVersion"), kSchemaVersion);
    plan.operationId = QStringLiteral("gop_") + AgentJson::sha256Hex(AgentJson::compact(hashed));
    return plan;
}

} // namespace

QList<GisOperationDefinition> GisOperationCatalog::definitions()
{
    return kDefinitions;
}

int GisOperationCatalog::schemaVersion()
{
    return kSchemaVersion;
}

QString GisOperationCatalog::schemaJson()
{
    QJsonArray operations;
    for (const GisOperationDefinition& definition : kDefinitions) {
        QJsonArray parameters;
        for (const GisOperationParameter& parameter : definition.parameters) {
            QJsonObject entry;
            entry.insert(QStringLiteral("name"), parameter.name);
            entry.insert(QStringLiteral("required"), parameter.required);
            entry.insert(QStringLiteral("type"),
                         parameterTypeName(static_cast<GisOperationParameterType>(parameter.type)));
            parameters.append(entry);
        }
        QJsonObject operation;
        operation.insert(QStringLiteral("name"), definition.name);
        operation.insert(QStringLiteral("parameters"), parameters);
        operations.append(operation);
    }
    QJsonObject schema;
    schema.insert(QStringLiteral("operations"), operations);
    schema.insert(QStringLiteral("schemaVersion"), kSchemaVersion);
    return QString::fromUtf8(AgentJson::compact(schema));
}

GisOperationPlan GisOperationCatalog::parse(const QByteArray& planJson)
{
    const std::optional<QJsonObject> object = AgentJson::readObject(planJson);
    if (!object)
        fail(QStringLiteral("GIS operation plan must be a JSON object"));
    return normalizePlan(object->value(QStringLiteral("schemaVersion")).toInt(0),
                         object->value(QStringLiteral("operation")).toString(),
                         object->value(QStringLiteral("parameters")).toObject());
}

QByteArray GisOperationCatalog::serialize(const GisOperationPlan& plan)
{
    const GisOperationPlan normalized = normalizePlan(plan.schemaVersion, plan.operation, plan.parameters);
    QJsonObject object;
    object.insert(QStringLiteral("operation"), normalized.operation);
    object.insert(QStringLiteral("operationId"), normalized.operationId);
    object.insert(QStringLiteral("parameters"), normalized.parameters);
    object.insert(QStringLiteral("schemaVersion"), normalized.schemaVersion);
    return AgentJson::compact(object);
}

} // namespace Vantrel::Core::Agent
