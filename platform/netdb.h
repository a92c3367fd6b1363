#pragma once
// Host-name lookup (in place of gethostbyname and inet_ntoa). Thread-safe.
#include <string>
#include <string_view>

namespace vx::net {

// The first IPv4 address of host as a dotted text ("127.0.0.1"); a dotted
// address comes back as it is. Empty when the lookup fails or host is empty.
// May wait for the system's resolver.
std::string ResolveIPv4(std::string_view host);

} // namespace vx::net
