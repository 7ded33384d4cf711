#include "core/foundation/coordinatesystems/CoordinateSystem.h"

#include <utility>

namespace Vantrel::Core::CoordinateSystems {

CoordinateSystem::CoordinateSystem(int epsgCode, QString name, bool geographic, QString definition,
                                   std::optional<double> metersPerUnit)
    : m_epsgCode(epsgCode)
    , m_name(std::move(name))
    , m_definition(std::move(definition))
    , m_geographic(geographic)
    , m_metersPerUnit(metersPerUnit)
{
}

CoordinateSystem::CoordinateSystem(const CoordinateSystem& other) = default;
CoordinateSystem& CoordinateSystem::operator=(const CoordinateSystem& other) = default;
CoordinateSystem::~CoordinateSystem() = default;

int CoordinateSystem::epsgCode() const
{
    return m_epsgCode;
}

const QString& CoordinateSystem::name() const
{
    return m_name;
}

const QString& CoordinateSystem::definition() const
{
    return m_definition;
}

bool CoordinateSystem::isGeographic() const
{
    return m_geographic;
}

bool CoordinateSystem::isProjected() const
{
    return !m_geographic;
}

std::optional<double> CoordinateSystem::metersPerUnit() const
{
    return m_metersPerUnit;
}

} // namespace Vantrel::Core::CoordinateSystems
