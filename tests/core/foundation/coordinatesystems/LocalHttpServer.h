#pragma once

#include <QByteArray>

#include <atomic>
#include <thread>

// A loopback HTTP server on its own thread that answers every request with one body
// and counts the connections it accepted.
class LocalHttpServer
{
public:
    explicit LocalHttpServer(QByteArray body);
    ~LocalHttpServer();

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool isListening() const;
    int port() const;
    int connections() const;

private:
    void serve();

    QByteArray m_body;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
