#pragma once

#include <QList>

#include <cstdint>

namespace Vantrel::Core::Temporal {

struct TemporalQueryResult
{
    QList<std::int64_t> rowIndices; // ascending, no duplicates
    std::int64_t examinedEntries = 0;
    std::int64_t elapsedMicroseconds = 0;
};

} // namespace Vantrel::Core::Temporal
