#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::Core::Agent {

// One typed argument of a catalogue operation.
struct GisOperationParameter
{
    QString name;
    std::int32_t type = 0; // a GisOperationParameterType
    bool required = false;
};

} // namespace Vantrel::Core::Agent
