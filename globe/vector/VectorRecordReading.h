#pragma once

// The reading half of an import's last stage: the selected records become
// admitted parts through readSourceRecord, in record id order, and the style
// fields of records read without attributes follow in a second pass.

#include "vantrel.globe_export.h"

#include <QJsonObject>

namespace Vantrel3D::GlobeRuntime {

struct SourceRecordReadContext;
struct VectorImportProfile;
struct VectorImportResult;

// Whether every attribute is read with the geometry: the settings name no
// "attributeFields".
VANTREL_GLOBE_EXPORT bool readsAllVectorAttributes(const QJsonObject& settings);

// True (every attribute is read with the geometry) when the settings name no
// "attributeFields"; otherwise appends the named fields to the result's
// `attributeFields`, skipping names it holds already, and returns false.
VANTREL_GLOBE_EXPORT bool prepareVectorAttributeFields(const QJsonObject& settings, VectorImportResult& result);

// Reads every id of the context. With a record table, records of a cell
// import that the source-feature cache can serve are read from it, the rest
// in one batch read (timed into `profile` when given), and the parts are then
// ordered by record id; without one, record by record, taking the records
// the selection kept from its query instead of reading them. Then reads the
// result's `attributeFields` of the deferred records. Throws
// std::runtime_error "SDK batch read failed; source may have changed." or
// "SDK style attribute read failed.", and what the reader throws.
VANTREL_GLOBE_EXPORT void readVectorRecords(SourceRecordReadContext& context, VectorImportProfile* profile);

} // namespace Vantrel3D::GlobeRuntime
