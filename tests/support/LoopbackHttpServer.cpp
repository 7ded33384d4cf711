#include "LoopbackHttpServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <future>
#include <vector>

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
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* raw = server.nextPendingConnection()) {
                std::unique_ptr<QTcpSocket> socket(raw);
                socket->setParent(nullptr);
                QByteArray request;
                while (!request.contains("\r\n\r\n") && request.size() < 65536 && socket->waitForReadyRead(5000))
                    request += socket->readAll();
                const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
                const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
                // A connection the client opened and never used is not a request.
                if (!request.isEmpty())
                    ++m_requests;
                if (m_handler(path, request, *socket)) {
                    socket->flush();
                    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
                    }
                    socket->disconnectFromHost();
                    if (socket->state() != QAbstractSocket::UnconnectedState)
                        socket->waitForDisconnected(1000);
                } else {
                    silent.push_back(std::move(socket));
                }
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
