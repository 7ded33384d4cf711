#include "viewer3d/analyses/ValidatedBooleanResult.h"

#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/SurfaceTopologyAnalysis3D.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qsizetype kBooleanResultBytes = 16 * 1024 * 1024;
constexpr qsizetype kBooleanResultPositions = 30000;
constexpr qsizetype kBooleanResultTriangles = 10000;
constexpr std::uint64_t kBooleanOperandTriangles = 10000;
constexpr double kBooleanIndexLimit = 9007199254740992.0; // 2^53
constexpr double kBooleanVolumeTolerance = 1e-8;

[[noreturn]] void booleanRefuse(const char* message)
{
    throw std::runtime_error(message);
}

double booleanNumber(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        booleanRefuse("Expected finite Boolean number");
    return value.toDouble();
}

std::uint64_t booleanIndex(const QJsonValue& value, std::uint64_t bound)
{
    const double number = booleanNumber(value);
    if (number < 0.0 || std::floor(number) != number || number >= kBooleanIndexLimit
        || number >= static_cast<double>(bound))
        booleanRefuse("Invalid Boolean index");
    return static_cast<std::uint64_t>(number);
}

Vec3d booleanPosition(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 3)
        booleanRefuse("Invalid Boolean position");
    return {booleanNumber(array[0]), booleanNumber(array[1]), booleanNumber(array[2])};
}

bool booleanHash(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

ValidatedBooleanResult readValidatedBooleanResult(
    const QByteArray& bytes, const BooleanResultExpectation& expectation, const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    if (bytes.size() > kBooleanResultBytes)
        booleanRefuse("Boolean result exceeds byte limit");

    const QString& operation = expectation.operation;
    if (operation != QLatin1String("union") && operation != QLatin1String("intersection")
        && operation != QLatin1String("difference"))
        booleanRefuse("Invalid expected Boolean operation");
    for (const BooleanSourceExpectation& source : expectation.sources) {
        pollCancel3D(cancel);
        if (!booleanHash(source.sha256) || source.count < 1 || source.count > kBooleanOperandTriangles)
            booleanRefuse("Invalid expected Boolean source");
        if (!source.features.empty() && source.features.size() != source.count)
            booleanRefuse("Invalid expected source features");
    }

    QJsonParseError error {};
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &error);
    pollCancel3D(cancel);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        booleanRefuse("Invalid Boolean JSON");
    const QJsonObject root = document.object();

    if (root.value(QLatin1String("schema")) != QLatin1String("vantrel.validated-mesh-boolean/2")
        || root.value(QLatin1String("backend")) != QLatin1String("Manifold 3.5.3")
        || root.value(QLatin1String("operation")) != operation)
        booleanRefuse("Boolean result contract mismatch");

    const Vec3d origin = booleanPosition(root.value(QLatin1String("origin")));
    if (origin.x != expectation.origin.x || origin.y != expectation.origin.y || origin.z != expectation.origin.z)
        booleanRefuse("Boolean origin changed");

    const QJsonValue sourcesValue = root.value(QLatin1String("sources"));
    const QJsonArray sources = sourcesValue.toArray();
    if (!sourcesValue.isArray() || sources.size() != 2)
        booleanRefuse("Missing Boolean source identities");
    for (qsizetype s = 0; s < 2; ++s) {
        pollCancel3D(cancel);
        const QJsonObject source = sources[s].toObject();
        if (source.value(QLatin1String("operand")) != QLatin1String(s == 0 ? "A" : "B")
            || source.value(QLatin1String("sha256")) != expectation.sources[static_cast<std::size_t>(s)].sha256)
            booleanRefuse("Boolean source snapshot mismatch");
    }

    const QJsonValue emptyValue = root.value(QLatin1String("empty"));
    if (!emptyValue.isBool())
        booleanRefuse("Missing Boolean empty flag");
    const double volume = booleanNumber(root.value(QLatin1String("volumeCubicMetres")));
    const QJsonValue geometryValue = root.value(QLatin1String("geometry"));
    if (!geometryValue.isObject())
        booleanRefuse("Missing Boolean geometry");
    const QJsonObject geometry = geometryValue.toObject();
    const QJsonValue positionsValue = geometry.value(QLatin1String("positions"));
    const QJsonValue trianglesValue = geometry.value(QLatin1String("triangles"));
    const QJsonValue provenanceValue = root.value(QLatin1String("triangleProvenance"));
    if (!positionsValue.isArray() || !trianglesValue.isArray() || !provenanceValue.isArray())
        booleanRefuse("Missing Boolean arrays");
    const QJsonArray positions = positionsValue.toArray();
    const QJsonArray triangles = trianglesValue.toArray();
    const QJsonArray provenance = provenanceValue.toArray();
    if (positions.size() > kBooleanResultPositions || triangles.size() > kBooleanResultTriangles
        || provenance.size() != triangles.size())
        booleanRefuse("Boolean array limit or provenance mismatch");
    const QJsonObject validation = root.value(QLatin1String("outputValidation")).toObject();
    const QJsonValue status = validation.value(QLatin1String("status"));

    ValidatedBooleanResult result;
    result.origin = origin;
    result.volumeCubicMetres = volume;
    if (emptyValue.toBool()) {
        if (!positions.isEmpty() || !triangles.isEmpty() || volume != 0.0 || status != QLatin1String("empty-solid"))
            booleanRefuse("Inconsistent empty Boolean result");
        pollCancel3D(cancel);
        result.empty = true;
        return result;
    }
    if (positions.isEmpty() || triangles.isEmpty() || !(volume > 0.0))
        booleanRefuse("Invalid nonempty Boolean result");
    const QJsonValue rolesValidated = validation.value(QLatin1String("shellRolesValidated"));
    if (status != QLatin1String("oriented-solid-boundary")
        || validation.value(QLatin1String("shellRule")) != QLatin1String("even-odd-outward-material")
        || !rolesValidated.isBool() || !rolesValidated.toBool())
        booleanRefuse("Boolean validation did not finish");

    result.geometry.positions.reserve(static_cast<std::size_t>(positions.size()));
    for (const QJsonValue& position : positions) {
        pollCancel3D(cancel);
        result.geometry.positions.push_back(booleanPosition(position));
    }

    const bool difference = operation == QLatin1String("difference");
    const std::uint64_t positionCount = result.geometry.positions.size();
    result.geometry.triangles.reserve(static_cast<std::size_t>(triangles.size()));
    result.provenance.reserve(static_cast<std::size_t>(triangles.size()));
    for (qsizetype t = 0; t < triangles.size(); ++t) {
        pollCancel3D(cancel);
        const QJsonValue triangleValue = triangles[t];
        const QJsonArray corners = triangleValue.toArray();
        if (!triangleValue.isArray() || corners.size() != 3)
            booleanRefuse("Invalid Boolean triangle");
        result.geometry.triangles.push_back({booleanIndex(corners[0], positionCount),
            booleanIndex(corners[1], positionCount), booleanIndex(corners[2], positionCount)});

        const QJsonValue entryValue = provenance[t];
        if (!entryValue.isObject())
            booleanRefuse("Invalid Boolean provenance");
        const QJsonObject entry = entryValue.toObject();
        const QJsonValue operandValue = entry.value(QLatin1String("operand"));
        BooleanTriangleProvenance record;
        if (operandValue == QLatin1String("A"))
            record.operand = 0;
        else if (operandValue == QLatin1String("B"))
            record.operand = 1;
        else
            booleanRefuse("Unknown Boolean operand");
        const BooleanSourceExpectation& source = expectation.sources[record.operand];
        record.sourceTriangle = booleanIndex(entry.value(QLatin1String("sourceTriangle")), source.count);
        const QJsonValue reversed = entry.value(QLatin1String("reversed"));
        if (!reversed.isBool())
            booleanRefuse("Missing Boolean face direction");
        record.reversed = reversed.toBool();
        if (record.reversed != (difference && record.operand == 1))
            booleanRefuse("Unexpected Boolean face direction");
        const QJsonValue feature = entry.value(QLatin1String("sourceFeature"));
        if (source.features.empty()) {
            if (entry.contains(QLatin1String("sourceFeature")))
                booleanRefuse("Unexpected Boolean feature metadata");
        } else {
            if (!feature.isObject())
                booleanRefuse("Missing Boolean source feature");
            const QJsonObject member = feature.toObject();
            const std::pair<QString, QString>& expected = source.features[record.sourceTriangle];
            if (member.size() != 2 || member.value(QLatin1String("layerId")) != expected.first
                || member.value(QLatin1String("featureId")) != expected.second)
                booleanRefuse("Boolean feature identity changed");
            record.sourceFeature = expected;
        }
        result.provenance.push_back(std::move(record));
    }

    const SurfaceTopology3D topology = inspectSurfaceTopology3D(result.geometry, kBooleanOperandTriangles, cancel);
    if (!topology.validation.edgeClosed || !topology.vertexManifold)
        booleanRefuse("Boolean output topology is invalid");

    // Kahan summation: many shells of similar size must not lose the small ones.
    double sum = 0.0;
    double carry = 0.0;
    for (const SurfaceComponent3D& component : topology.components) {
        pollCancel3D(cancel);
        if (!component.signedVolumeCubicMetres || component.volumeNumericRangeExceeded)
            booleanRefuse("Boolean volume outside numeric range");
        const double term = *component.signedVolumeCubicMetres - carry;
        const double next = sum + term;
        carry = (next - sum) - term;
        sum = next;
    }
    if (!std::isfinite(sum) || !(sum > 0.0) || std::abs(sum / volume - 1.0) > kBooleanVolumeTolerance)
        booleanRefuse("Boolean reported volume disagrees with surface");
    pollCancel3D(cancel);
    return result;
}

} // namespace Vantrel3D
