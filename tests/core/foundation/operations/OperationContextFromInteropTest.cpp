#include "core/foundation/operations/OperationContextFromInterop.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace Vantrel::Core::Operations;

namespace {

struct HostState
{
    int32_t cancelAnswer = 0;
    int cancelQueries = 0;
    QList<QString> events;
};

int32_t isCancelled(void* userData)
{
    auto* host = static_cast<HostState*>(userData);
    ++host->cancelQueries;
    return host->cancelAnswer;
}

void onProgress(void* userData, int32_t stage, int32_t percent, int64_t completed, int64_t total,
                const wchar_t* message)
{
    static_cast<HostState*>(userData)->events.append(QStringLiteral("progress %1 %2 %3 %4 [%5]")
                                                         .arg(stage)
                                                         .arg(percent)
                                                         .arg(completed)
                                                         .arg(total)
                                                         .arg(QString::fromWCharArray(message)));
}

void onDiagnostic(void* userData, int32_t severity, const wchar_t* code, const wchar_t* component,
                  const wchar_t* message)
{
    static_cast<HostState*>(userData)->events.append(QStringLiteral("diagnostic %1 [%2] [%3] [%4]")
                                                         .arg(severity)
                                                         .arg(QString::fromWCharArray(code),
                                                              QString::fromWCharArray(component),
                                                              QString::fromWCharArray(message)));
}

VantrelOperationContextV1 emptyRecord()
{
    VantrelOperationContextV1 record;
    std::memset(&record, 0, sizeof record);
    record.structSize = 80;
    record.version = 1;
    return record;
}

} // namespace

TEST(OperationContextFromInterop, RecordWithoutCallbacksGivesAQuietContext)
{
    const OperationContext context = operationContextFromInterop(emptyRecord());
    EXPECT_FALSE(context.isCancellationRequested());
    EXPECT_FALSE(context.cancellationCallback);
    EXPECT_FALSE(context.progressCallback);
    EXPECT_FALSE(context.diagnosticCallback);
    EXPECT_FALSE(context.resourceDecisionCallback);
    context.reportProgress(OperationProgress());
    context.reportDiagnostic(OperationDiagnostic());
}

TEST(OperationContextFromInterop, CopiesTheLimitsUnchanged)
{
    VantrelOperationContextV1 record = emptyRecord();
    record.maximumMemoryBytes = 1;
    record.maximumOutputRows = 2;
    record.maximumRuntimeMilliseconds = 3;
    record.maximumNetworkBytes = -4; // not validated by the conversion
    record.maximumSpatialArea = std::numeric_limits<double>::quiet_NaN();
    const OperationContext context = operationContextFromInterop(record);
    EXPECT_EQ(context.resourceBudget.maximumMemoryBytes, 1);
    EXPECT_EQ(context.resourceBudget.maximumOutputRows, 2);
    EXPECT_EQ(context.resourceBudget.maximumRuntimeMilliseconds, 3);
    EXPECT_EQ(context.resourceBudget.maximumNetworkBytes, -4);
    EXPECT_TRUE(std::isnan(context.resourceBudget.maximumSpatialArea));
}

TEST(OperationContextFromInterop, NonZeroCancellationAnswerRequestsCancellation)
{
    HostState host;
    VantrelOperationContextV1 record = emptyRecord();
    record.userData = &host;
    record.isCancelled = isCancelled;
    const OperationContext context = operationContextFromInterop(record);

    EXPECT_FALSE(context.isCancellationRequested());
    host.cancelAnswer = 7;
    EXPECT_TRUE(context.isCancellationRequested());
    host.cancelAnswer = -1;
    EXPECT_TRUE(context.isCancellationRequested());
    EXPECT_EQ(host.cancelQueries, 3);
}

TEST(OperationContextFromInterop, ReportsArriveAsCallbackArguments)
{
    HostState host;
    VantrelOperationContextV1 record = emptyRecord();
    record.userData = &host;
    record.onProgress = onProgress;
    record.onDiagnostic = onDiagnostic;
    const OperationContext context = operationContextFromInterop(record);

    OperationProgress progress;
    progress.stage = OperationStage::Materializing;
    progress.percent = 75;
    progress.completed = 3'000'000'000LL;
    progress.total = 4'000'000'000LL;
    progress.message = QStringLiteral("Cloud byte range downloaded \u00e9\U0001F600");
    progress.details.insert(QStringLiteral("url"), QStringLiteral("not passed"));
    context.reportProgress(progress);
    context.reportProgress(OperationProgress());

    OperationDiagnostic diagnostic;
    diagnostic.severity = OperationDiagnosticSeverity::Error;
    diagnostic.code = QStringLiteral("analysis.failed");
    diagnostic.component = QStringLiteral("Vantrel.Analysis");
    diagnostic.message = QStringLiteral("Backend failed");
    context.reportDiagnostic(diagnostic);
    context.reportDiagnostic(OperationDiagnostic());

    const QList<QString> expected = {
        QStringLiteral("progress 3 75 3000000000 4000000000 [Cloud byte range downloaded \u00e9\U0001F600]"),
        QStringLiteral("progress 0 0 0 0 []"),
        QStringLiteral("diagnostic 3 [analysis.failed] [Vantrel.Analysis] [Backend failed]"),
        QStringLiteral("diagnostic 1 [] [] []"),
    };
    EXPECT_EQ(host.events, expected);
}

TEST(OperationContextFromInterop, CallablesKeepTheirOwnCopyOfTheRecord)
{
    HostState host;
    auto record = std::make_unique<VantrelOperationContextV1>(emptyRecord());
    record->userData = &host;
    record->isCancelled = isCancelled;
    record->onProgress = onProgress;
    const OperationContext context = operationContextFromInterop(*record);
    std::memset(record.get(), 0xFF, sizeof *record);
    record.reset();

    host.cancelAnswer = 1;
    EXPECT_TRUE(context.isCancellationRequested());
    context.reportProgress(OperationProgress());
    EXPECT_EQ(host.events, QList<QString>{QStringLiteral("progress 0 0 0 0 []")});
}

TEST(OperationContextFromInterop, TokenIsFreshAndUnset)
{
    const OperationContext context = operationContextFromInterop(emptyRecord());
    EXPECT_FALSE(context.cancellationToken.isCancellationRequested());
}
