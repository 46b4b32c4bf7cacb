/*
 * Chooses a connection's text coding, converts incoming payloads to UTF-8 and frames outgoing ones
 * in the connection's form. InitialWireText gives the starting state, TakeWireText may settle it
 * as packets arrive, and WireFormOf turns it into the index that FrameInForm takes.
 */
#include "net/wire_text.h"

#include "config/settings.h"
#include "core/cp932.h"
#include "core/fold.h"
#include "net/connection.h"
#include "net/packet.h"

namespace velkor {

namespace {

constexpr uint8_t kCp932Bit = 1;
constexpr uint8_t kUndecidedBit = 2;

uint8_t Bits(WireText t) { return static_cast<uint8_t>(t); }

// The first packets of a server that links in on a client port (920, then its login 8000).
bool OpensLink(const Connection& c, uint32_t code) { return (code == 920 || code == 8000) && !c.IsLoggedIn(); }

}  // namespace

WireText InitialWireText(const Settings& settings) {
  // Tested first, so that even an explicit CP932 setting falls back to UTF-8 without a converter.
  if (settings.encoding == WireEncoding::kUtf8 || !cp932::Available()) return WireText::kUtf8;
  if (settings.encoding == WireEncoding::kCp932) return WireText::kCp932;
  return settings.auto_default == WireEncoding::kCp932 ? WireText::kUndecidedCp932 : WireText::kUndecidedUtf8;
}

bool Cp932Missing(const Settings& settings) {
  return settings.encoding != WireEncoding::kUtf8 && !cp932::Available();
}

void TakeWireText(Connection& c, uint32_t code, std::string_view payload, std::string& out) {
  if (OpensLink(c, code)) {
    c.Text = WireText::kUtf8;  // servers speak UTF-8 to each other
  } else if (Bits(c.Text) & kUndecidedBit) {
    // ASCII payloads leave the state undecided and are copied unchanged below.
    if (!IsAscii(payload)) c.Text = IsWellFormedUtf8(payload) ? WireText::kUtf8 : WireText::kCp932;
  }
  if (c.Text == WireText::kCp932) {
    out.clear();
    cp932::AppendUtf8(payload, out);
  } else {
    out.assign(payload);
  }
}

size_t WireFormOf(const Connection& c) {
  // Big-endian with CP932 gives 2 | 1 = 3; the undecided bit is masked out, so kUndecidedUtf8 (2)
  // adds 0.
  return (c.Has(Connection::kBigEndian) ? 2u : 0u) | (Bits(c.Text) & kCp932Bit);
}

std::string FrameInForm(size_t form, uint32_t code, std::string_view payload) {
  const bool bigEndian = (form & 2) != 0;
  if ((form & kCp932Bit) == 0 || IsAscii(payload)) return FramePacket(code, payload, bigEndian);
  // Room for the header comes first; it is filled last, because conversion changes the length.
  std::string out(kHeaderSize, '\0');
  cp932::AppendCp932(payload, out);
  FillHeader(out, code, bigEndian);
  return out;
}

}  // namespace velkor
