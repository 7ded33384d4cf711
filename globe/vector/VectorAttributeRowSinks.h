#pragma once

// The callbacks that take attribute rows from a feature source and store them
// under the keys the globe joins on: the decimal record id, or
// "source-row:%1" for provider pages. Each captures its flag and destination
// by reference and must not outlive the read that uses it.

#include "globe/vector/VectorSourceSession.h"

#include "vantrel.globe_export.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

namespace Vantrel3D::GlobeRuntime {

using VectorAttributeRecords = QMap<QString, QMap<QString, QVariant>>;
using VectorRecordRowSink = std::function<bool(int, const QHash<QString, QVariant>&)>;
using VectorProviderRowSink = std::function<bool(long long, const QHash<QString, QVariant>&)>;

// Rows of an import; a raised flag throws std::runtime_error "Operation cancelled.".
VANTREL_GLOBE_EXPORT VectorRecordRowSink vectorImportRowSink(
    const std::atomic<bool>& cancel, VectorAttributeRecords& records);
// Rows of an attribute page by record id; a raised flag stores nothing and stops the read.
VANTREL_GLOBE_EXPORT VectorRecordRowSink vectorAttributePageRowSink(
    const std::atomic<bool>& cancel, VectorAttributeRecords& records);
// Rows of an ordinal page, listed in delivery order.
VANTREL_GLOBE_EXPORT VectorRecordRowSink vectorOrdinalPageRowSink(
    const std::atomic<bool>& cancel, VectorSourceSession::AttributeOrdinalPage& page);
// Rows of a provider page keyed by `counter`, which the sink advances per
// stored row; the provider's own row number is not used.
VANTREL_GLOBE_EXPORT VectorProviderRowSink vectorProviderPageRowSink(
    const std::atomic<bool>& cancel, VectorSourceSession::AttributeOrdinalPage& page, long long& counter);

} // namespace Vantrel3D::GlobeRuntime
