#pragma once

// The test network: servers on 192.0.2.x (TEST-NET-1, never routed) live in
// a network namespace of their own, reached from the test's namespace over
// a veth pair, so that the web engine meets them as a server on the user's
// network and not as loopback (which it treats as a secure origin).
//
// Made on first use, only inside the loopback-only namespace that the test
// command makes (it changes that namespace's links); it goes with the
// process, which holds the only reference to the servers' namespace.

#include <gio/gio.h>

#include <string>

namespace morv::e2e::test_network {

// Whether `address` is one that the test network serves.
bool serves(const std::string& address);

// A socket listening on `address`:`port` in the servers' namespace, or
// nullptr (with `error` set) when the network cannot be made.
GSocket* listen(const std::string& address, unsigned port, std::string& error);

}  // namespace morv::e2e::test_network
