#include "net/connection.h"

#include <string>

#include "net/connections.h"
#include "net/socket.h"

namespace velkor {

void Connection::Visit(Server& s) { ReceiveData(s, *this); }

void Connection::LearnAddresses() const {
  if (Socket < 0 || addresses_of_ == Socket) return;
  uint16_t port = 0;
  const uint32_t peer = sock::PeerAddress(Socket, &port);
  const uint32_t local = sock::LocalAddress(Socket);
  peer_address_ = peer;
  peer_port_ = port;
  local_address_ = local;
  // A socket that could not tell is asked again next time, as it was before the cache.
  addresses_of_ = (peer != 0 && local != 0) ? Socket : -1;
}

uint32_t Connection::PeerAddress() const {
  if (Socket < 0) return 0;
  LearnAddresses();
  return peer_address_;
}

uint16_t Connection::PeerPort() const {
  if (Socket < 0) return 0;
  LearnAddresses();
  return peer_port_;
}

uint32_t Connection::LocalAddress() const {
  if (Socket < 0) return 0;
  LearnAddresses();
  return local_address_;
}

void Connection::ResetConnection() {
  ForgetAddresses();
  Socket = -1;
  SendQueue.Clear();
  BulkQueue.Clear();
  std::string().swap(RecvBuffer);
  RecvLength = 0;
  Flags = 0;
  Text = WireText::kUtf8;
  ++Generation;
  Polled = false;
  ArmedRead = ArmedWrite = false;
  InputReported = true;
  SentSinceCheck = 0;
  SendBlocked = false;
  InOutputWatch = false;  // its entry, if any, carries the old generation
}

}  // namespace velkor
