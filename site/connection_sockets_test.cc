#include "site/connection_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int portOf(int socket, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (peer)
    getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
  else
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(ConnectionSockets, FindsTheAcceptedSocketsOfAPort) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  const int port = portOf(listener, false);
  EXPECT_TRUE(connectionsAt(port).empty());

  address.sin_port = htons(static_cast<uint16_t>(port));
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);

  // The client's own socket has the port as its peer, not as its local port.
  std::vector<Connection> found = connectionsAt(port);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].socket, accepted);
  EXPECT_EQ(found[0].peerAddress, "127.0.0.1");
  EXPECT_EQ(found[0].peerPort, portOf(client, false));
  EXPECT_EQ(socketConnectedTo(port, "127.0.0.1", portOf(client, false)), accepted);
  EXPECT_EQ(socketConnectedTo(port, "127.0.0.2", portOf(client, false)), -1);
  EXPECT_EQ(socketConnectedTo(port, "127.0.0.1", portOf(client, false) + 1), -1);
  // Of the three sockets on the port, only the listener is found as such.
  EXPECT_EQ(listeningSocketAt(port), listener);
  EXPECT_EQ(listeningSocketAt(portOf(client, false)), -1);

  close(client);
  close(accepted);
  close(listener);
}

}  // namespace
