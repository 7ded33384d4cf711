#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

LocalHttpServer::LocalHttpServer(QByteArray body)
    : m_body(std::move(body))
    , m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (m_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LocalHttpServer::isListening() const
{
    return m_fd >= 0;
}

int LocalHttpServer::port() const
{
    return m_port;
}

int LocalHttpServer::connections() const
{
    return m_connections.load();
}

void LocalHttpServer::serve()
{
    const QByteArray response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
        + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
    while (!m_stop) {
        pollfd listening{m_fd, POLLIN, 0};
        if (::poll(&listening, 1, 50) <= 0)
            continue;
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            continue;
        ++m_connections;
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        (void)::send(client, response.constData(), static_cast<size_t>(response.size()), MSG_NOSIGNAL);
        ::close(client);
    }
}
