// Runs as its own application so that "globehttp_log.txt" lands beside it:
// writes one line naming the run and, given a URL template, fetches tile
// 0/0/0 through the prototype source and prints its error text.
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/PrototypeLog.h"

#include "support/EventWait.h"

#include <QCoreApplication>
#include <QTextStream>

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
        Vantrel::Support::waitInEventLoop([&] { return source.doneCount() + source.failedCount() > 0; }, 20000);
        source.stop();
        QTextStream(stdout) << source.error();
    }
    return 0;
}
