#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityValidityReport.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct CityJsonModelData;

// Checks the start and end validity attributes of every face (the face's
// object first, else its Building): wrong types, unreadable dates, reversed
// order. `onIssue` sees every bad face; `issues` keeps at most
// `maximumIssues`. Only distinct, empty or blank field names are refused.
VANTREL_VIEWER3D_EXPORT CityValidityReport inspectCityValidity(const CityJsonModelData& model,
    const QString& startField, const QString& endField, std::uint64_t maximumIssues,
    const std::function<void(const CityValidityIssue&)>& onIssue, const std::function<void()>& cancel);

// The events of an inspection without issue list or callbacks.
VANTREL_VIEWER3D_EXPORT std::vector<QDateTime> cityValidityEvents(
    const CityJsonModelData& model, const QString& startField, const QString& endField);

} // namespace Vantrel3D
