/*
 * Resolves a host name to dotted IPv4 text with getaddrinfo, asking for IPv4 only and taking the
 * first usable entry.
 */
#include "platform/netdb.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vx::net {

std::string ResolveIPv4(std::string_view host) {
    std::string name(host);
    // The resolver reads a C string, so a name with an inner NUL would be looked up only as far as
    // that NUL.
    if (name.empty() || name.find('\0') != std::string::npos)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps an address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list)
        return {};
    std::string result;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            result = text;
        break;
    }
    freeaddrinfo(list);
    return result;
}

} // namespace vx::net
