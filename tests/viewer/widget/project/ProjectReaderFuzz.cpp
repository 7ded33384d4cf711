// Bytes -> project file -> viewer, and the same bytes through the style and
// symbology element readers. File layers point at missing files and web
// layers never fetch, so the run stays offline. A runtime error is an
// expected outcome for bad input; anything else is a finding.
#include "ProjectTestAccess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace {

struct FuzzState {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Vantrel::Viewer::GisViewer> viewer;
};

FuzzState& state()
{
    static FuzzState s = [] {
        FuzzState f;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        f.app = std::make_unique<QApplication>(argc, argv);
        f.dir = std::make_unique<QTemporaryDir>();
        f.viewer = std::make_unique<Vantrel::Viewer::GisViewer>();
        return f;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzState& s = state();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = s.dir->filePath(QStringLiteral("fuzz.vproj"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    try {
        (void)s.viewer->openProject(path);
    } catch (const std::runtime_error&) {
    }
    const QString text = QString::fromUtf8(bytes);
    Vantrel::Core::Layers::GisLayerStyle style;
    Vantrel::Viewer::GisViewerProjectTestAccess::readStyle(text, style);
    (void)Vantrel::Viewer::GisViewerProjectTestAccess::readSymbology(text, style);
    return 0;
}
