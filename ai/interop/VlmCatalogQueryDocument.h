#pragma once

// VantrelAI_RunVlmCatalogQuery's readers and document builder.

#include "ai/runtime/AiVlmCatalogItem.h"
#include "ai/runtime/AiVlmGeoExtent.h"
#include "ai/runtime/AiVlmQueryRequest.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QList>

namespace Vantrel::AI {

// Longest catalog text read, in wide characters.
inline constexpr qsizetype kMaxVlmCatalogCharacters = 16 * 1024 * 1024;

// {"items": [...]} into items, leniently: wrong types read as empty values. A text longer
// than kMaxVlmCatalogCharacters or with more than AiVlmCatalogPrototype::kMaxItems items
// is refused (std::invalid_argument) before the items are built.
VANTREL_AI_EXPORT QList<AiVlmCatalogItem> parseVlmCatalogItems(const wchar_t* catalogJson);
VANTREL_AI_EXPORT AiVlmGeoExtent parseVlmGeoExtent(const QJsonObject& extent);
// mode, text, itemId, maximumResults, minimumConfidence; the limits are the query's to check.
// A mode other than the four names (any letter case), empty or absent is refused.
VANTREL_AI_EXPORT AiVlmQueryRequest parseVlmQueryRequest(const wchar_t* queryJson);

// Reads and checks the catalog, then reads and runs the query:
// {"schemaVersion": "1.0", "catalogSize", "results"}.
VANTREL_AI_EXPORT QJsonObject vlmCatalogQueryDocument(const wchar_t* catalogJson, const wchar_t* queryJson);

} // namespace Vantrel::AI
