#include "viewer3d/analyses/BooleanWorkerJob.h"

#include "viewer3d/analyses/WorkerJobCore.h"
#include "core/foundation/serialization/JsonText.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr qsizetype kBooleanInputBytes = 16777216;
constexpr qint64 kBooleanResultReadBytes = 16777217;
constexpr qint64 kBooleanFailureReadBytes = 4097;

const worker_detail::WorkerJobTexts kBooleanJobTexts {
    "Invalid Boolean job options",
    "Scene changed before Boolean submission",
    "Boolean runtime paths must be absolute",
    "Cannot create Boolean worker directory",
    "Cannot write Boolean snapshot",
    "Cannot start Boolean interpreter",
    "Scene changed during Boolean operation",
    "Boolean worker timed out",
    "Boolean operation cancelled",
    "Scene changed before Boolean result delivery",
};

QString booleanJobFile(const char* name)
{
    return QString::fromLatin1(name);
}

// The worker's classified rejection, or the generic text for anything it
// did not classify in the expected form.
QString booleanFailureText(const std::optional<QByteArray>& bytes)
{
    const QString generic = QStringLiteral("Boolean worker rejected the operation");
    if (!bytes || bytes->size() >= kBooleanFailureReadBytes)
        return generic;
    const QJsonObject report = Vantrel::Core::Serialization::JsonText::parse(*bytes).object();
    if (report.value(QLatin1String("schema")) != QJsonValue(QLatin1String("vantrel.boolean-failure/1")))
        return generic;
    const QJsonValue stage = report.value(QLatin1String("stage"));
    const QJsonValue reason = report.value(QLatin1String("reason"));
    if ((stage == QJsonValue(QLatin1String("A")) || stage == QJsonValue(QLatin1String("B")))
        && reason == QJsonValue(QLatin1String("shell-orientation-mismatch"))) {
        return QStringLiteral("Geometry %1 has incorrectly oriented shell faces. Correct the shell orientation in "
                              "the source model and reload it. No result was created; the source and previous "
                              "result are unchanged.")
            .arg(stage.toString());
    }
    if (stage == QJsonValue(QLatin1String("output")) && reason == QJsonValue(QLatin1String("extra-triangle-contact"))) {
        return QStringLiteral("The result contains touching or intersecting boundary surfaces that cannot form a "
                              "supported solid. This can occur when solids meet only along an edge or at a point. "
                              "Review the geometry or choose another operation. No result was created; the source "
                              "and previous result are unchanged.");
    }
    return generic;
}

} // namespace

class BooleanWorkerJob::Private final : public worker_detail::WorkerJobCore {
public:
    Private() : WorkerJobCore(kBooleanJobTexts) {}

    void start(BooleanWorkerRequest job, std::function<std::uint64_t()> revision, FinishedCallback finished)
    {
        if (state() != BooleanJobState::Idle)
            throw std::logic_error("Boolean job is one-shot");
        request = std::move(job);
        currentRevision = std::move(revision);
        onFinished = std::move(finished);
        launch();
    }

    QByteArray resultBytes;
    BooleanWorkerRequest request;
    std::function<std::uint64_t()> currentRevision;
    FinishedCallback onFinished;

protected:
    worker_detail::WorkerLaunch launchSettings() const override
    {
        return {request.interpreter, request.worker, request.modulePaths, request.timeoutMs};
    }

    bool callbacksSet() const override { return currentRevision && onFinished; }

    bool stale() override { return currentRevision() != request.revision; }

    void checkInputs() override
    {
        for (std::size_t operand = 0; operand < 2; ++operand) {
            const QByteArray& input = request.inputs[operand];
            if (input.size() > kBooleanInputBytes
                || QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex())
                    != request.expectation.sources[operand].sha256) {
                throw std::runtime_error("Boolean submitted snapshot hash mismatch");
            }
        }
    }

    std::vector<std::pair<QString, QByteArray>> inputFiles() const override
    {
        return {{booleanJobFile("a.json"), request.inputs[0]}, {booleanJobFile("b.json"), request.inputs[1]}};
    }

    QStringList jobArguments() const override
    {
        return {folder().filePath(booleanJobFile("a.json")), folder().filePath(booleanJobFile("b.json")),
            QStringLiteral("--operation"), request.expectation.operation, QStringLiteral("--output"),
            folder().filePath(booleanJobFile("result.json")), QStringLiteral("--internal-worker"),
            QStringLiteral("--error-output"), folder().filePath(booleanJobFile("error.json"))};
    }

    QString readAnswer() override
    {
        const std::optional<QByteArray> bytes = folder().read(booleanJobFile("result.json"), kBooleanResultReadBytes);
        if (!bytes)
            throw std::runtime_error("Missing Boolean result");
        ValidatedBooleanResult result
            = readValidatedBooleanResult(*bytes, request.expectation, [this] { readCheckpoint(); });
        readCheckpoint();
        resultBytes = *bytes;
        answer = std::move(result);
        return {};
    }

    QString failureText(int, QProcess::ExitStatus) override
    {
        return booleanFailureText(folder().read(booleanJobFile("error.json"), kBooleanFailureReadBytes));
    }

    void deliver(BooleanJobState finalState, const QString& message) override
    {
        FinishedCallback callback = std::move(onFinished);
        onFinished = nullptr;
        std::optional<ValidatedBooleanResult> result;
        if (finalState == BooleanJobState::Succeeded)
            result = std::move(answer);
        answer.reset();
        if (callback)
            callback(finalState, std::move(result), message);
    }

private:
    // Consulted while the answer is verified: the state it picks is the
    // job's final one, the exception's text the message.
    void readCheckpoint()
    {
        if (currentRevision() != request.revision) {
            storePendingState(BooleanJobState::Stale);
            throw std::runtime_error("Scene changed while reading Boolean result");
        }
        if (timedOut()) {
            storePendingState(BooleanJobState::TimedOut);
            throw std::runtime_error("Boolean result read timed out");
        }
    }

    std::optional<ValidatedBooleanResult> answer;
};

BooleanWorkerJob::BooleanWorkerJob(QObject* parent) : QObject(parent), d(new Private) {}

BooleanWorkerJob::~BooleanWorkerJob()
{
    d->release();
    d = nullptr;
}

void BooleanWorkerJob::start(
    BooleanWorkerRequest request, std::function<std::uint64_t()> currentRevision, FinishedCallback onFinished)
{
    d->start(std::move(request), std::move(currentRevision), std::move(onFinished));
}

void BooleanWorkerJob::cancel()
{
    d->cancel();
}

BooleanJobState BooleanWorkerJob::state() const
{
    return d->state();
}

QByteArray BooleanWorkerJob::resultBytes() const
{
    return d->state() == BooleanJobState::Succeeded ? d->resultBytes : QByteArray();
}

} // namespace Vantrel3D
