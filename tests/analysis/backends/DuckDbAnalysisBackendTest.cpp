#include "analysis/backends/DuckDbAnalysisBackend.h"

#include "../platform/duckdb/DuckFixtures.h"
#include "../support/AnalysisTestSupport.h"
#include "core/foundation/operations/OperationCancellationSource.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::DuckFixtures;
using Vantrel::Analysis::Testing::ProgressRecorder;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;

namespace {

using Options = QMap<QString, QVariant>;

class DuckDbAnalysisBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixtures = new DuckFixtures(); }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }

    static AnalysisRequest request(const QString& source, const Options& options = {})
    {
        AnalysisRequest r;
        r.operation = AnalysisOperation::AttributeFilter;
        r.inputKind = AnalysisInputKind::GeoParquet;
        r.source = source;
        r.options = options;
        return r;
    }

    static QMap<QString, QVariant> run(const AnalysisRequest& r,
                                       const std::function<void(const AnalysisProgress&)>& progress = {},
                                       const OperationCancellationToken& token = OperationCancellationToken())
    {
        DuckDbAnalysisBackend backend;
        return backend.execute(r, token, progress);
    }

    static std::string errorOf(const AnalysisRequest& r, const OperationCancellationToken& token = {})
    {
        try {
            run(r, {}, token);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    static DuckFixtures* fixtures;
};

DuckFixtures* DuckDbAnalysisBackendTest::fixtures = nullptr;

} // namespace

TEST_F(DuckDbAnalysisBackendTest, Capability)
{
    const auto capability = DuckDbAnalysisBackend().capability();
    EXPECT_EQ(capability.backend, AnalysisBackend::DuckDb);
    EXPECT_TRUE(capability.available);
    EXPECT_EQ(capability.inputKinds, QList<AnalysisInputKind>{AnalysisInputKind::GeoParquet});
    EXPECT_TRUE(capability.supportsRemote && capability.supportsPredicatePushdown
                && capability.supportsProjectionPushdown);
}

TEST_F(DuckDbAnalysisBackendTest, Refusals)
{
    AnalysisRequest vectorFile = request(fixtures->plain());
    vectorFile.inputKind = AnalysisInputKind::VectorFile;
    EXPECT_EQ(errorOf(vectorFile), "The DuckDB P0 backend currently executes GeoParquet inputs only.");
    EXPECT_THROW(run(vectorFile), std::invalid_argument);
    EXPECT_EQ(errorOf(request(QStringLiteral("   "))), "GeoParquet analysis requires a source path or URL.");
    OperationCancellationSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(errorOf(request(fixtures->plain()), cancelled.token()), "DuckDB analysis was cancelled before execution.");
}

TEST_F(DuckDbAnalysisBackendTest, OutputShape)
{
    const auto out = run(request(fixtures->plain(), {{QStringLiteral("columns"), QStringList{QStringLiteral("id"),
                                                                                           QStringLiteral("name"),
                                                                                           QStringLiteral("id")}},
                                                    {QStringLiteral("predicateSql"), QStringLiteral("id < ?")},
                                                    {QStringLiteral("predicateParameters"), QVariantList{3}}}));
    EXPECT_EQ(out.value(QStringLiteral("source")).toString(), fixtures->plain());
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 3);
    const QVariantList columns = out.value(QStringLiteral("columns")).toList();
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("id"));
    EXPECT_EQ(columns[0].toMap().value(QStringLiteral("logicalType")).toString(), QStringLiteral("INTEGER"));
    EXPECT_EQ(columns[1].toMap().value(QStringLiteral("type")).toInt(), 17); // VARCHAR
    const QVariantList rows = out.value(QStringLiteral("rows")).toList();
    ASSERT_EQ(rows.size(), 3);
    // Duplicate names leave one key; the NULL name of id 0 is present and invalid.
    EXPECT_EQ(rows[0].toMap().keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_FALSE(rows[0].toMap().value(QStringLiteral("name")).isValid());
    EXPECT_EQ(rows[2].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("n2"));
}

TEST_F(DuckDbAnalysisBackendTest, ExtentOption)
{
    const auto count = [&](const QVariantList& extent) {
        return run(request(fixtures->plain(), {{QStringLiteral("columns"), QStringList{QStringLiteral("id")}},
                                               {QStringLiteral("extent"), extent}}))
            .value(QStringLiteral("rowCount"))
            .toLongLong();
    };
    EXPECT_EQ(count({0, 0, 2, 0}), 2);          // ids 1 and 2; id 0 has no geometry
    EXPECT_EQ(count({2, 0, 0, 0}), 2);          // reversed extent is ordered
    EXPECT_EQ(count({0, 0, 2, 0, 9}), DuckFixtures::RowCount); // five values: no extent
}

TEST_F(DuckDbAnalysisBackendTest, ProgressOverSixHundredRows)
{
    ProgressRecorder recorder;
    run(request(fixtures->plain(), {{QStringLiteral("columns"), QStringList{QStringLiteral("id")}}}), recorder.callback());
    EXPECT_EQ(recorder.percents(), (QList<int>{15, 30, 70, 80, 91, 95}));
    EXPECT_EQ(recorder.reports[0].message, QStringLiteral("Preparing GeoParquet pushdown query."));
    EXPECT_EQ(recorder.reports[1].message, QStringLiteral("Executing DuckDB predicate and projection pushdown."));
    EXPECT_EQ(recorder.reports[2].message, QStringLiteral("Materializing 1 of 600 rows."));
    EXPECT_EQ(recorder.reports[3].message, QStringLiteral("Materializing 257 of 600 rows."));
    EXPECT_EQ(recorder.reports[4].message, QStringLiteral("Materializing 513 of 600 rows."));
    EXPECT_EQ(recorder.reports[5].message, QStringLiteral("Materializing 600 of 600 rows."));
    for (const auto& report : recorder.reports) {
        EXPECT_EQ(report.backend, AnalysisBackend::DuckDb);
        EXPECT_EQ(report.stage, AnalysisProgressStage::Executing);
    }
}

TEST_F(DuckDbAnalysisBackendTest, NoRowsNoMaterializingReport)
{
    ProgressRecorder recorder;
    const auto out = run(request(fixtures->empty()), recorder.callback());
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 0);
    EXPECT_TRUE(out.value(QStringLiteral("rows")).toList().isEmpty());
    EXPECT_EQ(recorder.percents(), (QList<int>{15, 30}));
}

TEST_F(DuckDbAnalysisBackendTest, SourceEchoedUnchanged)
{
    const QString padded = fixtures->path(QStringLiteral("padded.parquet "));
    QFile::copy(fixtures->plain(), padded);
    const auto out = run(request(padded, {{QStringLiteral("limit"), 1}}));
    EXPECT_EQ(out.value(QStringLiteral("source")).toString(), padded);
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 1);
}

TEST_F(DuckDbAnalysisBackendTest, CancelledWhileTheQueryRuns)
{
    OperationCancellationSource source;
    try {
        run(request(fixtures->plain()),
            [&](const AnalysisProgress& progress) {
                if (progress.percent == 30)
                    source.cancel();
            },
            source.token());
        FAIL() << "not cancelled";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "DuckDB analysis was cancelled.");
    }
}

TEST_F(DuckDbAnalysisBackendTest, LayerErrorsPassThrough)
{
    const std::string message =
        errorOf(request(fixtures->plain(), {{QStringLiteral("predicateSql"), QStringLiteral("no_such_column > 1")}}));
    EXPECT_NE(message.find("no_such_column"), std::string::npos) << message;
}
