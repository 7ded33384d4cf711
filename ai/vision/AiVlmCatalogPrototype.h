#pragma once

#include "ai/runtime/AiVlmCatalogItem.h"
#include "ai/runtime/AiVlmEvaluationCase.h"
#include "ai/runtime/AiVlmEvaluationReport.h"
#include "ai/runtime/AiVlmQueryMode.h"
#include "ai/runtime/AiVlmQueryRequest.h"
#include "ai/runtime/AiVlmQueryResult.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Vantrel::AI {

// Answers search, caption, question-answer and detection queries from a bounded catalog of
// precomputed descriptions, deterministically and without a model. Every answer names the
// prototype "bounded-catalog-v1" in its provenance. Immutable once built; any number of
// threads may query one catalog at once.
class VANTREL_AI_EXPORT AiVlmCatalogPrototype
{
public:
    // The catalog is meant for small evaluation sets; a larger one is refused rather than
    // scanned for every query.
    static constexpr int kMaxItems = 10000;

    // Throws std::invalid_argument for an empty catalog or one of more than kMaxItems items,
    // a blank or repeated id, an invalid extent or blank coordinate system, or a detection
    // outside 0..1 or with an invalid extent.
    explicit AiVlmCatalogPrototype(QList<AiVlmCatalogItem> items);

    int catalogSize() const;
    // std::invalid_argument for bad limits, std::out_of_range for an unknown item,
    // std::runtime_error when the request's cancellation query answers true (asked while the
    // catalog is ordered as well as before each item).
    QList<AiVlmQueryResult> query(const AiVlmQueryRequest& request) const;
    AiVlmEvaluationReport evaluate(const QList<AiVlmEvaluationCase>& cases) const;

    // Lower-cased runs of letters and digits, at least two code units long, each kept once
    // in order of first appearance.
    static QStringList tokens(const QString& text);
    // The share of the query's tokens found in the item's id, caption, tags and questions.
    static double relevance(const AiVlmCatalogItem& item, const QStringList& queryTokens);

private:
    QList<AiVlmCatalogItem> m_items;
};

// "search", "caption", "question-answer", "detection"; any other value is "search".
VANTREL_AI_EXPORT QString aiVlmQueryModeName(AiVlmQueryMode mode);

} // namespace Vantrel::AI
