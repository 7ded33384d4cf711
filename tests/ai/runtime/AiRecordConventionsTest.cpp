// Copy and move conventions shared by every record, run over each record that holds a
// cancellation query, and the create/copy/move/destroy round of every record kind through
// the library's exported special members.
#include "ai/runtime/AiDetection.h"
#include "ai/runtime/AiGeoPoint.h"
#include "ai/runtime/AiGeoreferencedDetection.h"
#include "ai/runtime/AiInstanceSegmentationRequest.h"
#include "ai/runtime/AiInstanceSegmentationResult.h"
#include "ai/runtime/AiInstanceSeparationOptions.h"
#include "ai/runtime/AiInstanceSeparationResult.h"
#include "ai/runtime/AiObjectDetectionOptions.h"
#include "ai/runtime/AiObjectDetectionResult.h"
#include "ai/runtime/AiPromptBox.h"
#include "ai/runtime/AiPromptPoint.h"
#include "ai/runtime/AiPromptSegmentationRequest.h"
#include "ai/runtime/AiPromptSegmentationResult.h"
#include "ai/runtime/AiRasterObjectDetectionProgress.h"
#include "ai/runtime/AiRasterObjectDetectionRequest.h"
#include "ai/runtime/AiRasterObjectDetectionResult.h"
#include "ai/runtime/AiSamExecutionOptions.h"
#include "ai/runtime/AiSamGisOptions.h"
#include "ai/runtime/AiSamGisResult.h"
#include "ai/runtime/AiSamModelPackage.h"
#include "ai/runtime/AiSamRasterOptions.h"
#include "ai/runtime/AiSamTextInstance.h"
#include "ai/runtime/AiSamTextRequest.h"
#include "ai/runtime/AiSamTextResult.h"
#include "ai/runtime/AiSamTileResult.h"
#include "ai/runtime/AiSamTiledRequest.h"
#include "ai/runtime/AiSamTiledSummary.h"
#include "ai/runtime/AiSamTrackerRequest.h"
#include "ai/runtime/AiSamTrackerResult.h"
#include "ai/runtime/AiVlmCatalogItem.h"
#include "ai/runtime/AiVlmDetection.h"
#include "ai/runtime/AiVlmEvaluationCase.h"
#include "ai/runtime/AiVlmEvaluationReport.h"
#include "ai/runtime/AiVlmGeoExtent.h"
#include "ai/runtime/AiVlmQueryRequest.h"
#include "ai/runtime/AiVlmQueryResult.h"

#include "core/foundation/operations/OperationCancellationSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace Vantrel::AI;

namespace {

template <typename Record>
class AiQueryRecordTest : public testing::Test
{
};

using QueryRecords = testing::Types<AiRasterObjectDetectionRequest, AiInstanceSegmentationRequest,
                                    AiPromptSegmentationRequest, AiSamTextRequest, AiSamTiledRequest,
                                    AiSamTrackerRequest, AiSamGisOptions, AiVlmQueryRequest, AiVlmEvaluationCase>;
TYPED_TEST_SUITE(AiQueryRecordTest, QueryRecords);

// A query whose answer the test can flip after the copy was taken.
template <typename Record>
Record withQuery(const std::shared_ptr<bool>& answer)
{
    Record record;
    record.cancellationRequested = [answer] { return *answer; };
    return record;
}

} // namespace

TYPED_TEST(AiQueryRecordTest, CopyAnswersLikeTheSource)
{
    const auto answer = std::make_shared<bool>(false);
    const TypeParam source = withQuery<TypeParam>(answer);
    TypeParam constructed(source);
    TypeParam assigned;
    assigned = source;
    ASSERT_TRUE(constructed.cancellationRequested && assigned.cancellationRequested);
    EXPECT_FALSE(constructed.cancellationRequested());
    *answer = true;
    EXPECT_TRUE(source.cancellationRequested());
    EXPECT_TRUE(constructed.cancellationRequested());
    EXPECT_TRUE(assigned.cancellationRequested());
}

TYPED_TEST(AiQueryRecordTest, MoveEmptiesTheSourceQuery)
{
    const auto answer = std::make_shared<bool>(true);
    TypeParam source = withQuery<TypeParam>(answer);
    const TypeParam constructed(std::move(source));
    EXPECT_FALSE(source.cancellationRequested);
    ASSERT_TRUE(constructed.cancellationRequested);
    EXPECT_TRUE(constructed.cancellationRequested());

    TypeParam again = withQuery<TypeParam>(answer);
    TypeParam assigned = withQuery<TypeParam>(std::make_shared<bool>(false));
    assigned = std::move(again);
    EXPECT_FALSE(again.cancellationRequested);
    ASSERT_TRUE(assigned.cancellationRequested);
    EXPECT_TRUE(assigned.cancellationRequested());
}

TYPED_TEST(AiQueryRecordTest, SelfAssignmentKeepsTheQuery)
{
    const auto answer = std::make_shared<bool>(true);
    TypeParam record = withQuery<TypeParam>(answer);
    TypeParam& alias = record; // through a reference, so the compiler does not flag it
    record = alias;
    ASSERT_TRUE(record.cancellationRequested);
    EXPECT_TRUE(record.cancellationRequested());
}

namespace {

template <typename Record>
class AiContextRecordTest : public testing::Test
{
};

using ContextRecords = testing::Types<AiRasterObjectDetectionRequest, AiInstanceSegmentationRequest>;
TYPED_TEST_SUITE(AiContextRecordTest, ContextRecords);

} // namespace

TYPED_TEST(AiContextRecordTest, CopySharesTheCancellationToken)
{
    Vantrel::Core::Operations::OperationCancellationSource cancellation;
    TypeParam source;
    source.operationContext.cancellationToken = cancellation.token();
    const TypeParam constructed(source);
    TypeParam assigned;
    assigned = source;
    EXPECT_FALSE(constructed.operationContext.isCancellationRequested());
    cancellation.cancel();
    EXPECT_TRUE(source.operationContext.isCancellationRequested());
    EXPECT_TRUE(constructed.operationContext.isCancellationRequested());
    EXPECT_TRUE(assigned.operationContext.isCancellationRequested());
}

TEST(AiRecordConventionsTest, OptionalWindowIsCopiedOnlyWhenPresent)
{
    const AiSamRasterOptions none;
    EXPECT_FALSE(AiSamRasterOptions(none).window.has_value());
    AiSamGisOptions noneAssigned;
    noneAssigned.outputWindow = AiTileWindow();
    noneAssigned = AiSamGisOptions();
    EXPECT_FALSE(noneAssigned.outputWindow.has_value());

    AiSamRasterOptions some;
    some.window = AiTileWindow{0, 0, 5, 6, 7, 8};
    const AiSamRasterOptions copy(some);
    ASSERT_TRUE(copy.window.has_value());
    EXPECT_EQ(copy.window->x, 5);
    EXPECT_EQ(copy.window->height, 8);

    AiSamTrackerRequest tracker;
    tracker.box = AiPromptBox();
    tracker.box->maximumX = 9;
    const AiSamTrackerRequest trackerCopy = tracker;
    ASSERT_TRUE(trackerCopy.box.has_value());
    EXPECT_EQ(trackerCopy.box->maximumX, 9);
    EXPECT_FALSE(AiSamTrackerRequest().box.has_value());
}

namespace {

template <typename Record>
class AiRecordRoundTest : public testing::Test
{
};

using AllRecords = testing::Types<
    AiDetection, AiGeoPoint, AiGeoreferencedDetection, AiObjectDetectionOptions, AiObjectDetectionResult,
    AiRasterObjectDetectionRequest, AiRasterObjectDetectionProgress, AiRasterObjectDetectionResult,
    AiInstanceSeparationOptions, AiInstanceSeparationResult, AiInstanceSegmentationRequest,
    AiInstanceSegmentationResult, AiPromptPoint, AiPromptBox, AiPromptSegmentationRequest,
    AiPromptSegmentationResult, AiSamModelPackage, AiSamExecutionOptions, AiSamRasterOptions, AiSamTextRequest,
    AiSamTiledRequest, AiSamTextInstance, AiSamTextResult, AiSamTileResult, AiSamTiledSummary,
    AiSamTrackerRequest, AiSamTrackerResult, AiSamGisOptions, AiSamGisResult, AiVlmGeoExtent, AiVlmDetection,
    AiVlmCatalogItem, AiVlmQueryRequest, AiVlmQueryResult, AiVlmEvaluationCase, AiVlmEvaluationReport>;
TYPED_TEST_SUITE(AiRecordRoundTest, AllRecords);

} // namespace

TYPED_TEST(AiRecordRoundTest, CreatesCopiesMovesAndDestroys)
{
    auto record = std::make_unique<TypeParam>();
    TypeParam copy(*record);
    TypeParam moved(std::move(copy));
    TypeParam assigned;
    assigned = moved;
    assigned = std::move(moved);
    record.reset();
    SUCCEED();
}

TEST(AiRecordConventionsTest, DefaultConstructionAllocatesNothing)
{
    // A capacity of 0 means no heap block: literals and empty containers point at static data.
    struct Case
    {
        const char* field;
        qsizetype capacity;
    };
    const Case cases[] = {
        {"AiObjectDetectionOptions.boxFormat", AiObjectDetectionOptions().boxFormat.capacity()},
        {"AiPromptSegmentationRequest.modelId", AiPromptSegmentationRequest().modelId.capacity()},
        {"AiPromptSegmentationRequest.modelVersion", AiPromptSegmentationRequest().modelVersion.capacity()},
        {"AiPromptSegmentationRequest.points", AiPromptSegmentationRequest().points.capacity()},
        {"AiRasterObjectDetectionResult.geoTransform", AiRasterObjectDetectionResult().geoTransform.capacity()},
        {"AiSamTextResult.validityMask", AiSamTextResult().validityMask.capacity()},
        {"AiVlmCatalogItem.questionAnswers", AiVlmCatalogItem().questionAnswers.capacity()},
        {"AiVlmCatalogItem.tags", AiVlmCatalogItem().tags.capacity()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.capacity, 0) << c.field;
}
