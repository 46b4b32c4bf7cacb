// LoadRunner's sockets: connecting, sending and receiving without blocking, and what each
// packet a client receives means for the operation it waits for.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner.h"

namespace velkor::load {

// Prepares the run without opening a client socket. A false return comes with the reason in fatal.
// The loopback check needs the resolved address, so it comes after the lookup.
bool LoadRunner::Impl::Setup() {
  epfd = epoll_create1(EPOLL_CLOEXEC);
  if (epfd < 0) {
    fatal = std::string("epoll_create1: ") + std::strerror(errno);
    return false;
  }
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(sc.port));
  // A numeric IPv4 address is used as it stands. Anything else goes to the resolver, and only the
  // first IPv4 result is kept.
  if (inet_pton(AF_INET, sc.host.c_str(), &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(sc.host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
      fatal = "cannot resolve host " + sc.host;
      return false;
    }
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  if (sc.source_addresses > 1 && (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
    fatal = "--source-addresses needs a server on a loopback address (127.x.x.x)";
    return false;
  }
  RaiseFileLimit();
  prefix = sc.nick_prefix.empty()
               ? AutoNickPrefix(static_cast<uint64_t>(getpid()) * 1000003ULL + static_cast<uint64_t>(NowNs() / kMs))
               : sc.nick_prefix;
  // ParseOptions checks only a prefix given by the user, so a generated one is first checked here.
  if (!IsValidNickPrefix(prefix, sc.clients)) {
    fatal = "too many clients for nickname prefix " + prefix;
    return false;
  }
  // A client's index is its position in this vector. Epoll events carry that index and
  // messages_out stores it, so clients must not be reordered during a run.
  clients.resize(sc.clients);
  for (uint32_t i = 0; i < sc.clients; ++i) {
    clients[i].index = i;
    clients[i].nick = Nickname(prefix, i);
  }
  return true;
}

// Every connection is a descriptor; the usual soft limit of 1024 would stop far short of
// the 10,000 connections of the idle scenario.
void LoadRunner::Impl::RaiseFileLimit() {
  // The extra 64 leave room for descriptors that are not client sockets, such as the epoll
  // instance. 10,000 clients need 10,064.
  const rlim_t need = static_cast<rlim_t>(sc.clients) + 64;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (lim.rlim_cur >= need) return;
  rlimit want = lim;
  // Only the soft limit is raised, and at most to the hard limit. With a hard limit of 4096 and a
  // need of 10,064 it asks for 4096, warns and lets the run go on.
  want.rlim_cur = (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= need) ? need : lim.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &want) != 0) want = lim;
  if (want.rlim_cur < need) {
    std::fprintf(stderr, "velkor-load: open-files limit %llu is below the %llu that %u clients need\n",
                 static_cast<unsigned long long>(want.rlim_cur), static_cast<unsigned long long>(need),
                 sc.clients);
  }
}

// Epoll is level-triggered here, so a socket watched for writing with nothing to send would wake
// Poll again and again. EPOLLOUT is therefore on only while connecting or while output is pending.
void LoadRunner::Impl::WatchOut(Client& c, bool on) {
  if (c.fd < 0 || c.watching_out == on) return;
  epoll_event ev{};
  ev.events = EPOLLIN | (on ? static_cast<uint32_t>(EPOLLOUT) : 0u);
  ev.data.u32 = c.index;
  epoll_ctl(epfd, EPOLL_CTL_MOD, c.fd, &ev);
  c.watching_out = on;
}

// Sets the wait first, so that a failure at any later step is reported as a failed connect. The
// outcome reaches Done from here or, for a connect in progress, later through Poll.
void LoadRunner::Impl::StartConnect(Client& c) {
  c.wait = Wait::kConnect;
  c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.fd < 0) {
    const std::string why = std::strerror(errno);
    c.closed = true;
    Done(c, false, "connect", why);
    return;
  }
  const int one = 1;
  // Without this, small packets could be held back until earlier ones are acknowledged, and that
  // delay would show up in the latencies.
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (sc.source_addresses > 1) {
    // The port is chosen at the connect, for the whole address pair: each source address
    // then has the full ephemeral range towards the server.
    setsockopt(c.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (1u + c.index % sc.source_addresses));
    if (bind(c.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
      const std::string why = std::string("bind: ") + std::strerror(errno);
      Lost(c, why);
      return;
    }
  }
  epoll_event ev{};
  // A non-blocking connect reports its end as writability, so EPOLLOUT is watched from the start.
  ev.events = EPOLLIN | EPOLLOUT;
  ev.data.u32 = c.index;
  epoll_ctl(epfd, EPOLL_CTL_ADD, c.fd, &ev);
  c.watching_out = true;
  if (connect(c.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    OnConnectDone(c);
  } else if (errno != EINPROGRESS) {
    const std::string why = std::strerror(errno);
    Lost(c, why);
  }
}

// Writability, an error and a hang-up all lead here. SO_ERROR tells them apart: zero means the
// connection stands, any other value is the reason it failed.
void LoadRunner::Impl::OnConnectDone(Client& c) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    Lost(c, std::strerror(err));
    return;
  }
  c.connected = true;
  // Packets queued before the connection stood keep EPOLLOUT on, and the next Poll sends them.
  WatchOut(c, !c.out.empty());
  Done(c, true);
}

// Every packet goes through the out buffer, which keeps packets in order when the kernel takes
// only part of one. A failed send ends in Lost, so the client may be closed when this returns.
void LoadRunner::Impl::Send(Client& c, uint16_t code, std::string_view payload) {
  if (c.closed || c.fd < 0) return;
  AppendPacket(c.out, code, coding.ToWire(payload));
  Flush(c);
}

void LoadRunner::Impl::Flush(Client& c) {
  if (!c.connected) return;
  // out_pos counts the bytes already sent. If the kernel takes 60 of 100 bytes, the next send
  // starts at byte 60, and the buffer is cleared only when all have gone.
  while (c.out_pos < c.out.size()) {
    const ssize_t n = send(c.fd, c.out.data() + c.out_pos, c.out.size() - c.out_pos, MSG_NOSIGNAL);
    if (n > 0) {
      c.out_pos += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The kernel's buffer is full. Poll calls Flush again once there is room.
      WatchOut(c, true);
      return;
    }
    Lost(c, std::string("send: ") + std::strerror(errno));
    return;
  }
  c.out.clear();
  c.out_pos = 0;
  WatchOut(c, false);
}

// The connection is gone: what it waited for failed, and a loss outside an operation is an
// error of the phase in which it happened.
void LoadRunner::Impl::Lost(Client& c, const std::string& why) {
  // Setting fd to -1 prevents a second close, which could hit a descriptor number already reused
  // by another client. It also makes Poll skip events still queued for this one.
  if (c.fd >= 0) {
    epoll_ctl(epfd, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
  }
  // A refused login ends with the server closing; that refusal is already counted.
  const bool counts = c.connected && (c.logged_in || sc.no_login);
  // These flags are cleared only after counts has been worked out from them, and before Done,
  // which must find the client closed.
  c.connected = false;
  c.logged_in = false;
  c.closed = true;
  c.out.clear();
  c.out_pos = 0;
  if (c.wait != Wait::kNone) {
    Done(c, false, c.wait == Wait::kConnect ? "connect" : "closed", why);
  } else if (counts) {
    if (PhaseReport* r = Blame()) r->Error("disconnected", c.nick + ": " + why);
  }
}

// Takes at most four buffers, 256 KiB, per event so that one busy client cannot hold up the
// others. Data left in the socket makes the next epoll_wait report it again.
void LoadRunner::Impl::OnReadable(Client& c) {
  char buf[65536];
  for (int round = 0; round < 4 && !c.closed; ++round) {
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.reader.Append(buf, static_cast<size_t>(n));
      Packet p;
      // One receive can hold several packets. closed is tested before each, because answering a
      // ping may fail and close the client.
      while (!c.closed && c.reader.Next(p)) {
        if (coding.converts()) p.payload = std::string(coding.FromWire(p.payload));
        OnPacket(c, p);
      }
      // A short read normally means the socket is drained, so this saves a recv that would only
      // return EAGAIN.
      if (static_cast<size_t>(n) < sizeof buf) return;
      continue;
    }
    if (n == 0) {
      Lost(c, "server closed the connection");
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Lost(c, std::string("recv: ") + std::strerror(errno));
    return;
  }
}

// A packet is judged by what the client waits for: the matching reply ends the operation through
// Done, and replies that match no wait are dropped. blame may be null, in which case nothing is
// counted.
void LoadRunner::Impl::OnPacket(Client& c, Packet& p) {
  PhaseReport* blame = Blame();
  switch (p.code) {
    case code::kPing:
      // Real clients answer the server's ping; servers tell them from impostors by it.
      Send(c, code::kPong, p.payload);
      if (blame) ++blame->counters["pings answered"];
      return;
    case code::kMotd:
      // The server names itself in the first line of its message of the day.
      if (server_version.empty() && p.payload.rfind("VERSION", 0) == 0) server_version = p.payload;
      return;
    case code::kLoginAck:
      if (c.wait == Wait::kLogin) {
        c.logged_in = true;
        Done(c, true);
      }
      return;
    case code::kError:
      if (c.wait == Wait::kLogin) Done(c, false, "refused", p.payload);
      return;
    case code::kStats:
      if (c.wait == Wait::kShare) Done(c, !c.refused, "refused", c.note);
      return;
    case code::kNotice:
      if (c.wait == Wait::kNone || c.wait == Wait::kConnect || c.wait == Wait::kLogin) {
        if (blame) ++blame->counters["notices"];
        return;
      }
      // For these three the notice stands in place of the reply, so waiting on would only end in a
      // time-out.
      if (c.wait == Wait::kJoin || c.wait == Wait::kChat || c.wait == Wait::kMessage) {
        Done(c, false, "refused", p.payload);
        return;
      }
      // Searches, browses and shares still end with their own reply.
      if (!c.refused) c.note = p.payload;
      c.refused = true;
      return;
    case code::kSearchResult: {
      if (c.wait != Wait::kSearch) return;
      ++c.results;
      std::string_view rest = p.payload;
      const std::string_view path = NextArg(rest);
      // Only the first fault is noted; later results are still counted.
      if (!PathHasWords(path, c.words) && !c.bad) {
        c.bad = true;
        c.note = "result without the query words: " + std::string(path);
      }
      // With a maximum of 100 the 101st result is a fault. A maximum of 0 still allows one result.
      if (c.results > static_cast<uint32_t>(std::max(sc.max_results, 1)) && !c.bad) {
        c.bad = true;
        c.note = "more results than MAX_RESULTS";
      }
      return;
    }
    case code::kSearchEnd:
      if (c.wait != Wait::kSearch) return;
      if (phase) reports.back().items += c.results;
      if (c.refused) {
        Done(c, false, "refused", c.note);
      } else if (c.bad) {
        Done(c, false, "bad result", c.note);
      } else {
        Done(c, true);
      }
      return;
    case code::kBrowseLine: {
      if (c.wait != Wait::kBrowse) return;
      ++c.results;
      std::string_view rest = p.payload;
      const std::string_view owner = NextArg(rest);
      if (!EqualsIgnoreCase(owner, c.target) && !c.bad) {
        c.bad = true;
        c.note = "line of " + std::string(owner) + " while browsing " + c.target;
      }
      return;
    }
    case code::kBrowseEnd:
      if (c.wait != Wait::kBrowse) return;
      if (phase) reports.back().items += c.results;
      // The refusal form is the nickname alone; a completed browse adds a count after it.
      if (c.results == 0 && EqualsIgnoreCase(p.payload, c.target)) {
        // With no lines before it, an end packet holding just "ld7" refuses the browse of ld7,
        // while "ld7 0" completes an empty one.
        Done(c, false, "refused", c.note.empty() ? "browse of " + c.target + " refused" : c.note);
      } else if (c.bad) {
        Done(c, false, "bad result", c.note);
      } else if (c.refused) {
        Done(c, false, "refused", c.note);
      } else {
        Done(c, true);
      }
      return;
    case code::kJoinAck:
      if (c.wait == Wait::kJoin) {
        c.joined = true;
        Done(c, true);
      }
      return;
    case code::kChannelLine: {
      std::string_view rest = p.payload;
      NextArg(rest);  // channel
      const std::string_view who = NextArg(rest);
      if (EqualsIgnoreCase(who, c.nick)) {
        if (c.wait == Wait::kChat && rest.rfind("L" + std::to_string(c.msg_id) + " ", 0) == 0) Done(c, true);
        return;
      }
      if (who == "Server") {
        if (blame) ++blame->counters["server lines"];
        return;
      }
      // Copies to the other members may still arrive after the sender's own echo ended
      // the phase; they belong to the chat phase all the same.
      if (PhaseReport* chat = Report("chat")) ++chat->items;
      return;
    }
    case code::kPrivateMessage: {
      std::string_view rest = p.payload;
      NextArg(rest);  // sender
      if (rest.size() < 2 || rest[0] != 'P') return;
      // For "P17 hello" the substring is "17 ", and strtoull stops at the space, giving 17.
      const uint64_t id = std::strtoull(std::string(rest.substr(1, rest.find(' '))).c_str(), nullptr, 10);
      const auto it = messages_out.find(id);
      if (it == messages_out.end()) return;
      Client& sender = clients[it->second];
      // Erasing the entry makes a second delivery of the same message count for nothing.
      messages_out.erase(it);
      if (PhaseReport* r = Report("message")) ++r->items;
      // The delivery ends the sender's operation, not the receiver's. A late one still counts as
      // an item but ends nothing if the sender no longer waits for this id.
      if (sender.wait == Wait::kMessage && sender.msg_id == id) Done(sender, true);
      return;
    }
    default:
      return;
  }
}

void LoadRunner::Impl::Poll(int timeout_ms) {
  epoll_event events[256];
  const int n = epoll_wait(epfd, events, 256, timeout_ms);
  for (int i = 0; i < n; ++i) {
    const uint32_t idx = events[i].data.u32;
    if (idx >= clients.size()) continue;
    Client& c = clients[idx];
    // Handling one client can affect another in the same batch, so this one may have lost its
    // socket since epoll_wait returned.
    if (c.fd < 0) continue;
    if (!c.connected) {
      if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) OnConnectDone(c);
      continue;
    }
    if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) OnReadable(c);
    // Reading may have closed the client, so its state is tested again before writing.
    if (!c.closed && c.connected && (events[i].events & EPOLLOUT)) Flush(c);
  }
}

}  // namespace velkor::load
