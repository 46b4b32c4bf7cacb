/*
 * Caches the addresses of a socket's two ends and returns a connection to its fresh state. Each
 * cached address is tagged with the descriptor it came from, and the getters ask the socket only
 * when that tag differs from Socket. The reset drops the tags too.
 */
#include "net/connection.h"

#include <string>

#include "net/connections.h"
#include "net/socket.h"

namespace velkor {

void Connection::Visit(Server& s) { ReceiveData(s, *this); }

// A socket that cannot tell is asked again next time.
void Connection::LearnPeer() const {
  if (Socket < 0 || peer_of_ == Socket) return;
  uint16_t port = 0;
  peer_address_ = sock::PeerAddress(Socket, &port);
  peer_port_ = port;
  peer_of_ = peer_address_ != 0 ? Socket : -1;
}

void Connection::KnowPeer(uint32_t address, uint16_t port) {
  // Address 0 means unknown, so it is not cached and LearnPeer still asks the socket.
  if (Socket < 0 || address == 0) return;
  peer_address_ = address;
  peer_port_ = port;
  peer_of_ = Socket;
}

uint32_t Connection::PeerAddress() const {
  if (Socket < 0) return 0;
  LearnPeer();
  return peer_address_;
}

uint16_t Connection::PeerPort() const {
  if (Socket < 0) return 0;
  LearnPeer();
  return peer_port_;
}

uint32_t Connection::LocalAddress() const {
  if (Socket < 0) return 0;
  if (local_of_ != Socket) {
    local_address_ = sock::LocalAddress(Socket);
    local_of_ = local_address_ != 0 ? Socket : -1;
  }
  return local_address_;
}

void Connection::ResetConnection() {
  // The system reuses descriptor numbers: without this, a new socket 7 would match the tag of an
  // old socket 7 and report its peer.
  ForgetAddresses();
  Socket = -1;
  SendQueue.Clear();
  BulkQueue.Clear();
  // Swapping with a temporary releases the buffer's memory, which clear() would normally keep.
  std::string().swap(RecvBuffer);
  RecvLength = 0;
  Flags = 0;
  Text = WireText::kUtf8;
  ++Generation;
  Polled = false;
  ArmedRead = ArmedWrite = false;
  Held = false;
  InputReported = true;
  SentSinceCheck = 0;
  SendBlocked = false;
  InOutputWatch = false;  // its entry, if any, carries the old generation
}

}  // namespace velkor
