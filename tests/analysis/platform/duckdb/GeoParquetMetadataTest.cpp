#include "analysis/platform/duckdb/GeoParquetMetadata.h"

#include <gtest/gtest.h>

using namespace Vantrel::Data::DuckDB;

TEST(GeoParquetMetadata, Readings)
{
    const auto covered = parseGeoParquetMetadata(
        R"({"primary_column":"geom","columns":{"geom":{"encoding":"WKB","covering":{"bbox":{)"
        R"("xmin":["box","x0"],"ymin":["box","y0"],"xmax":["box","x1"],"ymax":["box","y1"]}}}}})");
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->primaryColumn, QStringLiteral("geom"));
    EXPECT_TRUE(covered->wkbEncoded);
    EXPECT_EQ(covered->bboxColumn, QStringLiteral("box"));
    EXPECT_EQ(covered->bboxYMax, QStringLiteral("y1"));

    const auto mixed = parseGeoParquetMetadata(
        R"({"primary_column":"g","columns":{"g":{"encoding":"point","covering":{"bbox":{)"
        R"("xmin":["a","x"],"ymin":["b","y"],"xmax":["a","x"],"ymax":["a","y"]}}}}})");
    ASSERT_TRUE(mixed);
    EXPECT_FALSE(mixed->wkbEncoded);
    EXPECT_FALSE(mixed->hasBboxCovering()); // paths in two columns

    EXPECT_FALSE(parseGeoParquetMetadata("not json"));
    EXPECT_FALSE(parseGeoParquetMetadata(R"({"columns":{}})"));
    EXPECT_FALSE(parseGeoParquetMetadata(R"([1,2])"));
    const auto bare = parseGeoParquetMetadata(R"({"primary_column":"g"})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->wkbEncoded);
    EXPECT_FALSE(bare->hasBboxCovering());
}
