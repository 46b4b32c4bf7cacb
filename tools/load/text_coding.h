// The text coding of velkor-load's clients on the wire: UTF-8 (as the tool writes its texts)
// or CP932, the Japanese Windows code page of the clients that servers of the protocol were
// first written for. With CP932 every payload is converted just before it is framed and
// every payload read is converted back before it is looked at, through the C library's
// iconv, so the rest of the tool works in UTF-8 either way; with UTF-8 nothing is touched.
//
// The tool writes only text that CP932 has (ASCII words, katakana, "音楽"). What a server
// sends that does not convert (bytes beyond the code page) becomes "?" on the way in.
//
// Header-only so that the tests compile it directly. Not thread-safe: one per runner.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace velkor::load {

class TextCoding {
 public:
  // "utf-8" (or "utf8") or "cp932"; anything else is not a coding (valid() false).
  explicit TextCoding(std::string_view name) {
    if (name == "utf-8" || name == "utf8") {
      valid_ = true;
    } else if (name == "cp932") {
      to_wire_ = iconv_open("CP932", "UTF-8");
      from_wire_ = iconv_open("UTF-8", "CP932");
      valid_ = to_wire_ != kNone && from_wire_ != kNone;
    }
  }
  ~TextCoding() {
    if (to_wire_ != kNone) iconv_close(to_wire_);
    if (from_wire_ != kNone) iconv_close(from_wire_);
  }
  TextCoding(const TextCoding&) = delete;
  TextCoding& operator=(const TextCoding&) = delete;

  bool valid() const { return valid_; }
  bool converts() const { return to_wire_ != kNone; }

  // The payload as it goes on the wire; `text` itself for UTF-8 and for ASCII text.
  std::string_view ToWire(std::string_view text) { return Convert(to_wire_, text); }
  // A payload read from the wire, in UTF-8.
  std::string_view FromWire(std::string_view bytes) { return Convert(from_wire_, bytes); }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

  static bool IsAscii(std::string_view text) {
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }

  std::string_view Convert(iconv_t cd, std::string_view in) {
    if (cd == kNone || IsAscii(in)) return in;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    buffer_.resize(in.size() * 2 + 16);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = buffer_.data();
    size_t ol = buffer_.size();
    auto grow = [&] {
      const size_t used = static_cast<size_t>(op - buffer_.data());
      buffer_.resize(buffer_.size() * 2);
      op = buffer_.data() + used;
      ol = buffer_.size() - used;
    };
    while (il > 0) {
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        grow();
        continue;
      }
      // A byte or character the other side has not: "?" in its place, and on.
      if (ol == 0) grow();
      *op++ = '?';
      --ol;
      ++ip;
      --il;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return std::string_view(buffer_.data(), static_cast<size_t>(op - buffer_.data()));
  }

  bool valid_ = false;
  iconv_t to_wire_ = kNone;
  iconv_t from_wire_ = kNone;
  std::string buffer_;
};

}  // namespace velkor::load
