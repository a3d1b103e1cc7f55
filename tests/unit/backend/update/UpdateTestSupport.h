#pragma once

// A temporary install prefix (VANTREL_TEST_INSTALL_PREFIX) with the product's
// folders and a free port of its own for the update file server
// (VANTREL_TEST_UPDATE_PORT), and a plain HTTP probe for that server.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace update_test {

// A TCP port of 127.0.0.1 that nothing listens on now, chosen by the system:
// never a fixed one, which a test run of another checkout may hold.
inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t size = sizeof a;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(a.sin_port) : -1;
}

class InstallPrefix {
public:
    InstallPrefix()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-prefix.XXXXXX").string();
        root = mkdtemp(pattern.data());
        setenv("VANTREL_TEST_INSTALL_PREFIX", root.c_str(), 1);
        setenv("VANTREL_TEST_UPDATE_PORT", std::to_string(port).c_str(), 1);
    }
    ~InstallPrefix()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path path(const std::string& rel) const { return root / rel; }
    std::filesystem::path updateDir() const { return path("usr/share/vantrel/update"); }
    std::filesystem::path docDir() const { return path("usr/share/vantrel/doc"); }
    void file(const std::string& rel, const std::string& content = "x") const
    {
        const auto p = path(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // An executable shell script at rel.
    void script(const std::string& rel, const std::string& body) const
    {
        file(rel, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path(rel), std::filesystem::perms::owner_all);
    }

    std::filesystem::path root;
    // The update file server's.
    int port = freePort();
};

// The whole reply to a GET of `target` on ip:port (status line, headers, body),
// or empty when nothing answers.
inline std::string httpGet(const std::string& ip, int port, const std::string& target)
{
    const bool v6 = ip.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // A server that never answers fails the test instead of hanging it.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int rc = -1;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, ip.c_str(), &a.sin6_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::string reply;
    if (rc == 0) {
        const std::string request = "GET /" + target + " HTTP/1.0\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buf[4096];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
                reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

// The status line of a GET of `target` on ip:port, or empty when nothing answers.
inline std::string httpGetStatus(const std::string& ip, int port, const std::string& target)
{
    const std::string reply = httpGet(ip, port, target);
    return reply.substr(0, reply.find("\r\n"));
}

// The body of an HTTP reply.
inline std::string httpBody(const std::string& reply)
{
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// Every IPv4 and IPv6 address of this machine's interfaces (link-local ones
// left out: they need a scope to be reached).
inline std::vector<std::string> localAddresses()
{
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto* a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr))
                continue;
            inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        out.emplace_back(text);
    }
    freeifaddrs(list);
    return out;
}

// A listening TCP socket on ip:port, or -1.
inline int listenOn(const std::string& ip, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    // Earlier connections to the port may linger in TIME_WAIT.
    const int on = 1;
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace update_test
