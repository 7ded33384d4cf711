#pragma once

#include "vantrel.core_export.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Vantrel::Core::CoordinateSystems {

class CoordinateSystemFactory;
struct CoordinateSystemTestAccess;

// An immutable coordinate reference system, shared through std::shared_ptr.
// Only CoordinateSystemFactory creates one, always through GDAL.
class VANTREL_CORE_EXPORT CoordinateSystem
{
public:
    CoordinateSystem(const CoordinateSystem& other);
    CoordinateSystem& operator=(const CoordinateSystem& other);
    ~CoordinateSystem();

    int epsgCode() const;
    const QString& name() const;
    const QString& definition() const;
    bool isGeographic() const;
    bool isProjected() const;
    std::optional<double> metersPerUnit() const;

private:
    friend class CoordinateSystemFactory;
    // Lets tests build values that GDAL never hands out (blank definition, wrong code).
    friend struct CoordinateSystemTestAccess;

    CoordinateSystem(int epsgCode, QString name, bool geographic, QString definition,
                     std::optional<double> metersPerUnit);

    std::int32_t m_epsgCode;
    QString m_name;
    QString m_definition;
    bool m_geographic;
    std::optional<double> m_metersPerUnit;
};

} // namespace Vantrel::Core::CoordinateSystems
