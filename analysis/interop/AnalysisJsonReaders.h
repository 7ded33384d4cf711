#pragma once

// Readers of the JSON documents that the C functions take in. Internal to the library;
// exported only for the tests. Every reader throws std::invalid_argument with its own
// document message when the text is not one JSON object.

#include "ai/runtime/AiExecutionProviderParser.h"
#include "analysis/ai/AiInstanceVectorizationRequest.h"
#include "analysis/ai/AiRasterObjectDetectionLayerRequest.h"
#include "analysis/engine/AnalysisRequest.h"
#include "analysis/materialize/AnalysisLayerMaterializerOptions.h"
#include "analysis/raster/ChangeDetectionRequest.h"
#include "vantrel.analysis_export.h"

#include <QJsonObject>

namespace Vantrel::Analysis::Interop {

// Null text and empty text give an empty object.
VANTREL_ANALYSIS_EXPORT QJsonObject parseJsonObject(const wchar_t* text, const char* message);

VANTREL_ANALYSIS_EXPORT AnalysisRequest parseAnalysisRequest(const wchar_t* text);
VANTREL_ANALYSIS_EXPORT AnalysisLayerMaterializerOptions parseMaterializerOptions(const wchar_t* text);
VANTREL_ANALYSIS_EXPORT ChangeDetectionRequest parseChangeDetectionRequest(const wchar_t* text);
VANTREL_ANALYSIS_EXPORT AiRasterObjectDetectionLayerRequest parseAiObjectDetectionRequest(const wchar_t* text);
VANTREL_ANALYSIS_EXPORT AiInstanceVectorizationRequest parseAiInstanceVectorizationRequest(const wchar_t* text);

// The AI library's reader of provider names: the AI and analysis requests share one table.
using AI::parseExecutionProvider;

// The reading rules shared by the readers (and by the AI requests that come later).
namespace JsonRead {
VANTREL_ANALYSIS_EXPORT QString text(const QJsonObject& object, const QString& key, const QString& fallback = {});
VANTREL_ANALYSIS_EXPORT int integer(const QJsonObject& object, const QString& key, int fallback);
VANTREL_ANALYSIS_EXPORT qint64 integer64(const QJsonObject& object, const QString& key, qint64 fallback);
VANTREL_ANALYSIS_EXPORT double real(const QJsonObject& object, const QString& key, double fallback);
VANTREL_ANALYSIS_EXPORT bool boolean(const QJsonObject& object, const QString& key, bool fallback);
} // namespace JsonRead

} // namespace Vantrel::Analysis::Interop
