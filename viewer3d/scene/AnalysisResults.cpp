#include "viewer3d/scene/AnalysisResults.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qsizetype kMaxRecords = 32;
constexpr qsizetype kMaxCompactBytes = 4194304;
constexpr qsizetype kMaxPoints = 64;
constexpr qsizetype kMaxSamples = 1024;

[[noreturn]] void refuseAnalysisResult()
{
    throw std::runtime_error("Invalid or oversized saved analysis result.");
}

void require(bool condition)
{
    if (!condition)
        refuseAnalysisResult();
}

// A value of JSON type Double that is finite; strings never count.
double finiteNumber(const QJsonValue& value)
{
    const double number = value.toDouble();
    require(value.isDouble() && std::isfinite(number));
    return number;
}

QString nonEmptyText(const QJsonObject& record, QLatin1String key)
{
    const QJsonValue value = record.value(key);
    require(value.isString());
    QString text = value.toString();
    require(!text.isEmpty());
    return text;
}

void checkPoint(const QJsonValue& value)
{
    require(value.isArray());
    const QJsonArray point = value.toArray();
    require(point.size() == 3);
    const double bounds[] = {180.0, 90.0, 10000000.0};
    for (qsizetype i = 0; i < 3; ++i)
        require(std::abs(finiteNumber(point.at(i))) <= bounds[i]);
}

void checkLos(const QJsonObject& data)
{
    const QJsonValue status = data.value(QLatin1String("status"));
    require(status.isString());
    const QString text = status.toString();
    require(text == QLatin1String("Clear at sampled positions") || text == QLatin1String("Blocked by sampled DEM terrain")
            || text == QLatin1String("Unknown: missing DEM samples"));
    // Optional, but a present null is not a clearance.
    const auto clearance = data.constFind(QLatin1String("minimumClearance"));
    if (clearance != data.constEnd())
        finiteNumber(clearance.value());
}

void checkCutFill(const QJsonObject& data)
{
    require(finiteNumber(data.value(QLatin1String("cut"))) >= 0.0);
    require(finiteNumber(data.value(QLatin1String("fill"))) >= 0.0);
    finiteNumber(data.value(QLatin1String("referenceHeight")));
    const double planArea = finiteNumber(data.value(QLatin1String("planArea")));
    require(planArea > 0.0);
    const double coveredArea = finiteNumber(data.value(QLatin1String("coveredArea")));
    require(coveredArea >= 0.0 && coveredArea <= planArea + std::max(planArea * 0.000001, 0.01));
}

void checkProfile(const QJsonObject& data)
{
    const QJsonValue samplesValue = data.value(QLatin1String("samples"));
    require(samplesValue.isArray());
    const QJsonArray samples = samplesValue.toArray();
    require(!samples.isEmpty() && samples.size() <= kMaxSamples);
    double previous = 0.0;
    for (const QJsonValue& sampleValue : samples) {
        require(sampleValue.isArray());
        const QJsonArray sample = sampleValue.toArray();
        require(sample.size() == 2);
        const double distance = finiteNumber(sample.at(0));
        require(distance >= previous);
        previous = distance;
        const QJsonValue height = sample.at(1);
        if (!height.isNull())
            finiteNumber(height);
    }
}

void checkViewshed(const QJsonObject& data)
{
    const double width = finiteNumber(data.value(QLatin1String("width")));
    require(width >= 9.0 && width <= 65.0 && width == std::floor(width) && std::fmod(width, 2.0) == 1.0);
    const double radius = finiteNumber(data.value(QLatin1String("radius")));
    require(radius > 0.0 && radius <= 10000.0);
    const QJsonValue cellsValue = data.value(QLatin1String("cells"));
    require(cellsValue.isArray());
    const QJsonArray cells = cellsValue.toArray();
    const qsizetype side = qsizetype(width);
    require(cells.size() == side * side);
    for (const QJsonValue& cell : cells) {
        require(cell.isDouble());
        const double v = cell.toDouble();
        require(v == 0.0 || v == 2.0 || v == 3.0 || v == 4.0);
    }
}

} // namespace

void validateAnalysisResults(const QJsonArray& results)
{
    require(results.size() <= kMaxRecords);
    // Compact text is "[" + records joined by "," + "]". Measured record by
    // record, so no 4 MiB buffer is built; an element that is no object is
    // refused with the same message the record check would give.
    qsizetype compactBytes = 2 + std::max<qsizetype>(results.size() - 1, 0);
    for (const QJsonValue& recordValue : results) {
        require(recordValue.isObject());
        compactBytes +=
            Vantrel::Core::Serialization::JsonText::write(QJsonDocument(recordValue.toObject()), QJsonDocument::Compact)
                .size();
        require(compactBytes <= kMaxCompactBytes);
    }

    QSet<QString> seenIds;
    for (const QJsonValue& recordValue : results) {
        require(recordValue.isObject());
        const QJsonObject record = recordValue.toObject();

        const QString id = nonEmptyText(record, QLatin1String("id"));
        const QString title = nonEmptyText(record, QLatin1String("title"));
        const QString kind = nonEmptyText(record, QLatin1String("kind"));
        const QString report = nonEmptyText(record, QLatin1String("report"));
        const QString sourceIdentity = nonEmptyText(record, QLatin1String("sourceIdentity"));
        nonEmptyText(record, QLatin1String("createdUtc"));

        // QString lengths are UTF-16 code units.
        require(id.size() <= 100);
        require(!seenIds.contains(id));
        require(title.size() <= 200 && report.size() <= 32768 && sourceIdentity.size() <= 4096);

        const auto visible = record.constFind(QLatin1String("visible"));
        require(visible == record.constEnd() || visible.value().isBool());

        void (*checkKind)(const QJsonObject&) = nullptr;
        if (kind == QLatin1String("profile"))
            checkKind = checkProfile;
        else if (kind == QLatin1String("viewshed"))
            checkKind = checkViewshed;
        else if (kind == QLatin1String("los"))
            checkKind = checkLos;
        else if (kind == QLatin1String("cutfill"))
            checkKind = checkCutFill;
        require(checkKind != nullptr);

        const QJsonValue dataValue = record.value(QLatin1String("data"));
        require(dataValue.isObject());
        const QJsonObject data = dataValue.toObject();
        const QJsonValue pointsValue = data.value(QLatin1String("points"));
        require(pointsValue.isArray());
        const QJsonArray points = pointsValue.toArray();
        require(points.size() <= kMaxPoints);
        require(data.value(QLatin1String("closed")).isBool());
        for (const QJsonValue& point : points)
            checkPoint(point);

        checkKind(data);
        seenIds.insert(id);
    }
}

} // namespace Vantrel3D
