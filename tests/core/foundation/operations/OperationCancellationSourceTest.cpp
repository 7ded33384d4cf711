#include "core/foundation/operations/OperationCancellationSource.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

using namespace Vantrel::Core::Operations;

TEST(OperationCancellationSource, CancelReachesEveryTokenAndCopy)
{
    OperationCancellationSource source;
    const OperationCancellationToken before = source.token();
    const OperationCancellationSource sourceCopy = source;
    EXPECT_FALSE(before.isCancellationRequested());

    source.cancel();
    const OperationCancellationToken after = source.token();
    EXPECT_TRUE(before.isCancellationRequested());
    EXPECT_TRUE(after.isCancellationRequested());
    EXPECT_TRUE(sourceCopy.token().isCancellationRequested());

    source.cancel(); // one-way and repeatable
    EXPECT_TRUE(before.isCancellationRequested());
}

TEST(OperationCancellationSource, SourcesDoNotShareFlags)
{
    OperationCancellationSource first;
    const OperationCancellationSource second;
    first.cancel();
    EXPECT_FALSE(second.token().isCancellationRequested());
}

TEST(OperationCancellationToken, DefaultTokenIsNeverCancelled)
{
    const OperationCancellationToken token;
    EXPECT_FALSE(token.isCancellationRequested());
}

TEST(OperationCancellationToken, MovedFromTokenAnswersFalse)
{
    OperationCancellationSource source;
    OperationCancellationToken token = source.token();
    source.cancel();
    const OperationCancellationToken moved = std::move(token);
    EXPECT_TRUE(moved.isCancellationRequested());
    EXPECT_FALSE(token.isCancellationRequested()); // NOLINT(bugprone-use-after-move)
}

TEST(OperationCancellationSource, CancelOnMovedFromSourceDoesNothing)
{
    OperationCancellationSource source;
    const OperationCancellationToken token = source.token();
    OperationCancellationSource moved = std::move(source);
    source.cancel(); // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(token.isCancellationRequested());
    moved.cancel();
    EXPECT_TRUE(token.isCancellationRequested());
}

TEST(OperationCancellationSource, WorkerPollingSeesCancelFromAnotherThread)
{
    OperationCancellationSource source;
    const OperationCancellationToken token = source.token();
    std::thread worker([token]() {
        while (!token.isCancellationRequested())
            std::this_thread::yield();
    });
    source.cancel();
    worker.join(); // returns only because the worker saw the flag
    EXPECT_TRUE(token.isCancellationRequested());
}
