#include "globe/scene/BuildingColorClasses.h"

#include "globe/scene/SceneSource.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr int kMaxRecords = 100000;
constexpr int kMaxCategories = 64;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QJsonArray categorizedClasses(const std::set<QString>& values)
{
    QJsonArray classes;
    int index = 0;
    for (const QString& value : values) {
        const QColor color = QColor::fromHsv((index++ * 137) % 360, 115, 220, 255);
        classes.append(QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("color"), color.name()}});
    }
    return classes;
}

QJsonArray graduatedClasses(double minimum, double maximum, int classCount)
{
    const int count = minimum == maximum ? 1 : std::clamp(classCount, 2, 12);
    QJsonArray classes;
    for (int i = 0; i < count; ++i) {
        const double t = double(i + 1) / double(count);
        const double upper = i + 1 == count ? maximum : t * maximum + (1.0 - t) * minimum;
        const int hue = 220 - (i * 180) / std::max(count - 1, 1);
        const QColor color = QColor::fromHsv(hue, 130, 225, 255);
        classes.append(QJsonObject{{QStringLiteral("upper"), upper}, {QStringLiteral("color"), color.name()}});
    }
    return classes;
}

} // namespace

QJsonArray buildingColorClasses(const QJsonObject& settings, const QString& field, const QString& mode,
                                int classCount)
{
    const SceneSource::GdalDatasetPtr dataset
        = SceneSource::openVectorSource(settings.value(QLatin1String("path")).toString());
    if (!dataset)
        fail("Cannot read color field source.");
    OGRLayer* layer = SceneSource::layerAt(*dataset, SceneSource::sourceLayerIndex(settings));
    if (layer == nullptr)
        fail("Source layer missing.");
    const int fieldIndex = layer->GetLayerDefn()->GetFieldIndex(field.toUtf8().constData());
    if (fieldIndex < 0)
        fail("Select a valid color field.");

    const bool categorized = mode == QLatin1String("categorized");
    std::set<QString> categories; // QString orders by UTF-16 code units
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    int records = 0;
    layer->ResetReading();
    for (SceneSource::OgrFeaturePtr feature(layer->GetNextFeature()); feature;
         feature.reset(layer->GetNextFeature())) {
        if (++records > kMaxRecords)
            fail("Color classification exceeds 100000 source records.");
        if (!feature->IsFieldSetAndNotNull(fieldIndex))
            continue;
        const QString value = SceneSource::fieldText(*feature, fieldIndex);
        if (categorized) {
            categories.insert(value);
            if (int(categories.size()) > kMaxCategories)
                fail("More than 64 categories; choose a different field or graduated colors.");
            continue;
        }
        bool parsed = false;
        const double number = value.toDouble(&parsed);
        if (parsed && std::isfinite(number)) {
            minimum = std::min(minimum, number);
            maximum = std::max(maximum, number);
        }
    }

    if (categorized)
        return categorizedClasses(categories);
    if (!(minimum <= maximum))
        fail("No finite numeric values in this field.");
    return graduatedClasses(minimum, maximum, classCount);
}

QColor resolveBuildingColor(const QJsonObject& colors, const QVariant& value)
{
    const QColor fallback(colors.value(QLatin1String("fallback")).toString(QStringLiteral("#efeeeb")));
    if (!value.isValid() || value.isNull())
        return fallback;
    const QString mode = colors.value(QLatin1String("mode")).toString();
    const bool categorized = mode == QLatin1String("categorized");
    if (!categorized && mode != QLatin1String("graduated"))
        return fallback;

    const QString valueText = value.toString();
    bool parsed = false;
    const double number = valueText.toDouble(&parsed);
    const bool numeric = parsed && std::isfinite(number);
    for (const QJsonValue& entry : colors.value(QLatin1String("rules")).toArray()) {
        const QJsonObject rule = entry.toObject();
        const bool matches = categorized
            ? rule.value(QLatin1String("value")).toString() == valueText
            : numeric && rule.value(QLatin1String("upper")).toDouble(0.0) >= number;
        if (matches)
            return QColor(rule.value(QLatin1String("color")).toString());
    }
    return fallback;
}

} // namespace Vantrel3D::GlobeRuntime
