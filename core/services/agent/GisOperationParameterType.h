#pragma once

#include <cstdint>

namespace Vantrel::Core::Agent {

// Value type of an operation parameter; the names ("string", ...) appear in
// messages and in the catalogue schema.
enum class GisOperationParameterType : std::int32_t
{
    String = 0,
    Number = 1,
    Integer = 2, // a whole number that fits a signed 64-bit integer
    Boolean = 3,
    StringArray = 4,
    Object = 5,
};

} // namespace Vantrel::Core::Agent
