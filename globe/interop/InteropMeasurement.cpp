#include "globe/interop/InteropMeasurement.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/interop/AnalysisInput.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double kRadiusMetres = 6378137.0;
constexpr double kProfileSteps = 2048.0;
constexpr double kMinimumSpacingMetres = 100.0;

QJsonValue finiteOrNull(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

} // namespace

double sphericalPolygonArea(const std::vector<Vec3>& directions)
{
    if (directions.size() < 3)
        return 0.0;
    // Signed solid angles of the fan of triangles around the first point.
    const Vec3 c = normalized(directions.front());
    double sum = 0.0;
    for (std::size_t i = 1; i + 1 < directions.size(); ++i) {
        const Vec3 a = normalized(directions[i]);
        const Vec3 b = normalized(directions[i + 1]);
        sum += 2.0 * std::atan2(dot(c, cross(a, b)), 1.0 + dot(c, a) + dot(a, b) + dot(b, c));
    }
    constexpr double fullSphere = 4.0 * std::numbers::pi;
    const double e = std::fmod(std::abs(sum), fullSphere);
    return std::min(e, fullSphere - e) * kRadiusMetres * kRadiusMetres;
}

void appendProfileSample(TerrainProfile& profile, const Vec3& direction, double distanceMetres,
                         const GlobeTerrainAnalysis::HeightFunction& heights)
{
    ProfileSample sample;
    sample.distanceMetres = distanceMetres;
    double height = 0.0;
    if (heights && heights(direction, height) && std::isfinite(height)) {
        sample.available = true;
        sample.heightMetres = height;
        if (profile.validSamples == 0) {
            profile.minimumMetres = height;
            profile.maximumMetres = height;
        } else {
            profile.minimumMetres = std::min(profile.minimumMetres, height);
            profile.maximumMetres = std::max(profile.maximumMetres, height);
        }
        ++profile.validSamples;
        if (!profile.samples.empty()) {
            const ProfileSample& previous = profile.samples.back();
            const double run = distanceMetres - previous.distanceMetres;
            if (previous.available && std::abs(run) > 0.000001) {
                const double rise = height - previous.heightMetres;
                sample.slopePercent = 100.0 * rise / run;
                sample.hasSlope = true;
                profile.ascentMetres += std::max(rise, 0.0);
                profile.descentMetres += std::max(-rise, 0.0);
            }
        }
    }
    profile.samples.push_back(sample);
}

TerrainProfile sampleTerrainProfile(const std::vector<Vec3>& path, const GlobeTerrainAnalysis::HeightFunction& heights)
{
    TerrainProfile profile;
    for (std::size_t i = 1; i < path.size(); ++i)
        profile.lengthMetres += greatCircleMetres(path[i - 1], path[i]);
    if (path.size() < 2 || profile.lengthMetres < 0.001)
        return profile;
    profile.spacingMetres = std::max(profile.lengthMetres / kProfileSteps, kMinimumSpacingMetres);
    // At most one piece per spacing and one more per edge: one allocation
    // instead of a doubling vector of up to about 2300 samples (the test is
    // false for a length that is not a number).
    const double spans = std::ceil(profile.lengthMetres / profile.spacingMetres);
    if (spans >= 0.0 && spans <= kProfileSteps)
        profile.samples.reserve(static_cast<std::size_t>(spans) + path.size() + 1);
    appendProfileSample(profile, normalized(path.front()), 0.0, heights);
    double travelled = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const Vec3 a = normalized(path[i - 1]);
        const Vec3 b = normalized(path[i]);
        const double theta = greatCircleAngle(a, b);
        const double segment = theta * kRadiusMetres;
        if (segment < 0.000001)
            continue;
        const auto pieces = static_cast<int>(std::max(1.0, std::ceil(segment / profile.spacingMetres)));
        const double sinTheta = std::sin(theta);
        for (int k = 1; k <= pieces; ++k) {
            const double t = static_cast<double>(k) / pieces;
            const Vec3 between = theta >= 1e-8
                ? add(scale(a, std::sin((1.0 - t) * theta) / sinTheta), scale(b, std::sin(t * theta) / sinTheta))
                : add(scale(a, 1.0 - t), scale(b, t));
            appendProfileSample(profile, normalized(between), travelled + t * segment, heights);
        }
        travelled += segment;
    }
    return profile;
}

QJsonObject profileJson(const TerrainProfile& profile)
{
    const QJsonValue null(QJsonValue::Null);
    // Every sample has the same four keys: filling copies of one blank by
    // position keeps the keys' bytes shared and looks no key up, where
    // building each object would insert the keys anew (the bulk of a long
    // profile's cost).
    const QJsonObject blank{
        {QStringLiteral("distanceMetres"), 0.0},
        {QStringLiteral("available"), false},
        {QStringLiteral("heightMetres"), null},
        {QStringLiteral("slopePercent"), null},
    };
    const auto position = [&blank](QLatin1String key) { return blank.constFind(key) - blank.constBegin(); };
    const qsizetype distanceAt = position(QLatin1String("distanceMetres"));
    const qsizetype availableAt = position(QLatin1String("available"));
    const qsizetype heightAt = position(QLatin1String("heightMetres"));
    const qsizetype slopeAt = position(QLatin1String("slopePercent"));
    QJsonArray samples;
    bool everyAvailable = true;
    for (const ProfileSample& sample : profile.samples) {
        everyAvailable = everyAvailable && sample.available;
        QJsonObject object = blank;
        const QJsonObject::iterator first = object.begin();
        (first + distanceAt).value() = sample.distanceMetres;
        if (sample.available) {
            (first + availableAt).value() = true;
            (first + heightAt).value() = finiteOrNull(sample.heightMetres);
        }
        if (sample.hasSlope)
            (first + slopeAt).value() = finiteOrNull(sample.slopePercent);
        samples.append(object);
    }
    const bool any = profile.validSamples > 0;
    return QJsonObject{
        {QStringLiteral("complete"), profile.samples.size() >= 2 && everyAvailable},
        {QStringLiteral("samples"), samples},
        {QStringLiteral("validSamples"), static_cast<double>(profile.validSamples)},
        {QStringLiteral("spacingMetres"), profile.spacingMetres},
        {QStringLiteral("ascentMetres"), profile.ascentMetres},
        {QStringLiteral("descentMetres"), profile.descentMetres},
        {QStringLiteral("minimumMetres"), any ? finiteOrNull(profile.minimumMetres) : null},
        {QStringLiteral("maximumMetres"), any ? finiteOrNull(profile.maximumMetres) : null},
        {QStringLiteral("heightDatum"), QStringLiteral("unverified")},
    };
}

} // namespace Vantrel3D::GlobeRuntime
