// The cloud C functions in a process without a Qt application: the temporary application
// of one call is never used by another thread, and none remains afterwards.
#include "cloud/access/VantrelCloud.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A slow loopback HTTP server on plain sockets (no Qt event loop needed): each connection
// waits 200 ms before it answers a HEAD or a 16-byte TIFF header range.
class SlowServer
{
public:
    SlowServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SlowServer()
    {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
        for (std::thread& t : m_workers)
            t.join();
    }
    int port() const { return m_port; }
    int maximumConcurrent() const { return m_maximum.load(); }

private:
    void run()
    {
        while (!m_stop) {
            const int connection = ::accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                return;
            m_workers.emplace_back([this, connection] { serve(connection); });
        }
    }
    void serve(int connection)
    {
        const int now = ++m_active;
        int seen = m_maximum.load();
        while (now > seen && !m_maximum.compare_exchange_weak(seen, now)) {
        }
        std::string request;
        char chunk[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, size_t(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string reply;
        if (request.rfind("HEAD", 0) == 0) {
            reply = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n";
        } else {
            reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-15/1000\r\nContent-Length: 16\r\n"
                    "Connection: close\r\n\r\n";
            reply.append("II*\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16);
        }
        --m_active; // the answer is complete once written; the next call may start
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(connection);
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_active{0};
    std::atomic<int> m_maximum{0};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
};

} // namespace

TEST(VantrelCloudGuard, CallsWithoutHostApplicationRunOneAtATime)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    SlowServer server;
    VantrelCloudClient* client = VantrelCloud_CreateClient(L"{\"diskEnabled\":false,\"memoryEnabled\":false}");
    ASSERT_NE(client, nullptr);
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/a.tif";
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            wchar_t text[2048];
            if (VantrelCloud_CogProbeJson(client, url.c_str(), nullptr, text, 2048) > 0)
                ++succeeded;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(succeeded.load(), 2);
    EXPECT_EQ(server.maximumConcurrent(), 1);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    VantrelCloud_DestroyClient(client);
}
