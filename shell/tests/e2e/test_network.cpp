/*
 * Builds a two-ended virtual network once per process and opens listening sockets on its far end.
 * The first listen call creates the servers' namespace and the link pair; each call then adds its
 * address if it is new and binds a socket there. Work for the far end runs on short-lived threads,
 * because a network namespace is entered per thread. Failures travel as text in an error string,
 * and a failed setup is kept and reported by later calls too.
 */
#include "test_network.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace morv::e2e::test_network {
namespace {

constexpr const char* kPrefix = "192.0.2.";
constexpr const char* kTestSide = "192.0.2.1";
constexpr const char* kTestLink = "morv-vt";
constexpr const char* kServerLink = "morv-vs";

struct Network {
  int servers = -1;  // the servers' namespace
  std::string error;
  std::set<std::string> addresses;  // given to the servers' link so far
};

// Runs a command to its end in the calling thread's network namespace.
bool run(const std::vector<std::string>& command, std::string& error) {
  std::vector<char*> argv;
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  gchar* err = nullptr;
  gint status = 0;
  GError* spawn_error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err,
                                &status, &spawn_error);
  std::string line;
  for (const auto& part : command) line += part + " ";
  if (!ran) {
    error = line + ": " + spawn_error->message;
    g_error_free(spawn_error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    error = line + ": " + (err ? err : "failed");
  }
  g_free(err);
  // The error must be empty on entry: text left from an earlier step makes even a successful
  // command count as failed.
  return ran && error.empty();
}

// Runs `work` on a thread of its own that has entered the servers'
// namespace: what it starts or opens lives there, and this thread's own
// namespace stays as it was.
template <typename Work>
void in_servers_namespace(int servers, std::string& error, Work work) {
  // Joining at once lets the work use the caller's locals by reference.
  std::thread([&] {
    if (setns(servers, CLONE_NEWNET) != 0) {
      error = "cannot enter the servers' network namespace";
      return;
    }
    work();
  }).join();
}

Network make_network() {
  Network network;
  if (const char* inside = std::getenv("MORV_IN_TEST_NAMESPACE"); !inside || std::string(inside) != "1") {
    network.error = "servers on 192.0.2.x need the test command's own network namespace (scripts/with-test-display)";
    return network;
  }
  // The open descriptor keeps the new namespace alive after this thread ends. The path must be
  // thread-self, as the process's main thread stays in the old namespace.
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    network.servers = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  }).join();
  if (network.servers < 0) {
    network.error = "cannot make a network namespace for the servers";
    return network;
  }
  // Names this process by pid because ip runs as a child, where /proc/self would be ip itself and
  // the close-on-exec descriptor is gone.
  const std::string servers_path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(network.servers);
  std::string& error = network.error;
  if (!run({"ip", "link", "add", kTestLink, "type", "veth", "peer", "name", kServerLink, "netns", servers_path},
           error) ||
      !run({"ip", "address", "add", std::string(kTestSide) + "/24", "dev", kTestLink}, error) ||
      !run({"ip", "link", "set", kTestLink, "up"}, error)) {
    return network;
  }
  in_servers_namespace(network.servers, error, [&] {
    run({"ip", "link", "set", "lo", "up"}, error) && run({"ip", "link", "set", kServerLink, "up"}, error);
  });
  return network;
}

std::mutex network_lock;

Network& network() {
  static Network made = make_network();
  return made;
}

}  // namespace

bool serves(const std::string& address) {
  return address.rfind(kPrefix, 0) == 0 && address != kTestSide && address.size() > std::string(kPrefix).size();
}

GSocket* listen(const std::string& address, unsigned port, std::string& error) {
  // Held to the end, so that setup and the address set see one caller at a time.
  std::lock_guard<std::mutex> hold(network_lock);
  Network& net = network();
  if (!net.error.empty()) {
    error = net.error;
    return nullptr;
  }
  GSocket* socket = nullptr;
  in_servers_namespace(net.servers, error, [&] {
    // A second port on the same address skips the add, which ip would refuse as a duplicate. The
    // address is noted only after success, so a failed add is tried again.
    if (!net.addresses.count(address)) {
      if (!run({"ip", "address", "add", address + "/24", "dev", kServerLink}, error)) return;
      net.addresses.insert(address);
    }
    GError* failure = nullptr;
    socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &failure);
    GInetAddress* inet = g_inet_address_new_from_string(address.c_str());
    GSocketAddress* where = g_inet_socket_address_new(inet, static_cast<guint16>(port));
    g_object_unref(inet);
    // A failed bind skips the listen, and either failure drops the socket, so the caller gets
    // nullptr along with the error.
    if (socket && (!g_socket_bind(socket, where, TRUE, &failure) || !g_socket_listen(socket, &failure))) {
      g_clear_object(&socket);
    }
    g_object_unref(where);
    if (failure) {
      error = "cannot listen on " + address + ": " + failure->message;
      g_error_free(failure);
    }
  });
  return socket;
}

}  // namespace morv::e2e::test_network
