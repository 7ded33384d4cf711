#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::Core::Operations {

// Description of a column without its cells.
struct FeatureField
{
    QString name;
    std::int32_t type = 4; // producer's type code, carried unchanged
    bool nullable = true;
    QString logicalType;   // producer's own refinement of the type
};

} // namespace Vantrel::Core::Operations
