#include "site/connection_sockets.h"

#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace {

// The port of a TCP/IP socket address, or -1 for another kind of address.
int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The descriptors of this process whose socket's local port is localPort.
std::vector<int> socketsAt(int localPort) {
  std::vector<int> sockets;
  DIR* descriptors = opendir("/proc/self/fd");
  if (!descriptors) return sockets;
  const int listing = dirfd(descriptors);
  while (dirent* entry = readdir(descriptors)) {
    char* end;
    long descriptor = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || descriptor == listing) continue;
    int fd = static_cast<int>(descriptor);
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 && portOf(local) == localPort)
      sockets.push_back(fd);
  }
  closedir(descriptors);
  return sockets;
}

}  // namespace

std::vector<Connection> connectionsAt(int localPort) {
  std::vector<Connection> connections;
  for (int fd : socketsAt(localPort)) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), peerLength, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
      continue;
    connections.push_back({fd, host, portOf(peer)});
  }
  return connections;
}

int listeningSocketAt(int localPort) {
  for (int fd : socketsAt(localPort)) {
    int listening = 0;
    socklen_t flagLength = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 && listening) return fd;
  }
  return -1;
}

int socketConnectedTo(int localPort, const std::string& peerAddress, int peerPort) {
  for (const Connection& connection : connectionsAt(localPort))
    if (connection.peerPort == peerPort && connection.peerAddress == peerAddress) return connection.socket;
  return -1;
}
