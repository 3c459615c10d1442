#pragma once
// requestsSentTo: the requests this process has sent to the server at a port so far, as the
// kernel counts the data segments of its sockets (each request of the client library leaves as
// one segment on the loopback, with Nagle's algorithm off): the round trips of what ran in
// between two calls. Used by the server tests and the benches' server cases.

#include <QtGlobal>

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

inline qint64 requestsSentTo(quint16 port)
{
    qint64 total = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0 || a.sin_family != AF_INET
            || ntohs(a.sin_port) != port)
            continue;
        tcp_info info{};
        socklen_t infoLen = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLen) == 0)
            total += info.tcpi_data_segs_out;
    }
    return total;
}
