#include "ai/runtime/AiSession.h"
#include "support/ai/runtime/AiTestModels.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::modelPath;

namespace {

const QString kUnlimited = QStringLiteral("Inference memory budget is unlimited.");
const QString kProj = QStringLiteral("PROJ_DATA is not explicitly configured; runtime defaults will be used.");
const QString kGdal = QStringLiteral("GDAL_DATA is not explicitly configured; runtime defaults will be used.");
const QString kNoModel = QStringLiteral("No model was supplied for compatibility inspection.");

QString sha256sum(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {path});
    p.waitForFinished();
    return QString::fromLatin1(p.readAllStandardOutput().left(64));
}

// Runs f with PROJ_DATA and GDAL_DATA unset (or set), restoring them afterwards.
class DataVariables
{
public:
    explicit DataVariables(bool set)
        : m_proj(qgetenv("PROJ_DATA"))
        , m_gdal(qgetenv("GDAL_DATA"))
        , m_hadProj(qEnvironmentVariableIsSet("PROJ_DATA"))
        , m_hadGdal(qEnvironmentVariableIsSet("GDAL_DATA"))
    {
        if (set) {
            qputenv("PROJ_DATA", "/data/proj");
            qputenv("GDAL_DATA", "/data/gdal");
        } else {
            qunsetenv("PROJ_DATA");
            qunsetenv("GDAL_DATA");
        }
    }
    ~DataVariables()
    {
        m_hadProj ? qputenv("PROJ_DATA", m_proj) : qunsetenv("PROJ_DATA");
        m_hadGdal ? qputenv("GDAL_DATA", m_gdal) : qunsetenv("GDAL_DATA");
    }

private:
    QByteArray m_proj, m_gdal;
    bool m_hadProj, m_hadGdal;
};

struct DiagnosticsCase
{
    const char* label;
    QString model;
    AiExecutionProvider provider;
    std::int64_t budget;
    QStringList warnings;
    QStringList errors;
    bool compatible;
};

} // namespace

TEST(AiSessionDiagnostics, Table)
{
    const DataVariables unset(false);
    const QString identity = modelPath("identity.onnx");
    const QString truncated = modelPath("truncated.onnx");
    const QString missing = QFileInfo(modelPath("missing.onnx")).absoluteFilePath();
    const DiagnosticsCase cases[] = {
        {"auto", identity, AiExecutionProvider::Auto, 1 << 20, {kProj, kGdal}, {}, true},
        {"budget 0", identity, AiExecutionProvider::Auto, 0, {kUnlimited, kProj, kGdal}, {}, true},
        {"budget -1", identity, AiExecutionProvider::CPU, -1, {kProj, kGdal},
         {QStringLiteral("Memory budget must not be negative.")}, true},
        {"blank path", QStringLiteral("  "), AiExecutionProvider::Auto, 1, {kProj, kGdal, kNoModel}, {}, false},
        {"missing model", missing, AiExecutionProvider::Auto, 1, {kProj, kGdal},
         {QStringLiteral("ONNX model file cannot be read: ") + missing}, false},
        {"truncated model", truncated, AiExecutionProvider::Auto, 1, {kProj, kGdal}, {}, false},
        {"directml", identity, AiExecutionProvider::DirectML, 1, {kProj, kGdal},
         {QStringLiteral("Requested provider is unavailable: DirectML"),
          QStringLiteral("Required runtime libraries are missing: DirectML.dll"),
          QStringLiteral("Model compatibility check failed: Requested ONNX execution provider is unavailable: DirectML")},
         false},
    };
    for (const DiagnosticsCase& c : cases) {
        AiSessionOptions options;
        options.provider = c.provider;
        const AiRuntimeDiagnostics d = AiSession::diagnostics(c.model, options, c.budget);
        EXPECT_EQ(d.warnings, c.warnings) << c.label;
        EXPECT_EQ(d.modelCompatible, c.compatible) << c.label;
        EXPECT_EQ(d.memoryBudgetBytes, c.budget) << c.label;
        EXPECT_EQ(d.requestedProvider, c.provider) << c.label;
        EXPECT_EQ(d.selectedProvider, c.provider == AiExecutionProvider::Auto ? AiExecutionProvider::CPU : c.provider);
        EXPECT_FALSE(d.runtimeVersion.isEmpty());
        EXPECT_TRUE(d.isolatedWorker);
        EXPECT_EQ(d.modelPath, QFileInfo(c.model).absoluteFilePath()) << c.label;
        if (QByteArray(c.label) == "truncated model") {
            ASSERT_EQ(d.errors.size(), 1);
            EXPECT_TRUE(d.errors[0].startsWith(QStringLiteral("Model compatibility check failed: ONNX Runtime error: ")))
                << d.errors[0].toStdString();
            EXPECT_EQ(d.modelSha256, sha256sum(truncated));
        } else {
            EXPECT_EQ(d.errors, c.errors) << c.label << ": " << d.errors.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(d.ready(), d.errors.isEmpty());
    }
}

TEST(AiSessionDiagnostics, ReadableModelAndLibraries)
{
    const DataVariables set(true);
    const AiRuntimeDiagnostics d = AiSession::diagnostics(modelPath("identity.onnx"), {}, 1024);
    EXPECT_TRUE(d.ready()) << d.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(d.warnings.isEmpty());
    EXPECT_EQ(d.projDataPath, QStringLiteral("/data/proj"));
    EXPECT_EQ(d.gdalDataPath, QStringLiteral("/data/gdal"));
    EXPECT_EQ(d.modelSha256, sha256sum(modelPath("identity.onnx")));
    EXPECT_EQ(d.modelSha256.size(), 64);
    EXPECT_TRUE(QFileInfo(d.runtimeLibraryPath).isAbsolute());
    EXPECT_TRUE(QFileInfo::exists(d.runtimeLibraryPath));
    EXPECT_EQ(d.requiredLibraries, QStringList{QFileInfo(d.runtimeLibraryPath).fileName()});
    EXPECT_TRUE(d.missingLibraries.isEmpty());
    EXPECT_EQ(d.availableProviders, AiSession::availableProviders());
}

TEST(AiSessionDiagnostics, CudaIsNeverReadyHere)
{
    AiSessionOptions cuda;
    cuda.provider = AiExecutionProvider::CUDA;
    const AiRuntimeDiagnostics d = AiSession::diagnostics(modelPath("identity.onnx"), cuda, 1);
    EXPECT_FALSE(d.ready());
    EXPECT_EQ(d.requiredLibraries.size(), 3);
    EXPECT_EQ(d.requiredLibraries[1], QStringLiteral("libonnxruntime_providers_shared.so"));
    EXPECT_EQ(d.requiredLibraries[2], QStringLiteral("libonnxruntime_providers_cuda.so"));
}

TEST(AiSessionDiagnostics, Providers)
{
    const QList<AiExecutionProvider> providers = AiSession::availableProviders();
    ASSERT_FALSE(providers.isEmpty());
    EXPECT_EQ(providers.first(), AiExecutionProvider::CPU);
    for (qsizetype i = 0; i < providers.size(); ++i)
        EXPECT_EQ(providers.count(providers[i]), 1);
    EXPECT_TRUE(AiSession::isProviderAvailable(AiExecutionProvider::Auto));
    EXPECT_TRUE(AiSession::isProviderAvailable(AiExecutionProvider::CPU));
    EXPECT_FALSE(AiSession::isProviderAvailable(AiExecutionProvider::DirectML));
    EXPECT_FALSE(AiSession::isProviderAvailable(AiExecutionProvider::CoreML));
    EXPECT_TRUE(AiSession::runtimeVersion().startsWith(QStringLiteral("1.")));
}
