#include "viewer3d/analyses/SolidPointWorker.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/analyses/SolidQueryFailure.h"
#include "viewer3d/analyses/SolidSnapshot.h"
#include "viewer3d/analyses/WorkerJobCore.h"
#include "viewer3d/geometry/Geometry3DValidation.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr qsizetype kSolidPointInputBytes = 16777216;
constexpr qsizetype kSolidPointResultBytes = 1048576;
constexpr qint64 kSolidPointResultReadBytes = kSolidPointResultBytes + 1;

const char* const kSolidPointStale = "Scene changed. Reopen the query.";
const char* const kSolidPointTimedOut = "Point query timed out.";

const worker_detail::WorkerJobTexts kSolidPointTexts {
    "Invalid point query request.",
    kSolidPointStale,
    "Point runtime paths must be absolute.",
    "Cannot create point query directory.",
    "Cannot write point query input.",
    "Cannot start point query runtime.",
    kSolidPointStale,
    kSolidPointTimedOut,
    "Point query cancelled.",
    kSolidPointStale,
};

QString solidPointFile(const char* name)
{
    return QString::fromLatin1(name);
}

void solidPointRequire(bool condition)
{
    if (!condition)
        throw std::runtime_error("Invalid or mismatched point query result.");
}

bool solidPointIs(const QJsonValue& value, const char* text)
{
    return value == QJsonValue(QLatin1String(text));
}

SolidPointLocation solidPointLocation(const QString& text)
{
    if (text == QLatin1String("inside"))
        return SolidPointLocation::Inside;
    if (text == QLatin1String("boundary"))
        return SolidPointLocation::Boundary;
    return SolidPointLocation::Outside;
}

// Compact [x,y,z] whose numbers read back to the identical doubles.
QString solidPointArgument(const Vec3d& point)
{
    QByteArray text("[");
    solid_detail::appendSolidNumber(text, point.x);
    text.append(',');
    solid_detail::appendSolidNumber(text, point.y);
    text.append(',');
    solid_detail::appendSolidNumber(text, point.z);
    text.append(']');
    return QString::fromLatin1(text);
}

} // namespace

class SolidPointWorker::Private final : public worker_detail::WorkerJobCore {
public:
    Private() : WorkerJobCore(kSolidPointTexts) {}

    void checkIdle() const
    {
        if (state() != BooleanJobState::Idle)
            throw std::logic_error("Point worker is one-shot");
    }

    void start(SolidPointRequest query, std::function<bool()> current, FinishedCallback finished)
    {
        checkIdle();
        request = std::move(query);
        isCurrent = std::move(current);
        onFinished = std::move(finished);
        launch();
    }

    SolidPointRequest request;
    std::function<bool()> isCurrent;
    FinishedCallback onFinished;
    std::optional<SolidPointLocation> location;

protected:
    worker_detail::WorkerLaunch launchSettings() const override
    {
        return {request.interpreter, request.worker, request.modulePaths, request.timeoutMs};
    }

    // The solid's size is refused with the request itself, before the scene
    // is consulted.
    bool callbacksSet() const override
    {
        return isCurrent && onFinished && !request.solid.isEmpty() && request.solid.size() <= kSolidPointInputBytes;
    }

    bool stale() override { return !isCurrent(); }

    void checkInputs() override
    {
        const Vec3d& p = request.point;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            throw std::runtime_error("Point coordinates must be finite.");
    }

    std::vector<std::pair<QString, QByteArray>> inputFiles() const override
    {
        return {{solidPointFile("mesh.json"), request.solid}};
    }

    QStringList jobArguments() const override
    {
        return {folder().filePath(solidPointFile("mesh.json")), QStringLiteral("--point-json"),
            solidPointArgument(request.point), QStringLiteral("--output"),
            folder().filePath(solidPointFile("result.json")), QStringLiteral("--failure-output"),
            folder().filePath(solidPointFile("failure.json"))};
    }

    QString readAnswer() override
    {
        const std::optional<QByteArray> bytes = folder().read(solidPointFile("result.json"), kSolidPointResultReadBytes);
        if (!bytes)
            throw std::runtime_error("Missing point query result.");
        const QString text = SolidPointWorker::readResult(*bytes, request);
        if (!isCurrent()) {
            storePendingState(BooleanJobState::Stale);
            throw std::runtime_error(kSolidPointStale);
        }
        if (timedOut()) {
            storePendingState(BooleanJobState::TimedOut);
            throw std::runtime_error(kSolidPointTimedOut);
        }
        location = solidPointLocation(text);
        return text;
    }

    QString failureText(int exitCode, QProcess::ExitStatus status) override
    {
        if (status == QProcess::NormalExit && exitCode == 2) {
            const QString text = solid_detail::readSolidQueryFailureText(
                folder().filePath(solidPointFile("failure.json")), QList<QByteArray> {request.solid});
            if (!text.isEmpty())
                return text;
        }
        return solid_detail::solidQueryGenericFailure();
    }

    void deliver(BooleanJobState finalState, const QString& message) override
    {
        FinishedCallback callback = std::move(onFinished);
        onFinished = nullptr;
        if (finalState != BooleanJobState::Succeeded)
            location.reset();
        if (callback)
            callback(finalState, message);
    }
};

SolidPointWorker::SolidPointWorker(QObject* parent) : QObject(parent), d(new Private) {}

SolidPointWorker::~SolidPointWorker()
{
    d->release();
    d = nullptr;
}

void SolidPointWorker::start(SolidPointRequest request, std::function<bool()> isCurrent, FinishedCallback onFinished)
{
    d->start(std::move(request), std::move(isCurrent), std::move(onFinished));
}

void SolidPointWorker::startGeometry(SolidPointRequest request, const Geometry3D& solid, const Geometry3D& point,
    std::function<bool()> isCurrent, FinishedCallback onFinished, const std::function<void()>& cancel)
{
    d->checkIdle();
    if (point.kind != Geometry3DKind::Point)
        throw std::invalid_argument("Solid point query requires explicit Point operand");
    validateGeometry3D(point, cancel);
    request.solid = snapshotSolidGeometry3D(solid, cancel);
    request.point = point.positions.front();
    d->start(std::move(request), std::move(isCurrent), std::move(onFinished));
}

void SolidPointWorker::cancel()
{
    d->cancel();
}

BooleanJobState SolidPointWorker::state() const
{
    return d->state();
}

std::optional<SolidPointRelationResult> SolidPointWorker::typedResult() const
{
    if (d->state() != BooleanJobState::Succeeded || !d->location)
        return std::nullopt;
    return SolidPointRelationResult {*d->location};
}

QString SolidPointWorker::readResult(const QByteArray& bytes, const SolidPointRequest& request)
{
    // 1-3: size, a JSON object of this schema, for this solid.
    solidPointRequire(bytes.size() <= kSolidPointResultBytes);
    QJsonParseError error {};
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &error);
    solidPointRequire(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject root = document.object();
    solidPointRequire(solidPointIs(root.value(QLatin1String("schema")), "vantrel.solid-point-relation/1"));
    const QString sha256
        = QString::fromLatin1(QCryptographicHash::hash(request.solid, QCryptographicHash::Sha256).toHex());
    const QJsonValue hash = root.value(QLatin1String("inputSha256"));
    solidPointRequire(hash.isString() && hash.toString() == sha256);

    // 4: the point it classified is the one asked about, to the bit (but -0 is 0).
    const QJsonValue echoed = root.value(QLatin1String("point"));
    solidPointRequire(echoed.isArray() && echoed.toArray().size() == 3);
    const double expected[3] {request.point.x, request.point.y, request.point.z};
    for (qsizetype n = 0; n < 3; ++n) {
        const QJsonValue coordinate = echoed.toArray().at(n);
        solidPointRequire(coordinate.isDouble() && coordinate.toDouble() == expected[n]);
    }

    // 5-7: the location and the flags and fixed values that go with it.
    const QString location = root.value(QLatin1String("location")).toString();
    solidPointRequire(location == QLatin1String("inside") || location == QLatin1String("boundary")
        || location == QLatin1String("outside"));
    const bool inside = location == QLatin1String("inside");
    const bool outside = location == QLatin1String("outside");
    const struct {
        const char* key;
        bool value;
    } flags[] {{"contains", inside}, {"within", inside}, {"intersects", !outside},
        {"boundaryExcludedFromContainment", true}};
    for (const auto& flag : flags) {
        const QJsonValue value = root.value(QLatin1String(flag.key));
        solidPointRequire(value.isBool() && value.toBool() == flag.value);
    }
    solidPointRequire(solidPointIs(
        root.value(QLatin1String("coordinatePolicy")), "exact-rational-of-binary64; shared Cartesian frame"));
    solidPointRequire(solidPointIs(root.value(QLatin1String("shellRule")), "even-odd-outward-material"));
    const QJsonValue validation = root.value(QLatin1String("validation"));
    solidPointRequire(validation.isObject()
        && solidPointIs(validation.toObject().value(QLatin1String("status")), "oriented-solid-boundary"));
    return location;
}

} // namespace Vantrel3D
