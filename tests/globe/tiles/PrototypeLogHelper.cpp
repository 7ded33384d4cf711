// Runs as its own application so that "globehttp_log.txt" lands beside it:
// writes one line naming the run and, given a URL template, fetches tile
// 0/0/0 through the prototype source and prints its error text.
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/PrototypeLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    prototypeLog(prototypeLogFile(), QStringLiteral("run ") + args.value(1));
    if (args.size() > 2) {
        HttpTileSource source;
        source.start(args.at(2), QStringLiteral("tiles"), QStringLiteral("color"), false,
            app.applicationDirPath() + QStringLiteral("/cache"), false);
        source.request(TileKey{0, 0, 0}, {});
        QElapsedTimer timer;
        timer.start();
        while (source.doneCount() + source.failedCount() == 0 && timer.elapsed() < 20000) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        source.stop();
        QTextStream(stdout) << source.error();
    }
    return 0;
}
