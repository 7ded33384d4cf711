#include "NginxServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <unistd.h>

namespace Vantrel::Cloud::Testing {

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

} // namespace

NginxServer::NginxServer()
{
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (nginx.isEmpty()) {
        m_error = QStringLiteral("nginx is not installed (scripts/setup installs it)");
        return;
    }
    const QDir dir(m_dir.path());
    for (const char* sub : {"root", "logs", "temp"})
        dir.mkpath(QString::fromLatin1(sub));
    m_port = freePort();
    const QString prefix = m_dir.path();
    QByteArray conf;
    if (::geteuid() == 0)
        conf += "user root;\n"; // workers could not read the private temporary folder otherwise
    conf += "daemon off;\nworker_processes 1;\n";
    conf += "pid " + QFile::encodeName(prefix) + "/logs/nginx.pid;\n";
    conf += "error_log " + QFile::encodeName(prefix) + "/logs/error.log warn;\n";
    conf += "events { worker_connections 256; }\n";
    conf += "http {\n  default_type application/octet-stream;\n";
    conf += "  log_format ranges '$request_method $request_uri \"$http_range\" $status $bytes_sent';\n";
    conf += "  access_log " + QFile::encodeName(prefix) + "/logs/access.log ranges;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += QByteArray("  ") + temp + "_temp_path " + QFile::encodeName(prefix) + "/temp/" + temp + ";\n";
    conf += "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_port) + ";\n";
    conf += "    root " + QFile::encodeName(prefix) + "/root;\n  }\n}\n";
    QFile file(dir.filePath(QStringLiteral("nginx.conf")));
    file.open(QIODevice::WriteOnly);
    file.write(conf);
    file.close();

    m_process.setProgram(nginx);
    m_process.setArguments({QStringLiteral("-p"), prefix, QStringLiteral("-c"), file.fileName(),
                            QStringLiteral("-e"), dir.filePath(QStringLiteral("logs/error.log"))});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("nginx did not start");
        return;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        if (socket.waitForConnected(200)) {
            m_running = true;
            return;
        }
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(20);
    }
    QFile log(dir.filePath(QStringLiteral("logs/error.log")));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("nginx is not answering: ") + QString::fromUtf8(m_process.readAll() + log.readAll());
}

NginxServer::~NginxServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process.processId()), SIGQUIT);
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

QString NginxServer::documentRoot() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("root"));
}

QByteArray NginxServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
}

QString NginxServer::writeFile(const QString& relativePath, const QByteArray& bytes) const
{
    const QString path = QDir(documentRoot()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QList<AccessLogLine> NginxServer::accessLog() const
{
    QList<AccessLogLine> lines;
    QFile file(QDir(m_dir.path()).filePath(QStringLiteral("logs/access.log")));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        if (raw.trimmed().isEmpty())
            continue;
        const qsizetype q1 = raw.indexOf('"');
        const qsizetype q2 = raw.indexOf('"', q1 + 1);
        const QList<QByteArray> head = raw.left(q1).trimmed().split(' ');
        const QList<QByteArray> tail = raw.mid(q2 + 1).trimmed().split(' ');
        AccessLogLine line;
        line.method = head.value(0);
        line.uri = head.value(1);
        line.range = raw.mid(q1 + 1, q2 - q1 - 1);
        line.status = tail.value(0).toInt();
        line.bytes = tail.value(1).toLongLong();
        lines.append(line);
    }
    return lines;
}

QList<AccessLogLine> NginxServer::accessLogAtLeast(int count) const
{
    QElapsedTimer clock;
    clock.start();
    QList<AccessLogLine> lines = accessLog();
    while (lines.size() < count && clock.elapsed() < 5000) {
        QThread::msleep(10);
        lines = accessLog();
    }
    return lines;
}

void NginxServer::clearAccessLog() const
{
    QFile file(QDir(m_dir.path()).filePath(QStringLiteral("logs/access.log")));
    file.resize(0);
}

} // namespace Vantrel::Cloud::Testing
