#include "viewer3d/city/CityGeodesyWorker.h"

#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/WorkerFolder.h"
#include "viewer3d/city/WorkerProcess.h"
#include "core/foundation/serialization/JsonText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qint64 runtimeFileLimit = 16384;
constexpr qint64 outputFileLimit = 8388608;
constexpr std::size_t pointLimit = 10000;
constexpr int startTimeoutMs = 3000;
constexpr qint64 runTimeoutMs = 35000;
constexpr int pollMs = 20;
const char* const sourceCrs = "EPSG:25832+5783";
const char* const targetCrs = "EPSG:4937";

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QByteArray requestBytes(const std::vector<Vec3d>& points, bool swapAxes, const std::function<void()>& cancel)
{
    QJsonArray array;
    for (const Vec3d& point : points) {
        cityjson_detail::poll(cancel);
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
            fail("Non-finite compound CRS coordinate");
        QJsonObject entry;
        entry.insert(QLatin1String("easting"), swapAxes ? point.y : point.x);
        entry.insert(QLatin1String("northing"), swapAxes ? point.x : point.y);
        entry.insert(QLatin1String("normalHeight"), point.z);
        array.append(entry);
    }
    QJsonObject request;
    request.insert(QLatin1String("sourceCrs"), QLatin1String(sourceCrs));
    request.insert(QLatin1String("points"), array);
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(request), QJsonDocument::Compact);
}

// A FIFO, device or link left as the output would block or read something
// else: only a regular file directly in the workspace counts.
QByteArray readOutput(const worker_detail::WorkerFolder& workspace, const QString& name)
{
    const std::optional<QByteArray> bytes = workspace.read(name, outputFileLimit + 1);
    if (!bytes || bytes->size() > outputFileLimit)
        fail("Invalid height conversion output size");
    return *bytes;
}

bool finiteNumber(const QJsonObject& point, const char* key, double& value)
{
    const QJsonValue item = point.value(QLatin1String(key));
    value = item.toDouble();
    return item.isDouble() && std::isfinite(value);
}

std::vector<Vec3d> checkedResult(
    const QByteArray& bytes, const std::vector<Vec3d>& points, const std::function<void()>& cancel)
{
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes);
    if (!document.isObject())
        fail("Invalid height conversion JSON");
    const QJsonObject root = document.object();
    if (root.value(QLatin1String("sourceCrs")) != QJsonValue(QLatin1String(sourceCrs))
        || root.value(QLatin1String("targetCrs")) != QJsonValue(QLatin1String(targetCrs))) {
        fail("Unexpected height converter CRS");
    }
    const QJsonValue pointsValue = root.value(QLatin1String("points"));
    const QJsonArray array = pointsValue.toArray();
    if (!pointsValue.isArray() || static_cast<std::size_t>(array.size()) != points.size())
        fail("Height conversion point count mismatch");

    std::vector<Vec3d> result;
    result.reserve(points.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        cityjson_detail::poll(cancel);
        if (!array.at(i).isObject())
            fail("Invalid height conversion point");
        const QJsonObject point = array.at(i).toObject();
        double longitude = 0.0;
        double latitude = 0.0;
        double height = 0.0;
        double anomaly = 0.0;
        if (!finiteNumber(point, "longitude", longitude) || !finiteNumber(point, "latitude", latitude)
            || !finiteNumber(point, "height", height) || !finiteNumber(point, "heightAnomaly", anomaly)) {
            fail("Invalid height conversion ordinate");
        }
        if (longitude < 6.0 || longitude > 12.01 || latitude < 47.225 || latitude > 55.975
            || std::abs(anomaly) > 200.0 || std::abs(height) > 100200.0) {
            fail("Height converter returned out-of-range coordinates");
        }
        // The worker must return h = H + zeta for this very point.
        if (std::abs((height - points[static_cast<std::size_t>(i)].z) - anomaly) > 0.0011)
            fail("Height conversion direction mismatch");
        result.push_back(Vec3d{longitude, latitude, height});
    }
    return result;
}

} // namespace

QJsonObject readGeodesyRuntime()
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/geodesy-runtime.json"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > runtimeFileLimit)
        fail("Offline height conversion is not configured (geodesy-runtime.json)");
    const QByteArray bytes = file.read(runtimeFileLimit + 1);
    if (bytes.size() > runtimeFileLimit)
        fail("Offline height conversion is not configured (geodesy-runtime.json)");
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes);
    if (!document.isObject())
        fail("Invalid geodesy runtime configuration");
    const QJsonObject runtime = document.object();
    for (const char* key : {"python", "worker", "sitePackages", "modelDir"}) {
        const QJsonValue value = runtime.value(QLatin1String(key));
        const QString path = value.toString();
        if (!value.isString() || !QDir::isAbsolutePath(path) || !QFileInfo::exists(path))
            fail("Missing offline geodesy runtime resource");
    }
    return runtime;
}

std::vector<Vec3d> cityGmlUtm32Height(
    const std::vector<Vec3d>& points, bool swapAxes, const std::function<void()>& cancel)
{
    if (points.empty() || points.size() > pointLimit)
        fail("Offline height conversion supports 1 to 10000 vertices");
    cityjson_detail::poll(cancel);
    const QJsonObject runtime = readGeodesyRuntime();
    const QByteArray request = requestBytes(points, swapAxes, cancel);

    // Declared before the process, so the worker is dead before its folder goes.
    worker_detail::WorkerFolder workspace;
    if (!workspace.isValid())
        fail("Cannot create height conversion workspace");
    const QString inputPath = workspace.filePath(QStringLiteral("input.json"));
    const QString outputPath = workspace.filePath(QStringLiteral("output.json"));
    {
        QFile input(inputPath);
        if (!input.open(QIODevice::WriteOnly) || input.write(request) != request.size() || !input.flush())
            fail("Cannot write height conversion input");
    }

    worker_detail::WorkerProcess worker;
    QProcess& process = worker.process();
    process.setProgram(runtime.value(QLatin1String("python")).toString());
    process.setArguments({runtime.value(QLatin1String("worker")).toString(), QStringLiteral("--input"), inputPath,
        QStringLiteral("--output"), outputPath, QStringLiteral("--site-packages"),
        runtime.value(QLatin1String("sitePackages")).toString(), QStringLiteral("--model-dir"),
        runtime.value(QLatin1String("modelDir")).toString()});
    process.setWorkingDirectory(workspace.path());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    worker.start();
    if (!process.waitForStarted(startTimeoutMs))
        fail("Cannot start offline height converter");

    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(pollMs);
        cityjson_detail::poll(cancel);
        if (process.state() != QProcess::NotRunning && timer.elapsed() >= runTimeoutMs)
            fail("Offline height conversion timed out");
    }
    // Whatever the worker left running must not touch the output while it is read.
    worker.killGroup();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail("Offline height conversion failed: check source coordinates, GCG2011 coverage and runtime resources");

    return checkedResult(readOutput(workspace, QStringLiteral("output.json")), points, cancel);
}

} // namespace Vantrel3D
