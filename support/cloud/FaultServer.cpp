#include "FaultServer.h"

#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace Vantrel::Cloud::Testing {

ScriptedAnswer ScriptedAnswer::ok(int status, const QByteArray& reason, const QList<QByteArray>& headers,
                                  const QByteArray& body, bool addLength)
{
    ScriptedAnswer a;
    a.head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason;
    for (const QByteArray& h : headers)
        a.head += "\r\n" + h;
    if (addLength)
        a.head += "\r\nContent-Length: " + QByteArray::number(body.size());
    a.body = body;
    return a;
}

class FaultServer::Worker : public QObject
{
public:
    Worker(FaultServer* owner) : m_owner(owner) {}

    void start(QSemaphore* ready)
    {
        for (QTcpServer** server : {&m_first, &m_second}) {
            *server = new QTcpServer(this);
            (*server)->listen(QHostAddress(QHostAddress::LocalHost), 0);
            QTcpServer* s = *server;
            QObject::connect(s, &QTcpServer::newConnection, this, [this, s] {
                while (QTcpSocket* socket = s->nextPendingConnection())
                    serve(socket);
            });
        }
        m_owner->m_port = m_first->serverPort();
        m_owner->m_secondPort = m_second->serverPort();
        ready->release();
    }

private:
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, done] {
            if (*done)
                return;
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            ReceivedRequest request;
            request.rawHead = buffer->left(end);
            const QList<QByteArray> lines = request.rawHead.split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i];
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            const qint64 bodyLength = request.headers.value("content-length").toLongLong();
            if (buffer->size() - (end + 4) < bodyLength)
                return;
            request.body = buffer->mid(end + 4, bodyLength);
            request.localPort = socket->localPort();
            *done = true;
            {
                QMutexLocker lock(&m_owner->m_mutex);
                m_owner->m_requests.append(request);
            }
            const ScriptedAnswer answer = m_owner->m_handler(request);
            if (answer.silent)
                return;
            QTimer::singleShot(answer.delayMilliseconds, socket, [this, socket, answer] { answerWith(socket, answer); });
        });
    }

    void answerWith(QTcpSocket* socket, const ScriptedAnswer& answer)
    {
        QByteArray head = answer.head;
        if (!head.contains("\r\nConnection:"))
            head += "\r\nConnection: close";
        socket->write(head + "\r\n\r\n" + answer.body);
        if (answer.closeEarly || answer.streamBytes <= 0) {
            socket->disconnectFromHost();
            return;
        }
        auto left = std::make_shared<qint64>(answer.streamBytes);
        const QByteArray chunk(64 * 1024, answer.streamFill);
        auto pump = [socket, left, chunk] {
            while (*left > 0 && socket->bytesToWrite() < 256 * 1024) {
                const qint64 n = qMin<qint64>(*left, chunk.size());
                socket->write(chunk.constData(), n);
                *left -= n;
            }
            if (*left == 0) {
                *left = -1;
                socket->disconnectFromHost();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, left] {
            if (*left > 0)
                ++m_owner->m_abandoned;
        });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { socket->abort(); });
        pump();
    }

    FaultServer* m_owner;
    QTcpServer* m_first = nullptr;
    QTcpServer* m_second = nullptr;
};

FaultServer::FaultServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_worker = new Worker(this);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QSemaphore ready;
    QMetaObject::invokeMethod(m_worker, [this, &ready] { m_worker->start(&ready); }, Qt::QueuedConnection);
    ready.acquire();
}

FaultServer::~FaultServer()
{
    m_thread.quit();
    m_thread.wait();
}

QByteArray FaultServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
}

QList<ReceivedRequest> FaultServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int FaultServer::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_requests.size());
}

} // namespace Vantrel::Cloud::Testing
