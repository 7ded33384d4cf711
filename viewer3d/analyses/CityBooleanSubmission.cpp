#include "viewer3d/analyses/CityBooleanSubmission.h"

#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

// c - o is exact in double precision: the subtraction's rounding error,
// recovered by a two-sum, is exactly zero and nothing overflowed.
bool booleanSubtractsExactly(double c, double o)
{
    const double d = c - o;
    const double back = c - d;
    const double residue = c - (back + d);
    const double error = residue + (back - o);
    for (const double value : {d, back, back + d, back - o, residue, error}) {
        if (!std::isfinite(value))
            return false;
    }
    return error == 0.0;
}

bool booleanOriginHolds(const QByteArray& json, const Vec3d& candidate)
{
    const QJsonArray positions
        = Vantrel::Core::Serialization::JsonText::parse(json).object().value(QLatin1String("positions")).toArray();
    const double origin[3] = {candidate.x, candidate.y, candidate.z};
    for (const QJsonValue& position : positions) {
        const QJsonArray coordinates = position.toArray();
        if (!position.isArray() || coordinates.size() != 3)
            return false;
        for (qsizetype k = 0; k < 3; ++k) {
            const QJsonValue c = coordinates[k];
            if (!c.isDouble() || !booleanSubtractsExactly(c.toDouble(), origin[k]))
                return false;
        }
    }
    return true;
}

} // namespace

CityBooleanSubmission prepareCityBoolean(
    QString sceneId, std::uint64_t revision, QString operation, std::array<CityBooleanSnapshot, 2> snapshots)
{
    // The same object, not an equal one: only then are both operands in one frame.
    if (sceneId.isEmpty() || !snapshots[0].reference || snapshots[0].reference != snapshots[1].reference)
        throw std::invalid_argument("Boolean operands require the same scene coordinate reference");
    if (operation != QLatin1String("union") && operation != QLatin1String("intersection")
        && operation != QLatin1String("difference"))
        throw std::invalid_argument("Unknown Boolean operation");

    CityBooleanSubmission submission;
    submission.sceneId = std::move(sceneId);
    submission.revision = revision;
    submission.expectation.operation = std::move(operation);
    const Vec3d candidate = snapshots[0].origin;
    const bool exact = booleanOriginHolds(snapshots[0].json, candidate) && booleanOriginHolds(snapshots[1].json, candidate);
    submission.expectation.origin = exact ? candidate : Vec3d {};
    for (std::size_t i = 0; i < 2; ++i) {
        BooleanSourceExpectation& source = submission.expectation.sources[i];
        source.sha256 = snapshots[i].sha256;
        source.count = snapshots[i].triangleCount;
        source.features = snapshots[i].features;
    }
    submission.snapshots = std::move(snapshots);
    return submission;
}

BooleanWorkerRequest cityBooleanWorkerRequest(
    const CityBooleanSubmission& submission, QString interpreter, QString worker, QStringList modulePaths)
{
    BooleanWorkerRequest request;
    request.interpreter = std::move(interpreter);
    request.worker = std::move(worker);
    request.modulePaths = std::move(modulePaths);
    request.inputs = {submission.snapshots[0].json, submission.snapshots[1].json};
    request.expectation = submission.expectation;
    request.revision = submission.revision;
    request.timeoutMs = 60000;
    return request;
}

} // namespace Vantrel3D
