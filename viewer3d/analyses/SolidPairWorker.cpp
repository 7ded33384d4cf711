#include "viewer3d/analyses/SolidPairWorker.h"

#include "viewer3d/analyses/SolidQueryFailure.h"
#include "viewer3d/analyses/SolidSnapshot.h"
#include "viewer3d/analyses/WorkerJobCore.h"

#include <QList>

#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr qsizetype kSolidPairInputBytes = 16777216;
constexpr qint64 kSolidPairResultReadBytes = 1048577;

const char* const kSolidPairStale = "Scene changed. Reopen the query.";
const char* const kSolidPairTimedOut = "Solid relation query timed out.";

const worker_detail::WorkerJobTexts kSolidPairTexts {
    "Invalid solid relation query request.",
    kSolidPairStale,
    "Solid relation runtime paths must be absolute.",
    "Cannot create solid relation query directory.",
    "Cannot write solid input.",
    "Cannot start solid relation query runtime.",
    kSolidPairStale,
    kSolidPairTimedOut,
    "Solid relation query cancelled.",
    kSolidPairStale,
};

QString solidPairFile(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

class SolidPairWorker::Private final : public worker_detail::WorkerJobCore {
public:
    Private() : WorkerJobCore(kSolidPairTexts) {}

    void checkIdle() const
    {
        if (state() != BooleanJobState::Idle)
            throw std::logic_error("Solid relation worker is one-shot");
    }

    void start(SolidPairRequest query, std::function<bool()> current, FinishedCallback finished)
    {
        checkIdle();
        request = std::move(query);
        isCurrent = std::move(current);
        onFinished = std::move(finished);
        launch();
    }

    SolidPairRequest request;
    std::function<bool()> isCurrent;
    FinishedCallback onFinished;
    QJsonObject answer;

protected:
    worker_detail::WorkerLaunch launchSettings() const override
    {
        return {request.interpreter, request.worker, request.modulePaths, request.timeoutMs};
    }

    bool callbacksSet() const override { return isCurrent && onFinished; }

    bool stale() override { return !isCurrent(); }

    void checkInputs() override
    {
        for (const QByteArray& input : request.inputs) {
            if (input.isEmpty() || input.size() > kSolidPairInputBytes)
                throw std::runtime_error("Invalid solid snapshot size.");
        }
    }

    std::vector<std::pair<QString, QByteArray>> inputFiles() const override
    {
        return {{solidPairFile("a.json"), request.inputs[0]}, {solidPairFile("b.json"), request.inputs[1]}};
    }

    QStringList jobArguments() const override
    {
        return {folder().filePath(solidPairFile("a.json")), folder().filePath(solidPairFile("b.json")),
            QStringLiteral("--output"), folder().filePath(solidPairFile("result.json")),
            QStringLiteral("--failure-output"), folder().filePath(solidPairFile("failure.json"))};
    }

    QString readAnswer() override
    {
        const std::optional<QByteArray> bytes = folder().read(solidPairFile("result.json"), kSolidPairResultReadBytes);
        if (!bytes)
            throw std::runtime_error("Missing solid relation query result.");
        QJsonObject verified = solid_detail::verifySolidPairResult(*bytes, request.inputs);
        if (!isCurrent()) {
            storePendingState(BooleanJobState::Stale);
            throw std::runtime_error(kSolidPairStale);
        }
        if (timedOut()) {
            storePendingState(BooleanJobState::TimedOut);
            throw std::runtime_error(kSolidPairTimedOut);
        }
        answer = std::move(verified);
        return {};
    }

    QString failureText(int exitCode, QProcess::ExitStatus status) override
    {
        if (status == QProcess::NormalExit && exitCode == 2) {
            const QString text = solid_detail::readSolidQueryFailureText(
                folder().filePath(solidPairFile("failure.json")), QList<QByteArray> {request.inputs[0], request.inputs[1]});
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
            answer = QJsonObject();
        if (callback)
            callback(finalState, message);
    }
};

SolidPairWorker::SolidPairWorker(QObject* parent) : QObject(parent), d(new Private) {}

SolidPairWorker::~SolidPairWorker()
{
    d->release();
    d = nullptr;
}

void SolidPairWorker::start(SolidPairRequest request, std::function<bool()> isCurrent, FinishedCallback onFinished)
{
    d->start(std::move(request), std::move(isCurrent), std::move(onFinished));
}

void SolidPairWorker::startGeometry(SolidPairRequest request, const Geometry3D& first, const Geometry3D& second,
    std::function<bool()> isCurrent, FinishedCallback onFinished, const std::function<void()>& cancel)
{
    d->checkIdle();
    QByteArray a = snapshotSolidGeometry3D(first, cancel);
    QByteArray b = snapshotSolidGeometry3D(second, cancel);
    request.inputs = {std::move(a), std::move(b)};
    d->start(std::move(request), std::move(isCurrent), std::move(onFinished));
}

void SolidPairWorker::cancel()
{
    d->cancel();
}

BooleanJobState SolidPairWorker::state() const
{
    return d->state();
}

QJsonObject SolidPairWorker::result() const
{
    return d->state() == BooleanJobState::Succeeded ? d->answer : QJsonObject();
}

std::optional<SolidPairRelationResult> SolidPairWorker::typedResult() const
{
    if (d->state() != BooleanJobState::Succeeded)
        return std::nullopt;
    return solid_detail::solidPairRelationFromJson(d->answer);
}

QJsonObject SolidPairWorker::readResult(const QByteArray& bytes, const SolidPairRequest& request)
{
    return solid_detail::verifySolidPairResult(bytes, request.inputs);
}

SolidPairRelationResult SolidPairWorker::readTypedResult(const QByteArray& bytes, const SolidPairRequest& request)
{
    return solid_detail::solidPairRelationFromJson(readResult(bytes, request));
}

} // namespace Vantrel3D
