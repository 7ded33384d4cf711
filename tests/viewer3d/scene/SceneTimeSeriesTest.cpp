#include "viewer3d/scene/SceneTimeSeries.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

using Vantrel3D::SceneTimeSample;
using Vantrel3D::SceneTimeSeries;

namespace {

QDateTime seriesTime(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

QJsonObject seriesSample(const QString& time, const QString& project)
{
    return QJsonObject{{"time", time}, {"project", project}};
}

// Two samples a day apart, the series ending a day after the second.
QJsonObject seriesRecord()
{
    return QJsonObject{
        {"format", "Vantrel3DTimeSeries"},
        {"version", 1},
        {"title", "Harbour"},
        {"end", "2024-05-03T00:00:00Z"},
        {"instant", "2024-05-01T00:00:00Z"},
        {"samples", QJsonArray{seriesSample("2024-05-01", "a/one.json"), seriesSample("2024-05-02", "two.json")}},
    };
}

std::string seriesError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

std::string fromJsonError(const QJsonValue& value)
{
    return seriesError([&] { SceneTimeSeries::fromJson(value, QDir("/data/series")); });
}

QJsonObject withKey(QJsonObject record, const QString& key, const QJsonValue& value)
{
    record.insert(key, value);
    return record;
}

void writeSeriesBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(SceneTimeSeries, ReadsAValidSeries)
{
    const SceneTimeSeries series = SceneTimeSeries::fromJson(seriesRecord(), QDir("/data/series"));
    EXPECT_EQ(series.title, "Harbour");
    ASSERT_EQ(series.samples.size(), 2u);
    EXPECT_EQ(series.samples[0].time, seriesTime("2024-05-01T00:00:00Z"));
    EXPECT_EQ(series.samples[0].project, "/data/series/a/one.json");
    EXPECT_EQ(series.samples[1].project, "/data/series/two.json");
    EXPECT_EQ(series.end, seriesTime("2024-05-03T00:00:00Z"));
    // The instant may sit on the first sample.
    EXPECT_EQ(series.instant, series.samples[0].time);
    EXPECT_EQ(series.indexAt(series.instant), 0u);
    // Absolute entries are used as they are; ".." is resolved.
    const auto record = withKey(seriesRecord(), "samples",
                                QJsonArray{seriesSample("2024-05-01", "/elsewhere/one.json"),
                                           seriesSample("2024-05-02", "../up/two.json")});
    const SceneTimeSeries other = SceneTimeSeries::fromJson(record, QDir("/data/series"));
    EXPECT_EQ(other.samples[0].project, "/elsewhere/one.json");
    EXPECT_EQ(other.samples[1].project, "/data/up/two.json");
}

TEST(SceneTimeSeries, IndexAtPicksTheSampleInForce)
{
    SceneTimeSeries series;
    series.end = seriesTime("2024-01-10T00:00:00Z");
    series.instant = seriesTime("2024-01-01T00:00:00Z");
    series.samples = {{seriesTime("2024-01-01T00:00:00Z"), "/p/a.json"},
                      {seriesTime("2024-01-03T00:00:00Z"), "/p/b.json"},
                      {seriesTime("2024-01-05T12:00:00Z"), "/p/c.json"}};
    struct Case {
        const char* time;
        std::size_t index;
    };
    const Case cases[] = {
        {"2024-01-01T00:00:00Z", 0}, {"2024-01-02T23:59:59.999Z", 0}, {"2024-01-03T00:00:00Z", 1},
        {"2024-01-05T13:00:00+01:00", 2}, {"2024-01-09T23:59:59.999Z", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(series.indexAt(seriesTime(c.time)), c.index) << c.time;
    for (const QDateTime& outside : {seriesTime("2023-12-31T23:59:59Z"), seriesTime("2024-01-10T00:00:00Z"), QDateTime()})
        EXPECT_EQ(seriesError([&] { series.indexAt(outside); }), "Choose a time inside the series interval");
}

TEST(SceneTimeSeries, RecordShapeIsChecked)
{
    const std::string unsupported = "Unsupported time series record";
    EXPECT_EQ(fromJsonError(QJsonValue(QJsonArray())), "Invalid time series");
    EXPECT_EQ(fromJsonError(QJsonValue("text")), "Invalid time series");
    struct Case {
        const char* key;
        QJsonValue value;
    };
    const Case cases[] = {
        {"version", QJsonValue("1")},   {"version", QJsonValue(2)},       {"version", QJsonValue()},
        {"format", QJsonValue("Vantrel3D")}, {"title", QJsonValue(3)},   {"samples", QJsonValue(QJsonObject())},
        {"end", QJsonValue(5)},         {"instant", QJsonValue(true)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromJsonError(withKey(seriesRecord(), c.key, c.value)), unsupported) << c.key;
    QJsonObject noTitle = seriesRecord();
    noTitle.remove("title");
    EXPECT_EQ(fromJsonError(noTitle), unsupported);
    // Unknown keys are ignored.
    EXPECT_EQ(fromJsonError(withKey(seriesRecord(), "comment", "kept out")), "");

    QJsonArray many;
    for (int i = 0; i < 257; ++i)
        many.append(seriesSample(QString("2024-01-01T00:00:%1Z").arg(i % 60, 2, 10, QLatin1Char('0')), "p.json"));
    EXPECT_EQ(fromJsonError(withKey(seriesRecord(), "samples", many)), "Too many time samples");
}

TEST(SceneTimeSeries, SamplesMustBeLocalAndOrdered)
{
    const std::string local = "Invalid local time sample";
    const std::string order = "Invalid time sample order or local project path";
    struct Case {
        QJsonValue second;
        std::string message;
    };
    const Case cases[] = {
        {seriesSample("2024-05-02", "https://example.com/two.json"), local},
        {seriesSample("2024-05-02", "file:///data/two.json"), local},
        {seriesSample("2024-05-02", "s3://bucket/two.json"), local},
        {seriesSample("2024-05-02", ""), local},
        {QJsonObject{{"time", "2024-05-02"}}, local},
        {QJsonObject{{"time", 5}, {"project", "two.json"}}, local},
        {QJsonValue("two.json"), local},
        {seriesSample("2024-05-01", "two.json"), order},    // same time as the first
        {seriesSample("2024-04-30", "two.json"), order},    // earlier
        {seriesSample("yesterday", "two.json"), order},     // unparsable time
        {seriesSample("2024-05-02", "C:/data/two.json"), ""}, // one-letter scheme: a drive
    };
    for (const Case& c : cases) {
        const QJsonArray samples{seriesSample("2024-05-01", "one.json"), c.second};
        EXPECT_EQ(fromJsonError(withKey(seriesRecord(), "samples", samples)), c.message)
            << QJsonDocument(QJsonArray{c.second}).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(SceneTimeSeries, IntervalAndCountsAreValidated)
{
    const std::string shape = "Time series requires 2\u2013" "256 samples, an end and an active UTC time";
    const std::string outside = "Time is outside the series interval";
    struct Case {
        const char* key;
        QJsonValue value;
        std::string message;
    };
    const Case cases[] = {
        {"instant", QJsonValue("2024-05-03T00:00:00Z"), outside}, // instant = end
        {"instant", QJsonValue("2024-04-30T23:59:59Z"), outside}, // before the first sample
        {"end", QJsonValue("2024-05-02T00:00:00Z"), outside},     // end = last sample
        {"end", QJsonValue("2024-05-03"), ""},
        {"end", QJsonValue("soon"), shape},
        {"instant", QJsonValue("2024-05-02T10:00:00"), shape},   // no zone
        {"title", QJsonValue(QString(2049, QLatin1Char('t'))), shape},
        {"title", QJsonValue(QString(2048, QLatin1Char('t'))), ""},
        {"samples", QJsonValue(QJsonArray{seriesSample("2024-05-01", "one.json")}), shape},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromJsonError(withKey(seriesRecord(), c.key, c.value)), c.message) << c.key;
    // The en dash is one character, U+2013, in UTF-8.
    EXPECT_NE(shape.find("\xe2\x80\x93"), std::string::npos);

    // validate also guards records built in code.
    SceneTimeSeries series = SceneTimeSeries::fromJson(seriesRecord(), QDir("/data"));
    series.samples[1].project = "relative/two.json";
    EXPECT_EQ(seriesError([&] { series.validate(); }), "Invalid time sample order or local project path");
    series.samples[1].project = "/" + QString(8192, QLatin1Char('p'));
    EXPECT_EQ(seriesError([&] { series.validate(); }), "Invalid time sample order or local project path");
    series.samples[1].project = "/" + QString(8191, QLatin1Char('p'));
    EXPECT_EQ(seriesError([&] { series.validate(); }), "");
}

TEST(SceneTimeSeries, JsonRoundTripKeepsRelativePaths)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir base(folder.path());
    const auto record = withKey(seriesRecord(), "instant", "2024-05-02T12:30:00+02:00");
    const SceneTimeSeries series = SceneTimeSeries::fromJson(record, base);
    EXPECT_EQ(series.indexAt(series.instant), 1u);
    const QJsonObject written = series.json(base);
    EXPECT_EQ(written.value("format").toString(), "Vantrel3DTimeSeries");
    EXPECT_TRUE(written.value("version").isDouble());
    EXPECT_EQ(written.value("version").toInt(), 1);
    EXPECT_EQ(written.value("title").toString(), "Harbour");
    EXPECT_EQ(written.value("end").toString(), "2024-05-03T00:00:00.000Z");
    EXPECT_EQ(written.value("instant").toString(), "2024-05-02T10:30:00.000Z");
    const QJsonArray samples = written.value("samples").toArray();
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(samples[0].toObject().value("time").toString(), "2024-05-01T00:00:00.000Z");
    EXPECT_EQ(samples[0].toObject().value("project").toString(), "a/one.json");
    EXPECT_EQ(samples[1].toObject().value("project").toString(), "two.json");

    const SceneTimeSeries back = SceneTimeSeries::fromJson(written, base);
    EXPECT_EQ(back.json(base), written);
    EXPECT_EQ(back.samples[0].project, series.samples[0].project);
    // Written against another folder, the paths follow it.
    EXPECT_EQ(series.json(QDir(base.filePath("a"))).value("samples").toArray()[1].toObject().value("project").toString(),
              "../two.json");
    // An invalid series is not written.
    SceneTimeSeries invalid = series;
    invalid.instant = invalid.end;
    EXPECT_EQ(seriesError([&] { invalid.json(base); }), "Time is outside the series interval");
}

TEST(SceneTimeSeries, ReadResolvesAgainstTheFilesFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("series.json");
    writeSeriesBytes(path, QJsonDocument(seriesRecord()).toJson());
    const SceneTimeSeries series = SceneTimeSeries::read(path);
    EXPECT_EQ(series.samples[0].project, QDir(folder.path()).absoluteFilePath("a/one.json"));

    writeSeriesBytes(path, "{\"format\": ");
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(path); }), "Invalid time series JSON");
    writeSeriesBytes(path, "[1, 2]");
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(path); }), "Invalid time series JSON");
    writeSeriesBytes(path, "{}");
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(path); }), "Unsupported time series record");
}

TEST(SceneTimeSeries, ReadTakesRegularFilesUpToTwoMiB)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string tooLarge = "Cannot read time series (maximum 2 MiB)";
    // A valid series padded with white space to exactly 2 MiB, then one more.
    QByteArray bytes = QJsonDocument(seriesRecord()).toJson(QJsonDocument::Compact);
    bytes.append(QByteArray(2097152 - bytes.size(), ' '));
    const QString exact = folder.filePath("exact.json");
    writeSeriesBytes(exact, bytes);
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(exact); }), "");
    const QString over = folder.filePath("over.json");
    writeSeriesBytes(over, bytes + " ");
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(over); }), tooLarge);

    // Files of no fixed size are refused without reading them.
    const QString fifo = folder.filePath("series.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(fifo); }), tooLarge);
    const QString zero = folder.filePath("zero.json");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(zero); }), tooLarge);
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(folder.path()); }), tooLarge);
    EXPECT_EQ(seriesError([&] { SceneTimeSeries::read(folder.filePath("missing.json")); }), tooLarge);
}
