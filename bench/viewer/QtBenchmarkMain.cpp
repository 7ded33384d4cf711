// Entry point of viewer benchmarks that need a Qt application (widgets,
// fonts, painting); offscreen unless a platform is set.
#include "bench/viewer/QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>

QtBenchmarkChildMode qtBenchmarkChildMode = nullptr;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qtBenchmarkChildMode != nullptr) {
        if (const int status = qtBenchmarkChildMode(argc, argv); status >= 0)
            return status;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
