#include "viewer3d/scene/SceneTimeSeries.h"

#include "viewer3d/scene/SceneTimeFilter.h"
#include "core/foundation/serialization/PlainFileSource.h"
#include "core/foundation/serialization/JsonText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D {

namespace {

const QString kTimeSeriesFormat = QStringLiteral("Vantrel3DTimeSeries");
constexpr qsizetype kTimeSeriesTitleMax = 2048;
constexpr qsizetype kTimeSeriesPathMax = 8192;
constexpr std::size_t kTimeSeriesSamplesMax = 256;
constexpr qint64 kTimeSeriesFileMax = 2097152;

// A URL scheme of two or more characters ("https:", "file:"); a single letter
// is a drive letter and stays a local path.
bool startsWithUrlScheme(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
    return scheme.match(text).hasMatch();
}

QString timeSeriesTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

[[noreturn]] void throwUnreadableSeries()
{
    throw std::runtime_error("Cannot read time series (maximum 2 MiB)");
}

// At most one byte more than the limit, and only from a regular file: a
// FIFO, a device or a file swapped in after a check is refused rather than
// read without bound.
QByteArray readTimeSeriesBytes(const QString& path)
{
    QFile file;
    if (!Vantrel::Core::Serialization::PlainFileSource::open(file, path))
        throwUnreadableSeries();
    const QByteArray bytes = file.read(kTimeSeriesFileMax + 1);
    if (bytes.size() > kTimeSeriesFileMax || file.error() != QFileDevice::NoError)
        throwUnreadableSeries();
    return bytes;
}

} // namespace

SceneTimeSeries SceneTimeSeries::fromJson(const QJsonValue& value, const QDir& base)
{
    if (!value.isObject())
        throw std::runtime_error("Invalid time series");
    const QJsonObject object = value.toObject();
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (object.value(QStringLiteral("format")) != QJsonValue(kTimeSeriesFormat) || !version.isDouble()
        || version.toDouble() != 1.0 || !object.value(QStringLiteral("title")).isString()
        || !object.value(QStringLiteral("samples")).isArray() || !object.value(QStringLiteral("end")).isString()
        || !object.value(QStringLiteral("instant")).isString())
        throw std::runtime_error("Unsupported time series record");
    const QJsonArray entries = object.value(QStringLiteral("samples")).toArray();
    if (std::size_t(entries.size()) > kTimeSeriesSamplesMax)
        throw std::runtime_error("Too many time samples");

    SceneTimeSeries series;
    series.title = object.value(QStringLiteral("title")).toString();
    series.end = parseFeatureTime(object.value(QStringLiteral("end")).toString());
    series.instant = parseFeatureTime(object.value(QStringLiteral("instant")).toString());
    series.samples.reserve(std::size_t(entries.size()));
    for (const QJsonValue& entry : entries) {
        const QJsonObject sample = entry.toObject();
        const QJsonValue time = sample.value(QStringLiteral("time"));
        const QJsonValue project = sample.value(QStringLiteral("project"));
        if (!entry.isObject() || !time.isString() || !project.isString() || project.toString().isEmpty()
            || startsWithUrlScheme(project.toString()))
            throw std::runtime_error("Invalid local time sample");
        series.samples.push_back(
            {parseFeatureTime(time.toString()), QFileInfo(base.filePath(project.toString())).absoluteFilePath()});
    }
    series.validate();
    return series;
}

SceneTimeSeries SceneTimeSeries::read(const QString& path)
{
    const QByteArray bytes = readTimeSeriesBytes(path);
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("Invalid time series JSON");
    return fromJson(document.object(), QFileInfo(path).absoluteDir());
}

QJsonObject SceneTimeSeries::json(const QDir& base) const
{
    validate();
    QJsonArray entries;
    for (const SceneTimeSample& sample : samples)
        entries.append(QJsonObject{{QStringLiteral("time"), timeSeriesTime(sample.time)},
                                   {QStringLiteral("project"), base.relativeFilePath(sample.project)}});
    return QJsonObject{{QStringLiteral("format"), kTimeSeriesFormat},
                       {QStringLiteral("version"), 1},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("end"), timeSeriesTime(end)},
                       {QStringLiteral("instant"), timeSeriesTime(instant)},
                       {QStringLiteral("samples"), entries}};
}

std::size_t SceneTimeSeries::indexAt(const QDateTime& time) const
{
    validate();
    if (!time.isValid() || time < samples.front().time || time >= end)
        throw std::runtime_error("Choose a time inside the series interval");
    const auto after = std::upper_bound(samples.begin(), samples.end(), time,
                                        [](const QDateTime& t, const SceneTimeSample& sample) { return t < sample.time; });
    return std::size_t(after - samples.begin()) - 1;
}

void SceneTimeSeries::validate() const
{
    if (title.size() > kTimeSeriesTitleMax || samples.size() < 2 || samples.size() > kTimeSeriesSamplesMax
        || !end.isValid() || !instant.isValid())
        throw std::runtime_error("Time series requires 2\u2013" "256 samples, an end and an active UTC time");
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const SceneTimeSample& sample = samples[i];
        if (!sample.time.isValid() || (i > 0 && !(sample.time > samples[i - 1].time)) || sample.project.isEmpty()
            || sample.project.size() > kTimeSeriesPathMax || !QDir::isAbsolutePath(sample.project)
            || startsWithUrlScheme(sample.project))
            throw std::runtime_error("Invalid time sample order or local project path");
    }
    if (!(end > samples.back().time) || instant < samples.front().time || !(instant < end))
        throw std::runtime_error("Time is outside the series interval");
}

} // namespace Vantrel3D
