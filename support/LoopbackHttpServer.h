#pragma once

// A real HTTP/1.1 server on 127.0.0.1 (free port) running on its own thread.
// Each connection serves one request; the test's handler writes the raw reply
// on the server thread. Stops and joins with the fixture.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QTcpSocket;
class QEventLoop;
class QThread;

class LoopbackHttpServer {
public:
    // Return false to keep the connection open without closing it (a silent peer).
    using Handler = std::function<bool(const QByteArray& path, const QByteArray& request, QTcpSocket& socket)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    QUrl url(const QString& path) const;
    quint16 port() const { return m_port; }
    int requests() const { return m_requests.load(); }

    // Writes a whole reply with a Content-Length unless `withLength` is false
    // (then the connection close ends the body).
    static void reply(QTcpSocket& socket, int status, const QByteArray& body, const QByteArray& headers = {},
                      bool withLength = true);

private:
    Handler m_handler;
    std::unique_ptr<QThread> m_thread;
    quint16 m_port = 0;
    std::atomic<int> m_requests{0};
    std::atomic<QEventLoop*> m_loop{nullptr};
};
