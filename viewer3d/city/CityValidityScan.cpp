#include "viewer3d/city/CityValidityScan.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/scene/SceneTimeFilter.h"

#include <QJsonValue>
#include <QStringList>

#include <set>
#include <stdexcept>

namespace Vantrel3D {

namespace {

// The face's date under `field`; a problem is appended when it cannot be one.
QDateTime readDate(const CityJsonModelFace& face, const QString& field, QStringList& problems)
{
    const bool own = face.attributes.contains(field);
    const QJsonValue value = own ? face.attributes.value(field) : face.buildingAttributes.value(field);
    const QString label = field + (own ? QStringLiteral(" (object)") : QStringLiteral(" (Building)"));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString()) {
        problems.append(label + QStringLiteral(": expected a date string"));
        return {};
    }
    const QString text = value.toString();
    if (text.trimmed().isEmpty())
        return {};
    const QDateTime time = parseFeatureTime(text);
    if (!time.isValid())
        problems.append(label + QStringLiteral(": invalid ISO date or missing timezone"));
    return time;
}

} // namespace

CityValidityReport inspectCityValidity(const CityJsonModelData& model, const QString& startField,
    const QString& endField, std::uint64_t maximumIssues,
    const std::function<void(const CityValidityIssue&)>& onIssue, const std::function<void()>& cancel)
{
    if (startField.trimmed().isEmpty() || endField.trimmed().isEmpty() || startField == endField)
        throw std::invalid_argument("Choose distinct validity start and end fields");
    CityValidityReport report;
    std::set<qint64> instants;
    for (std::uint64_t index = 0; index < model.faces.size(); ++index) {
        if (cancel)
            cancel();
        const CityJsonModelFace& face = model.faces[index];
        QStringList problems;
        const QDateTime start = readDate(face, startField, problems);
        const QDateTime end = readDate(face, endField, problems);
        if (start.isValid() && end.isValid() && !(start < end))
            problems.append(startField + QStringLiteral(" / ") + endField + QStringLiteral(": start must be earlier than end"));
        if (!problems.isEmpty()) {
            ++report.issueCount;
            const CityValidityIssue issue{index, face.objectId, face.lod, problems.join(QStringLiteral("; "))};
            if (onIssue)
                onIssue(issue);
            if (report.issues.size() < maximumIssues)
                report.issues.push_back(issue);
            continue;
        }
        if (!start.isValid() && !end.isValid())
            ++report.undatedCount;
        if (start.isValid())
            instants.insert(start.toMSecsSinceEpoch());
        if (end.isValid())
            instants.insert(end.toMSecsSinceEpoch());
    }
    report.events.reserve(instants.size());
    for (const qint64 instant : instants)
        report.events.push_back(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC));
    return report;
}

std::vector<QDateTime> cityValidityEvents(
    const CityJsonModelData& model, const QString& startField, const QString& endField)
{
    return inspectCityValidity(model, startField, endField, 0, {}, {}).events;
}

} // namespace Vantrel3D
