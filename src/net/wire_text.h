// The text coding of a client connection's packets, converted at the connection's edge.
//
// Everything inside the server is UTF-8: handlers, tables, data files, logs and the links
// between servers. A client whose text on the wire is CP932 (the setting `[Server]
// Encoding`) has its payloads converted by the reader before they are dispatched, and the
// payloads queued for it converted before the packet is framed (core/cp932.h says how,
// and how bytes that do not convert still come back to the client as they were sent).
// A UTF-8 connection costs one comparison per packet each way: no conversion, no copy.
//
// With `auto`, a connection stays undecided while its payloads are ASCII, which reads the
// same in both codings; its first payload with a byte from 0x80 up decides it for good:
// UTF-8 when the payload is well-formed UTF-8, else CP932. Until then its replies use the
// setting AutoDefault. A connection that opens with the link login (920 or 8000) is
// another server, and links speak UTF-8.
//
// Limits counted in bytes: the 8188 bytes of an incoming packet and the 16-bit length of an
// outgoing one are the bytes on the wire; everything a handler checks (nicknames, keywords,
// message lengths) is the UTF-8 text it sees.
//
// Worker thread only, like the connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

class Connection;
struct Settings;

// A connection's text coding (Connection::Text). Bit 0: its packets are CP932; bit 1: an
// `auto` connection not decided yet, whose replies follow bit 0 (AutoDefault).
enum class WireText : uint8_t {
  kUtf8 = 0,
  kCp932 = 1,
  kUndecidedUtf8 = 2,
  kUndecidedCp932 = 3,
};

// Whatever a connection's packets are framed in: byte order and coding of the replies.
// Packets shared by many connections (a channel line) are framed once per form.
inline constexpr size_t kWireForms = 4;

// The coding of a client connection just accepted, by the settings. Without the C
// library's CP932 converter every connection is UTF-8 (CreateSockets logs it).
WireText InitialWireText(const Settings& settings);
// The settings ask for CP932 (`cp932`, or `auto`, which may find it) and the C library
// has no CP932 converter.
bool Cp932Missing(const Settings& settings);

// The payload of a packet just cut from the connection's buffer, as the handlers are to
// see it: converted from CP932, or as it is (which then decides an undecided connection by
// its first payload beyond ASCII). For a connection that is not kUtf8 (the reader tests
// that itself, so that UTF-8 costs nothing).
void TakeWireText(Connection& c, uint32_t code, std::string_view payload, std::string& out);

// The form the connection's next packet is framed in (index below kWireForms).
size_t WireFormOf(const Connection& c);
// One packet framed in `form`: header in its byte order, payload converted to its coding.
// The length field carries the low 16 bits of the bytes on the wire.
std::string FrameInForm(size_t form, uint32_t code, std::string_view payload);

}  // namespace velkor
