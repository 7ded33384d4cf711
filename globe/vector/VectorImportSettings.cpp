#include "globe/vector/VectorImportSettings.h"

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorCellKeys.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace Vantrel3D::GlobeRuntime {

namespace {

bool fail(QString* error, const char* message)
{
    if (error != nullptr) {
        *error = QString::fromUtf8(message);
    }
    return false;
}

bool finiteNumber(const QJsonValue& value)
{
    return value.isDouble() && std::isfinite(value.toDouble());
}

// A JSON number holding an integer in [low, high].
bool integerIn(const QJsonValue& value, double low, double high)
{
    if (!finiteNumber(value)) {
        return false;
    }
    const double number = value.toDouble();
    return std::trunc(number) == number && number >= low && number <= high;
}

bool optionalBool(const QJsonObject& settings, const QString& key)
{
    return !settings.contains(key) || settings.value(key).isBool();
}

bool overviewBoundsValid(const QJsonObject& settings)
{
    const QJsonValue value = settings.value(QStringLiteral("overviewBounds"));
    if (!value.isArray() || value.toArray().size() != 4) {
        return false;
    }
    const QJsonArray bounds = value.toArray();
    for (const QJsonValue& element : bounds) {
        if (!finiteNumber(element)) {
            return false;
        }
    }
    return settings.value(QStringLiteral("overview")).toBool() && settings.value(QStringLiteral("autoViewport")).toBool()
        && !wrapLonLatBounds(GeoBox{bounds.at(0).toDouble(), bounds.at(1).toDouble(), bounds.at(2).toDouble(),
                                 bounds.at(3).toDouble()})
                .empty();
}

bool sourceCellValid(const QJsonObject& settings)
{
    const QJsonValue key = settings.value(QStringLiteral("sourceCell"));
    const auto cell = key.isString() ? parseVectorCellKey(key.toString()) : std::nullopt;
    return cell && settings.value(QStringLiteral("autoViewport")).toBool()
        && settings.value(QStringLiteral("boundsWgs84")).toBool() && settings.contains(QStringLiteral("pageSize"))
        && !settings.value(QStringLiteral("overview")).toBool()
        && settings.value(QStringLiteral("bounds")) == QJsonValue(cellBoundsJson(*cell));
}

// Page fields land in ints, so offsets stop at 2,147,483,647.
bool pageRequestValid(const QJsonObject& settings)
{
    const bool overview = settings.value(QStringLiteral("overview")).toBool();
    const bool coverage = overview ? settings.contains(QStringLiteral("overviewBounds"))
                                   : settings.contains(QStringLiteral("bounds"));
    return settings.value(QStringLiteral("autoViewport")).toBool() && coverage
        && integerIn(settings.value(QStringLiteral("pageSize")), 1, 1024)
        && integerIn(settings.value(QStringLiteral("pageOffset")), 0, std::numeric_limits<int>::max());
}

bool boundsMessage(const QJsonObject& settings, QString* error)
{
    const QJsonValue value = settings.value(QStringLiteral("bounds"));
    if (!value.isArray() || value.toArray().size() != 4) {
        return fail(error, "Provide four source-CRS bounds.");
    }
    const QJsonArray bounds = value.toArray();
    for (const QJsonValue& element : bounds) {
        if (!finiteNumber(element)) {
            return fail(error, "Bounds must be finite numbers.");
        }
    }
    if (!(bounds.at(0).toDouble() < bounds.at(2).toDouble() && bounds.at(1).toDouble() < bounds.at(3).toDouble())) {
        return fail(error, "Minimum bounds must be smaller than maximum bounds.");
    }
    return true;
}

} // namespace

bool validateVectorImportSettings(const QJsonObject& settings, QString* error)
{
    const auto has = [&settings](const char* key) { return settings.contains(QLatin1String(key)); };
    const auto flag = [&settings](const char* key) { return settings.value(QLatin1String(key)).toBool(); };

    if (has("densityOverview")) {
        const QJsonValue density = settings.value(QStringLiteral("densityOverview"));
        if (!density.isBool() || (density.toBool() && !(flag("overview") && has("overviewBounds")))) {
            return fail(error, "Density requires regional overview coverage.");
        }
    }
    if (has("overviewBounds") && !overviewBoundsValid(settings)) {
        return fail(error, "Invalid WGS84 overview coverage.");
    }
    if (has("sourceCell") && !sourceCellValid(settings)) {
        return fail(error, "Exact cell loading requires paged WGS84 bounds matching a canonical source cell.");
    }
    if (has("attributeFields")) {
        const QJsonValue fields = settings.value(QStringLiteral("attributeFields"));
        if (!fields.isArray()) {
            return fail(error, "Invalid attribute field request.");
        }
        for (const QJsonValue& field : fields.toArray()) {
            if (!field.isString() || field.toString().isEmpty()) {
                return fail(error, "Invalid attribute field name.");
            }
        }
    }
    if ((has("pageSize") || has("pageOffset")) && !pageRequestValid(settings)) {
        return fail(error, "Invalid viewport page request.");
    }
    if (has("boundsWgs84") && (!settings.value(QStringLiteral("boundsWgs84")).isBool() || (flag("boundsWgs84") && !flag("autoViewport")))) {
        return fail(error, "WGS84 query bounds require automatic viewport loading.");
    }
    if (!optionalBool(settings, QStringLiteral("overview"))) {
        return fail(error, "Invalid overview option.");
    }
    if (!optionalBool(settings, QStringLiteral("autoViewport"))) {
        return fail(error, "Invalid viewport option.");
    }
    if (flag("autoViewport") && flag("sourceOnly")) {
        return fail(error, "Choose source-only or automatic viewport loading, not both.");
    }
    if (!optionalBool(settings, QStringLiteral("sourceOnly"))) {
        return fail(error, "Invalid source-only option.");
    }
    if (has("renderToleranceMetres")) {
        const QJsonValue tolerance = settings.value(QStringLiteral("renderToleranceMetres"));
        const double limit = flag("overview") ? 4096.0 : 4.0;
        if (!finiteNumber(tolerance) || !(tolerance.toDouble() >= 0.0 && tolerance.toDouble() <= limit)) {
            return fail(error, "Invalid drawing LOD tolerance.");
        }
    }
    if (has("index")) {
        const QJsonValue index = settings.value(QStringLiteral("index"));
        if (!index.isString()
            || (index.toString() != QStringLiteral("rtree") && index.toString() != QStringLiteral("hilbert")
                && index.toString() != QStringLiteral("quadtree"))) {
            return fail(error, "Select R-tree, Hilbert R-tree or Quadtree.");
        }
    }
    if (has("bounds") && !boundsMessage(settings, error)) {
        return false;
    }
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
