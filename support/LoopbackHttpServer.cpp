#include "LoopbackHttpServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <future>
#include <memory>

namespace {

struct Pending {
    QByteArray request;
    bool done = false;
};

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : m_handler(std::move(handler))
{
    std::promise<quint16> ready;
    auto portFuture = ready.get_future();
    m_thread.reset(QThread::create([this, &ready] {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            ready.set_value(0);
            return;
        }
        // Each connection's request is gathered from its own ready-read
        // signals, so a slow client holds up no other connection. It is
        // served once its header is complete, the peer closes, or after a
        // generous limit; one that sent nothing is closed without a reply.
        const auto serve = [this](QTcpSocket* socket, const QByteArray& request) {
            const qsizetype lineEnd = request.indexOf("\r\n");
            const QList<QByteArray> words = request.left(lineEnd).split(' ');
            const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
            if (lineEnd > 0)
                ++m_requests;
            if (!m_handler(path, request, *socket))
                return; // a silent peer: open until the server goes
            socket->flush();
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
            }
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(1000);
            socket->deleteLater();
        };
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, serve] {
            // Sockets stay children of the server and go with it at the latest.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto pending = std::make_shared<Pending>();
                auto* limit = new QTimer(socket);
                limit->setSingleShot(true);
                const auto finish = [socket, pending, limit, serve] {
                    if (pending->done)
                        return;
                    pending->done = true;
                    limit->stop();
                    if (pending->request.isEmpty())
                        socket->deleteLater();
                    else
                        serve(socket, pending->request);
                };
                const auto read = [socket, pending, finish] {
                    if (pending->done)
                        return;
                    pending->request += socket->readAll();
                    if (pending->request.contains("\r\n\r\n") || pending->request.size() >= 65536)
                        finish();
                };
                QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, pending, finish] {
                    if (!pending->done)
                        pending->request += socket->readAll();
                    finish();
                });
                QObject::connect(limit, &QTimer::timeout, socket, finish);
                limit->start(30000);
                // Whatever is already buffered is not signalled again.
                QTimer::singleShot(0, socket, read);
            }
        });
        QEventLoop loop;
        m_loop = &loop;
        ready.set_value(server.serverPort());
        loop.exec();
    }));
    m_thread->start();
    m_port = portFuture.get();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (QEventLoop* loop = m_loop.load())
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    m_thread->wait();
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void LoopbackHttpServer::reply(QTcpSocket& socket, int status, const QByteArray& body, const QByteArray& headers,
                               bool withLength)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n" + headers;
    if (withLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(head + "\r\n" + body);
}
