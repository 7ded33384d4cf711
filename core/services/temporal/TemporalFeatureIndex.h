#pragma once

#include "core/foundation/operations/FeatureBatch.h"
#include "core/services/temporal/TemporalCapabilities.h"
#include "core/services/temporal/TemporalIndexEntry.h"
#include "core/services/temporal/TemporalIndexOptions.h"
#include "core/services/temporal/TemporalQueryResult.h"
#include "core/services/temporal/TemporalRange.h"

#include "vantrel.core_export.h"

#include <QList>

namespace Vantrel::Core::Temporal {

// Rows of a feature batch sorted by their time, for closed-range queries by
// binary search. Built once; read-only afterwards, so queries may run on several
// threads at once.
class VANTREL_CORE_EXPORT TemporalFeatureIndex
{
public:
    // Throws std::invalid_argument for a missing field, a null cell that is not
    // allowed, or a cell that is not a time range.
    TemporalFeatureIndex(const Operations::FeatureBatch& batch, TemporalIndexOptions options);

    // Rows whose time (instant) or interval meets the closed range, ascending.
    // Throws std::invalid_argument for an invalid range.
    TemporalQueryResult query(const TemporalRange& range) const;

    // The batch cut down to the rows of query(range), in ascending row order.
    Operations::FeatureBatch filter(const TemporalRange& range) const;

    const TemporalCapabilities& capabilities() const noexcept { return m_capabilities; }

private:
    Operations::FeatureBatch m_batch; // shares the caller's column data
    TemporalIndexOptions m_options;
    TemporalCapabilities m_capabilities;
    QList<TemporalIndexEntry> m_entries; // by start, then row
};

} // namespace Vantrel::Core::Temporal
