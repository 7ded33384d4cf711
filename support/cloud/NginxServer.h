#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace Vantrel::Cloud::Testing {

// One line of nginx's access log.
struct AccessLogLine
{
    QByteArray method;
    QByteArray uri;
    QByteArray range; // "-" when the request had no Range header
    int status = 0;
    qint64 bytes = 0;
};

// nginx from a generated configuration, serving a document root under a temporary
// folder on 127.0.0.1 at a free port; stopped by its own pid.
class NginxServer
{
public:
    NginxServer();
    ~NginxServer();

    bool isRunning() const { return m_running; }
    QString errorText() const { return m_error; }
    quint16 port() const { return m_port; }
    QString documentRoot() const;
    QByteArray url(const QByteArray& path) const;

    // Writes a file under the document root.
    QString writeFile(const QString& relativePath, const QByteArray& bytes) const;
    QList<AccessLogLine> accessLog() const;
    // nginx writes a request's line after the reply has gone out: waits
    // (bounded, 5 s) until at least `count` lines are there.
    QList<AccessLogLine> accessLogAtLeast(int count) const;
    void clearAccessLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};

} // namespace Vantrel::Cloud::Testing
