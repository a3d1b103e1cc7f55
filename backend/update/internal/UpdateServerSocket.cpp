/*
 * Finds the local address from which the system would reach a remote host and opens a TCP
 * listening socket on that address alone. A connected but silent UDP socket makes the kernel
 * choose the route, and the address it yields gets the wanted port before the bind. The outcome
 * tells three cases apart: an open descriptor that the caller must close, an error text beside the
 * address when listening failed, and all fields at their defaults when no local address was found.
 */
#include "backend/update/internal/UpdateServerSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace update_server {

namespace {

// The local end of a connected UDP socket towards `remote`, which sends nothing.
bool localAddressFacing(const QString& remote, int port, sockaddr_storage& local, socklen_t& length)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Only numeric text is accepted, so a host name fails at once instead of waiting on a name
    // lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(remote.toStdString().c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    const int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
        // getsockname reads the buffer size from length and writes back the real address size,
        // which the later bind passes on.
        length = sizeof local;
        ok = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    ::freeaddrinfo(found);
    return ok;
}

QString errorText(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

QString numericText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = address.ss_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address)->sin_addr);
    return ::inet_ntop(address.ss_family, raw, text, sizeof text) ? QString::fromLatin1(text) : QString();
}

// Overwrites the temporary port that connecting the UDP socket put into the address. Ports are
// stored in network order: 8080 (0x1F90) becomes the bytes 1F 90.
void setPort(sockaddr_storage& address, int port)
{
    const auto net = htons(static_cast<uint16_t>(port));
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = net;
    else
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = net;
}

} // namespace

ListeningSocket listenFacing(const QString& remote, int port)
{
    ListeningSocket result;
    sockaddr_storage local{};
    socklen_t length = 0;
    if (!localAddressFacing(remote, port, local, length))
        return result;
    result.address = numericText(local);
    // The address as the route gave it, with its scope for a link-local one.
    setPort(local, port);
    const int fd = ::socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.error = errorText(errno);
        return result;
    }
    // A connection of an earlier update may linger in TIME_WAIT; a socket that
    // listens on the port still makes the bind fail.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // errno is turned into text before the close, which may overwrite it.
        result.error = errorText(errno);
        ::close(fd);
        return result;
    }
    result.fd = fd;
    return result;
}

} // namespace update_server
