// The measurement click tool of a viewer handle: lengths, height difference
// and planimetric area of up to 64 clicked terrain points.
#include "viewer3d/interop/Vantrel3DHost.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/geometry/AreaMeasurement.h"
#include "viewer3d/geometry/SceneReference.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <exception>

namespace Vantrel3D::Interop {

namespace {

constexpr std::size_t measurementPointLimit = 64;
// Clicks closer than this to the last point add nothing.
constexpr double measurementMinimumStep = 0.001;

double horizontalDistance(const Vec3d& a, const Vec3d& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

double spatialDistance(const Vec3d& a, const Vec3d& b)
{
    return std::hypot(horizontalDistance(a, b), b.z - a.z);
}

} // namespace

void Host::syncMeasurement()
{
    std::shared_ptr<const SceneReference> current = controller->reference();
    if (current == measurementScene)
        return;
    measurementScene = std::move(current);
    measurementPoints.clear();
    measurementMessage.clear();
    measurementDirty = true;
}

void Host::stopMeasurementCapture()
{
    measurementCapture = false;
}

void Host::refreshMeasurement()
{
    syncMeasurement();
    if (!measurementDirty) {
        // Another tool may have switched the capture off: the text follows
        // without drawing the measurement line over that tool's line.
        if (measurementFields.value(QStringLiteral("capture")).toBool() != measurementCapture) {
            measurementFields.insert(QStringLiteral("capture"), measurementCapture);
            measurementJson = Vantrel::Core::Serialization::JsonText::write(QJsonDocument(measurementFields),
                                                                            QJsonDocument::Compact);
        }
        return;
    }

    bool validArea = false;
    double area = 0.0;
    QString note;
    if (areaMode && measurementPoints.size() >= 3) {
        try {
            area = planArea(measurementPoints).horizontalArea;
            validArea = true;
        } catch (const std::exception& failure) {
            note = QString::fromUtf8(failure.what());
        }
    }
    if (measurementScene && !controller->setMeasurementLine(measurementScene, measurementPoints, validArea))
        note = QStringLiteral("Measurement overlay rejected. Reload the scene.");

    double horizontal = 0.0;
    double length3D = 0.0;
    QJsonArray points;
    for (std::size_t i = 0; i < measurementPoints.size(); ++i) {
        const Vec3d& point = measurementPoints[i];
        points.append(QJsonObject{{QStringLiteral("east"), point.x},
                                  {QStringLiteral("north"), point.y},
                                  {QStringLiteral("up"), point.z}});
        if (i > 0) {
            horizontal += horizontalDistance(measurementPoints[i - 1], point);
            length3D += spatialDistance(measurementPoints[i - 1], point);
        }
    }
    if (validArea) {
        horizontal += horizontalDistance(measurementPoints.back(), measurementPoints.front());
        length3D += spatialDistance(measurementPoints.back(), measurementPoints.front());
    }
    const double deltaUp
        = measurementPoints.empty() ? 0.0 : measurementPoints.back().z - measurementPoints.front().z;

    measurementFields = QJsonObject{{QStringLiteral("points"), points},
                                    {QStringLiteral("areaMode"), areaMode},
                                    {QStringLiteral("capture"), measurementCapture},
                                    {QStringLiteral("horizontal"), horizontal},
                                    {QStringLiteral("length3D"), length3D},
                                    {QStringLiteral("validArea"), validArea},
                                    {QStringLiteral("planArea"), validArea ? area : 0.0},
                                    {QStringLiteral("deltaUp"), deltaUp},
                                    {QStringLiteral("message"), note.isEmpty() ? measurementMessage : note}};
    measurementJson
        = Vantrel::Core::Serialization::JsonText::write(QJsonDocument(measurementFields), QJsonDocument::Compact);
    measurementDirty = false;
}

void Host::addMeasurementPoint(QPointF position, const std::shared_ptr<const SceneReference>& clickScene)
{
    if (!measurementCapture || !clickStillCurrent(clickScene))
        return;
    try {
        syncMeasurement();
        measurementDirty = true;
        if (measurementPoints.size() >= measurementPointLimit) {
            measurementMessage = QStringLiteral("Maximum 64 points. Undo or clear.");
            return;
        }
        const std::optional<QVector3D> hit = controller->terrainPointAt(position);
        if (!hit) {
            measurementMessage = QStringLiteral("No terrain at this position.");
            return;
        }
        const Vec3d point = measurementScene->fromRender(Vec3d{hit->x(), hit->y(), hit->z()},
                                                         double(controller->heightScale()));
        if (!measurementPoints.empty() && spatialDistance(measurementPoints.back(), point) < measurementMinimumStep)
            return;
        measurementPoints.push_back(point);
        measurementMessage.clear();
        refreshMeasurement();
    } catch (const std::exception& failure) {
        measurementMessage = QString::fromUtf8(failure.what());
        measurementDirty = true;
    }
}

} // namespace Vantrel3D::Interop
