#include "AnalysisTestSupport.h"

#include "core/foundation/serialization/GisWktReader.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace Vantrel::Analysis::Testing {

QByteArray wkb(const QString& wkt)
{
    return Core::Serialization::Wkt::GisWktReader::read(wkt)->toWkb();
}

std::function<void(const AnalysisProgress&)> ProgressRecorder::callback()
{
    return [this](const AnalysisProgress& progress) { reports.append(progress); };
}

QList<int> ProgressRecorder::percents() const
{
    QList<int> out;
    for (const AnalysisProgress& report : reports)
        out.append(report.percent);
    return out;
}

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace Vantrel::Analysis::Testing
