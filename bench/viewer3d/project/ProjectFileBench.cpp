// 3D project files: readProject of a 7.9 MiB project whose bulk is maximal
// saved analysis results (padded with an ignored key), beside
// QJsonDocument::fromJson of the same bytes, the parse every read pays.
#include "bench/viewer3d/scene/AnalysisBenchData.h"

#include "viewer3d/project/ProjectFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

constexpr qsizetype kProjectBenchBytes = 8283750; // 7.9 MiB

struct ProjectBenchFile {
    QTemporaryDir folder;
    QString path;
    QByteArray bytes;
};

const ProjectBenchFile& projectBenchFile()
{
    static const ProjectBenchFile* file = [] {
        auto* made = new ProjectBenchFile;
        const QDir folder(made->folder.path());
        made->path = folder.filePath(QStringLiteral("bench.vantrel3d.json"));
        Vantrel3D::Project project;
        project.scene.sceneId = QStringLiteral("bench");
        project.scene.layerIds = {QStringLiteral("t"), QStringLiteral("i"), QStringLiteral("r"), QStringLiteral("b")};
        project.analysisResults = QJsonDocument::fromJson(AnalysisBench::analysisBenchBytes()).array();
        QString error;
        if (!Vantrel3D::writeProject(made->path, project, error))
            throw std::runtime_error(error.toStdString());

        // Fill up to the size with a key readers ignore.
        QFile written(made->path);
        if (!written.open(QIODevice::ReadOnly))
            throw std::runtime_error("project benchmark file unreadable");
        QJsonObject top = QJsonDocument::fromJson(written.readAll()).object();
        written.close();
        const qsizetype size = QJsonDocument(top).toJson(QJsonDocument::Indented).size();
        const qsizetype padding = kProjectBenchBytes - size - qsizetype(sizeof("    \"notes\": \"\",\n") - 1);
        if (padding < 0)
            throw std::logic_error("project benchmark data too large");
        top.insert(QStringLiteral("notes"), QString(int(padding), QLatin1Char('n')));
        made->bytes = QJsonDocument(top).toJson(QJsonDocument::Indented);
        if (made->bytes.size() != kProjectBenchBytes)
            throw std::logic_error("project benchmark data not at its size");
        QFile padded(made->path);
        if (!padded.open(QIODevice::WriteOnly | QIODevice::Truncate) || padded.write(made->bytes) != made->bytes.size())
            throw std::runtime_error("project benchmark file not written");
        padded.close();
        Vantrel3D::Project check;
        if (!Vantrel3D::readProject(made->path, check, error))
            throw std::runtime_error(error.toStdString());
        return made;
    }();
    return *file;
}

void BM_ReadProject(benchmark::State& state)
{
    const ProjectBenchFile& file = projectBenchFile();
    for (auto _ : state) {
        Vantrel3D::Project project;
        QString error;
        const bool read = Vantrel3D::readProject(file.path, project, error);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(project);
    }
    state.SetBytesProcessed(state.iterations() * file.bytes.size());
}
BENCHMARK(BM_ReadProject)->Unit(benchmark::kMillisecond);

void BM_QJsonDocumentFromJson(benchmark::State& state)
{
    const QByteArray& bytes = projectBenchFile().bytes;
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_QJsonDocumentFromJson)->Unit(benchmark::kMillisecond);

} // namespace
