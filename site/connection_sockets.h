#ifndef QUORVALE_SITE_CONNECTION_SOCKETS_H_
#define QUORVALE_SITE_CONNECTION_SOCKETS_H_

#include <string>
#include <vector>

// The HTTP library owns the sockets of the connections it accepts and does
// not hand them to request handlers. The server finds them here, among the
// open descriptors of the process, to drop a connection or to wake idle ones.
// A scan costs a few system calls per open descriptor: not for every request.

// One accepted connection.
struct Connection {
  int socket = -1;
  std::string peerAddress;  // numeric, as getnameinfo gives it
  int peerPort = 0;
};

// This process's connected TCP sockets whose local port is localPort: the
// connections accepted by a server listening on that port.
std::vector<Connection> connectionsAt(int localPort);

// The socket of the one of those with this peer, or -1.
int socketConnectedTo(int localPort, const std::string& peerAddress, int peerPort);

// This process's socket listening on localPort, or -1.
int listeningSocketAt(int localPort);

#endif  // QUORVALE_SITE_CONNECTION_SOCKETS_H_
