#include "globe/tiles/PrototypeLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTime>

QFile& prototypeLogFile()
{
    static QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/globehttp_log.txt"));
    static const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    Q_UNUSED(opened);
    return file;
}

void prototypeLog(QFile& file, const QString& line)
{
    if (!file.isOpen())
        return;
    QTextStream stream(&file);
    stream << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) << ' ' << line << '\n';
    stream.flush();
    file.flush();
}
