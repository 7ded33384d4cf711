#include "ai/runtime/AiVlmCatalogItem.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmCatalogItem::AiVlmCatalogItem() = default;
AiVlmCatalogItem::AiVlmCatalogItem(const AiVlmCatalogItem&) = default;
AiVlmCatalogItem::AiVlmCatalogItem(AiVlmCatalogItem&&) noexcept = default;
AiVlmCatalogItem& AiVlmCatalogItem::operator=(const AiVlmCatalogItem&) = default;
AiVlmCatalogItem& AiVlmCatalogItem::operator=(AiVlmCatalogItem&&) noexcept = default;
AiVlmCatalogItem::~AiVlmCatalogItem() = default;

} // namespace Vantrel::AI
