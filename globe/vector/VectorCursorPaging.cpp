// Cursor paging of viewport and overview selections: a query cursor made on
// the first page and handed back for each later one, its pages requested in
// order or repeated.

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorQueryCursor.h"
#include "globe/vector/VectorSelectionStages.h"
#include "globe/vector/VectorSourceSession.h"

#include <limits>

namespace Vantrel3D::GlobeRuntime {

using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;

namespace {

constexpr unsigned long long maxCandidatesPerRead = 4096;

struct CursorTexts {
    const char* changed;
    const char* outOfSequence;
    const char* invalidated;
    const char* rangeExceeded;
};

constexpr CursorTexts viewportTexts{"Viewport query changed; restart at the first page.",
    "Viewport page is out of sequence; restart at the first page.",
    "SDK viewport cursor invalidated; restart at the first page.", "Viewport record identity range exceeded."};
constexpr CursorTexts overviewTexts{"Overview query changed; restart at the first page.",
    "Overview page is out of sequence.", "SDK overview cursor invalidated.", "Overview record identity range exceeded."};

std::shared_ptr<VectorQueryCursor> newCursor(
    VectorSelectionContext& context, const VectorCursorQuery& query, int pageSize)
{
    VectorSourceSession::State& state = *context.session->state;
    auto cursor = std::make_shared<VectorQueryCursor>();
    reserveRetainedPage(*cursor, pageSize);
    cursor->session = context.session;
    cursor->openGeneration = state.openGeneration.load();
    const auto regions = query.regions();
    cursor->queryCursor = query.viewport ? state.featureSource->queryUnionCursor(regions, true, query.scanRegions)
                                         : state.featureSource->queryUnionCursor(regions, true);
    if (!cursor->queryCursor) {
        // A source being cancelled makes no cursor: that is no changed query.
        throwIfSelectionCancelled(context.cancel);
    }
    cursor->queryKey = query.queryKey;
    cursor->pageSize = pageSize;
    return cursor;
}

// Reads the next page into `ids`; viewport pages end at the first cell
// boundary once they hold an id.
void readNextPage(VectorSelectionContext& context, const VectorCursorQuery& query, const CursorTexts& texts,
    VectorQueryCursor& cursor, std::vector<int>& ids)
{
    VectorImportResult& result = context.result;
    const auto pageSize = static_cast<std::size_t>(cursor.pageSize);
    while (ids.size() < pageSize && !cursor.exhausted) {
        const auto page = readCheckedPage(
            context, *cursor.queryCursor, static_cast<int>(pageSize - ids.size()), texts.invalidated);
        if (query.viewport && page.regionIndex >= 0 && page.regionIndex < query.cellKeys.size()) {
            const QString& key = query.cellKeys.at(page.regionIndex);
            if (!page.recordIds.isEmpty()) {
                result.currentCellKey = key;
            }
            if (page.regionComplete) {
                result.completedCellKeys.append(key);
            }
        }
        ids.insert(ids.end(), page.recordIds.cbegin(), page.recordIds.cend());
        cursor.exhausted = page.exhausted;
        if (query.viewport && page.regionComplete && !ids.empty()) {
            break;
        }
    }
}

} // namespace

GdalShapefileFeatureSource::QueryCursor::Page readCheckedPage(VectorSelectionContext& context,
    GdalShapefileFeatureSource::QueryCursor& cursor, int maximumIds, const char* invalidated)
{
    const std::atomic<bool>& cancel = context.cancel;
    throwIfSelectionCancelled(cancel);
    ++context.session->state->pageReads;
    auto page = cursor.readPage(static_cast<unsigned long long>(maximumIds), maxCandidatesPerRead,
        [&cancel] { return cancel.load(); });
    throwIfSelectionCancelled(cancel);
    // A page the source stopped has no complete answer, whoever raised the stop.
    if (page.cancelled) {
        throw std::runtime_error("Operation cancelled.");
    }
    if (!page.valid) {
        throw std::runtime_error(invalidated);
    }
    return page;
}

std::vector<int> readCursorPage(VectorSelectionContext& context, const VectorCursorQuery& query)
{
    const CursorTexts& texts = query.viewport ? viewportTexts : overviewTexts;
    const int pageOffset = context.settings.value(QStringLiteral("pageOffset")).toInt();
    const int pageSize = context.settings.value(QStringLiteral("pageSize")).toInt();
    admitQueryWorkspace(context.workspace, pageSize);
    if (pageOffset == 0) {
        context.cursor = newCursor(context, query, pageSize);
    }
    VectorQueryCursor* cursor = context.cursor.get();
    if (cursor == nullptr || cursor->session != context.session
        || cursor->openGeneration != context.session->state->openGeneration.load() || !cursor->queryCursor
        || cursor->queryKey != query.queryKey || cursor->pageSize != pageSize) {
        throw std::runtime_error(texts.changed);
    }

    VectorImportResult& result = context.result;
    std::vector<int>& ids = context.workspace.ids;
    if (pageOffset == cursor->lastPageOffset) {
        ids.assign(cursor->pageIds.cbegin(), cursor->pageIds.cend());
        result.currentCellKey = cursor->currentCellKey;
        result.completedCellKeys = cursor->completedCellKeys;
    } else {
        if (pageOffset != cursor->nextOffset) {
            throw std::runtime_error(texts.outOfSequence);
        }
        try {
            readNextPage(context, query, texts, *cursor, ids);
            if (ids.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - pageOffset)) {
                throw VectorBudgetExceeded(texts.rangeExceeded);
            }
        } catch (...) {
            // The feature-source cursor has consumed ids this page never
            // delivered: a retry at the old offset would skip them silently.
            cursor->queryCursor.reset();
            throw;
        }
        cursor->pageIds.assign(ids.cbegin(), ids.cend());
        cursor->lastPageOffset = pageOffset;
        cursor->nextOffset = pageOffset + static_cast<int>(ids.size());
        cursor->currentCellKey = result.currentCellKey;
        cursor->completedCellKeys = result.completedCellKeys;
    }
    result.cellKeys = query.cellKeys;
    result.cursor = context.cursor;
    result.pageOffset = pageOffset;
    result.nextOffset = cursor->nextOffset;
    result.hasMore = !cursor->exhausted;
    result.totalRecords = cursor->exhausted ? cursor->nextOffset : -1;
    return std::move(ids);
}

} // namespace Vantrel3D::GlobeRuntime
