#include "core/foundation/operations/FeatureBatch.h"
#include "core/foundation/operations/FeatureField.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVariantMap>

#include <stdexcept>
#include <string>

using namespace Vantrel::Core::Operations;

namespace {

FeatureColumn column(const QString& name, QList<QVariant> values, bool nullable = true)
{
    FeatureColumn c;
    c.name = name;
    c.nullable = nullable;
    c.values = std::move(values);
    return c;
}

QList<QVariant> cells(int count)
{
    QList<QVariant> values;
    for (int i = 0; i < count; ++i)
        values.append(i);
    return values;
}

// Runs f and returns "invalid_argument: <text>", "runtime_error: <text>" or "ok".
template <typename F>
std::string outcome(F f)
{
    try {
        f();
        return "ok";
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
}

} // namespace

TEST(FeatureBatch, DefaultsOfColumnAndField)
{
    const FeatureColumn c;
    EXPECT_EQ(c.type, 4);
    EXPECT_TRUE(c.nullable);
    EXPECT_TRUE(c.name.isEmpty() && c.logicalType.isEmpty() && c.values.isEmpty());
    const FeatureField f;
    EXPECT_EQ(f.type, 4);
    EXPECT_TRUE(f.nullable);
    EXPECT_TRUE(f.name.isEmpty() && f.logicalType.isEmpty());
}

TEST(FeatureBatch, EmptyBatchHasNoRows)
{
    const FeatureBatch batch;
    EXPECT_EQ(batch.rowCount(), 0);
    EXPECT_TRUE(batch.columns().isEmpty());
    EXPECT_TRUE(batch.crs().isEmpty());
    EXPECT_TRUE(batch.geometryColumn().isEmpty());
    EXPECT_EQ(batch.estimatedMemoryBytes(), 0);
    EXPECT_THROW(batch.value(0, 0), std::out_of_range);
}

TEST(FeatureBatch, KeepsColumnsCrsAndGeometryColumn)
{
    const FeatureBatch batch({column(QStringLiteral("id"), cells(3)), column(QStringLiteral("geom"), cells(3))},
                             QStringLiteral("EPSG:4326"), QStringLiteral("geom"));
    EXPECT_EQ(batch.rowCount(), 3);
    EXPECT_EQ(batch.columns().size(), 2);
    EXPECT_EQ(batch.crs(), QStringLiteral("EPSG:4326"));
    EXPECT_EQ(batch.geometryColumn(), QStringLiteral("geom"));
    EXPECT_EQ(batch.value(2, 1), QVariant(2));

    const FeatureBatch copy = batch;
    EXPECT_EQ(copy.rowCount(), 3);
    EXPECT_EQ(copy.value(1, 0), QVariant(1));
}

TEST(FeatureBatch, ValueOutsideTheTableThrows)
{
    const FeatureBatch batch({column(QStringLiteral("a"), cells(2))});
    const struct
    {
        std::int64_t row;
        std::int64_t column;
    } outside[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 1}, {1LL << 40, 0}};
    for (const auto& cell : outside) {
        try {
            batch.value(cell.row, cell.column);
            ADD_FAILURE() << cell.row << "," << cell.column;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "FeatureBatch cell is out of range");
        }
    }
}

TEST(FeatureBatch, ConstructionChecksStructureInOrder)
{
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const QVariant null = QVariant::fromValue(nullptr);
    const struct
    {
        const char* what;
        QList<FeatureColumn> columns;
        QString geometryColumn;
        std::string expected;
    } cases[] = {
        {"columns of 3 and 2 cells", {column(a, cells(3)), column(b, cells(2))}, {},
         "invalid_argument: FeatureBatch columns must have equal row counts"},
        {"first column sets the row count", {column(a, cells(2)), column(b, cells(3))}, {},
         "invalid_argument: FeatureBatch columns must have equal row counts"},
        {"repeated name", {column(a, cells(1)), column(a, cells(1))}, {},
         "invalid_argument: FeatureBatch field names must be non-empty and unique"},
        {"names differing by a trailing space", {column(a, cells(1)), column(QStringLiteral("a "), cells(1))}, {}, "ok"},
        {"names differing by case", {column(a, cells(1)), column(QStringLiteral("A"), cells(1))}, {}, "ok"},
        {"empty name", {column(QString(), cells(1))}, {},
         "invalid_argument: FeatureBatch field names must be non-empty and unique"},
        {"name of spaces only", {column(QStringLiteral("  \t"), cells(1))}, {},
         "invalid_argument: FeatureBatch field names must be non-empty and unique"},
        {"name is judged before the length", {column(a, cells(2)), column(QString(), cells(1))}, {},
         "invalid_argument: FeatureBatch field names must be non-empty and unique"},
        {"length is judged before nulls", {column(a, cells(2)), column(b, {null}, false)}, {},
         "invalid_argument: FeatureBatch columns must have equal row counts"},
        {"null in a non-nullable column", {column(a, {1, null}, false)}, {},
         "invalid_argument: FeatureBatch non-nullable column contains null"},
        {"invalid cell in a non-nullable column", {column(a, {QVariant(), 1}, false)}, {},
         "invalid_argument: FeatureBatch non-nullable column contains null"},
        {"empty text is not null", {column(a, {QString(), QStringLiteral("")}, false)}, {}, "ok"},
        {"null in a nullable column", {column(a, {null, QVariant()})}, {}, "ok"},
        {"columns are judged in order", {column(a, {null}, false), column(a, cells(1))}, {},
         "invalid_argument: FeatureBatch non-nullable column contains null"},
        {"geometry column missing", {column(a, cells(1))}, b,
         "invalid_argument: FeatureBatch geometry column is missing"},
        {"geometry column missing without columns", {}, b,
         "invalid_argument: FeatureBatch geometry column is missing"},
        {"geometry column compared exactly", {column(a, cells(1))}, QStringLiteral("A"),
         "invalid_argument: FeatureBatch geometry column is missing"},
        {"columns are judged before the geometry column", {column(a, cells(1)), column(a, cells(1))}, b,
         "invalid_argument: FeatureBatch field names must be non-empty and unique"},
        {"geometry column present", {column(a, cells(1)), column(b, cells(1))}, b, "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome([&c]() { FeatureBatch(c.columns, QString(), c.geometryColumn); }), c.expected) << c.what;
    }
}

TEST(FeatureBatch, MemoryEstimateCountsBytesAndText)
{
    const FeatureBatch example({column(QStringLiteral("v"), {QStringLiteral("ab"), QByteArray("xy")})});
    EXPECT_EQ(example.estimatedMemoryBytes(), 22);

    // 42 -> "42" (20), 2.5 -> "2.5" (22), true -> "true" (24), null (16), a map without text form (16),
    // an empty byte array (0).
    const FeatureBatch mixed({column(QStringLiteral("v"), {42, 2.5, true, QVariant::fromValue(nullptr),
                                                           QVariantMap{{QStringLiteral("k"), 1}}, QByteArray()})});
    EXPECT_EQ(mixed.estimatedMemoryBytes(), 20 + 22 + 24 + 16 + 16 + 0);
}

TEST(FeatureBatch, ValidateAgainstABudget)
{
    // Two rows of "ab" and a two-byte array: rows 2, estimate 22.
    const FeatureBatch batch({column(QStringLiteral("v"), {QStringLiteral("ab"), QByteArray("xy")})});
    auto budget = [](std::int64_t memory, std::int64_t rows) {
        OperationResourceBudget b;
        b.maximumMemoryBytes = memory;
        b.maximumOutputRows = rows;
        return b;
    };
    OperationResourceBudget invalid = budget(0, 1);
    invalid.maximumSpatialArea = -1;
    OperationResourceBudget otherLimits;
    otherLimits.maximumRuntimeMilliseconds = 1;
    otherLimits.maximumNetworkBytes = 1;
    otherLimits.maximumSpatialArea = 0.001;

    const struct
    {
        const char* what;
        OperationResourceBudget budget;
        std::string expected;
    } cases[] = {
        {"no limits", budget(0, 0), "ok"},
        {"rows equal to the limit", budget(0, 2), "ok"},
        {"rows above the limit", budget(0, 1), "runtime_error: FeatureBatch exceeds output row budget"},
        {"memory equal to the estimate", budget(22, 0), "ok"},
        {"memory below the estimate", budget(21, 0), "runtime_error: FeatureBatch exceeds memory budget"},
        {"rows before memory", budget(21, 1), "runtime_error: FeatureBatch exceeds output row budget"},
        {"invalid budget first", invalid, "invalid_argument: FeatureBatch resource budget is invalid"},
        {"other limits are not consulted", otherLimits, "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&]() { batch.validate(c.budget); }), c.expected) << c.what;
}
