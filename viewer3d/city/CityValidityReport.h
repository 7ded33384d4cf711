#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One face whose validity dates have problems, all of them joined by "; ".
struct CityValidityIssue {
    std::uint64_t face = 0;
    QString objectId;
    QString lod;
    QString message;
};

// The distinct validity instants of the faces without problems (ascending,
// UTC), the count of faces with problems, the count of undated faces and
// the first issues in face order.
struct CityValidityReport {
    std::vector<QDateTime> events;
    std::uint64_t issueCount = 0;
    std::uint64_t undatedCount = 0;
    std::vector<CityValidityIssue> issues;
};

} // namespace Vantrel3D
