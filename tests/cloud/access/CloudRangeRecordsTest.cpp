#include "cloud/access/CloudCacheOptions.h"
#include "cloud/access/CloudCacheStatistics.h"
#include "cloud/access/CloudRangeRequest.h"
#include "cloud/access/CloudRangeResponse.h"
#include "cloud/access/CloudResourceMetadata.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace Vantrel::Cloud;

TEST(CloudRangeRecords, DefaultsMatchTheDocumentedValues)
{
    const CloudCacheOptions options;
    EXPECT_TRUE(options.directory.isEmpty());
    EXPECT_EQ(options.maximumMemoryBytes, 67108864);
    EXPECT_EQ(options.maximumDiskBytes, 1073741824);
    EXPECT_EQ(options.maximumAgeSeconds, 86400);
    EXPECT_TRUE(options.memoryEnabled);
    EXPECT_TRUE(options.diskEnabled);

    const CloudRangeResponse response;
    EXPECT_EQ(response.totalSize, -1);
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.offset, 0);
    EXPECT_TRUE(response.data.isEmpty());
    EXPECT_FALSE(response.acceptsRanges);
    EXPECT_FALSE(response.fromCache);

    const CloudResourceMetadata metadata;
    EXPECT_EQ(metadata.contentLength, -1);
    EXPECT_EQ(metadata.statusCode, 0);
    EXPECT_FALSE(metadata.acceptsRanges);

    const CloudRangeRequest request;
    EXPECT_EQ(request.length, 0);
    EXPECT_EQ(request.offset, 0);
    EXPECT_TRUE(request.useCache);
    EXPECT_FALSE(request.cancellationRequested);
    EXPECT_TRUE(request.headers.isEmpty());
}

TEST(CloudRangeRecords, StatisticsAreZeroAndTriviallyCopyable)
{
    static_assert(std::is_trivially_copyable_v<CloudCacheStatistics>);
    const CloudCacheStatistics s;
    for (qint64 v : {s.memoryHits, s.diskHits, s.misses, s.writes, s.evictions, s.networkRequests,
                     s.networkBytes, s.cacheBytesServed, s.memoryBytes, s.diskBytes})
        EXPECT_EQ(v, 0);
}

TEST(CloudRangeRecords, CopiedRequestOwnsItsCallback)
{
    int calls = 0;
    CloudRangeRequest source;
    source.url = QUrl(QStringLiteral("http://127.0.0.1/x"));
    source.headers.insert("X-A", "1");
    source.cancellationRequested = [&calls] { ++calls; return true; };

    CloudRangeRequest copy;
    copy = source;
    source.cancellationRequested = nullptr;
    ASSERT_TRUE(copy.cancellationRequested);
    EXPECT_TRUE(copy.cancellationRequested());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(copy.headers.value("X-A"), QByteArray("1"));
}

TEST(CloudRangeRecords, MoveLeavesAnEmptySource)
{
    CloudRangeRequest source;
    source.headers.insert("X-A", "1");
    source.cancellationRequested = [] { return false; };
    CloudRangeRequest target;
    target = std::move(source);
    EXPECT_FALSE(source.cancellationRequested); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(source.headers.isEmpty());      // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(target.cancellationRequested);
    EXPECT_EQ(target.headers.size(), 1);

    CloudRangeResponse response;
    response.data = "abc";
    CloudRangeResponse moved(std::move(response));
    EXPECT_EQ(moved.data, QByteArray("abc"));
}
