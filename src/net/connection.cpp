#include "net/connection.h"

#include <string>

#include "net/connections.h"

namespace velkor {

void Connection::Visit(Server& s) { ReceiveData(s, *this); }

void Connection::ResetConnection() {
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
