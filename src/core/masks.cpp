#include "core/masks.h"

#include "core/text.h"

namespace velkor {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string InvalidMaskText(std::string_view mask, size_t position) {
  return std::to_string(position) + " 番目の文字（'" + std::string(mask) + "'）は正しくないマスク文字です";
}

}  // namespace

size_t Utf8CharLength(std::string_view text, size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong forms
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  if (pos + len > text.size()) return 1;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  if (b1 < lo || b1 > hi) return 1;
  for (size_t i = 2; i < len; ++i)
    if (!IsContinuation(static_cast<unsigned char>(text[pos + i]))) return 1;
  return len;
}

TSMask::TSMask(std::string_view mask) {
  size_t stars = 0;
  bool star_pending = false;  // the next item carries the skip mark already
  bool after_star = false;    // the previous mask character was "*", so a "?" here is dropped
  size_t pos = 0;
  while (pos < mask.size()) {
    const char c = mask[pos];
    if (c == '*') {
      if (!star_pending) {
        if (++stars > kMaxStars) throw TMaskError(InvalidMaskText(mask, pos + 1));
        items_.push_back({Kind::kStar, {}});
      }
      star_pending = true;
      after_star = true;
      ++pos;
      continue;
    }
    if (c == '?') {
      if (!after_star) {
        items_.push_back({Kind::kAnyOne, {}});
        star_pending = false;
      }
      after_star = false;
      ++pos;
      continue;
    }
    after_star = false;
    star_pending = false;
    const size_t len = Utf8CharLength(mask, pos);
    if (len == 1) {
      items_.push_back({Kind::kLiteral, std::string(1, Upper(c))});
    } else {
      items_.push_back({Kind::kLiteral, std::string(mask.substr(pos, len))});
    }
    pos += len;
  }
}

// Greedy matching that goes back only to the most recent star: with "*" matching any run and
// the other items matching exactly one character, this finds a match whenever any assignment
// of the stars does, in time proportional to subject length times mask length.
bool TSMask::Matches(std::string_view subject) const {
  size_t item = 0, pos = 0;
  size_t star_item = items_.size();  // none yet
  size_t star_pos = 0;
  while (pos < subject.size()) {
    if (item < items_.size()) {
      const Item& it = items_[item];
      if (it.kind == Kind::kStar) {
        star_item = item++;
        star_pos = pos;
        continue;
      }
      const size_t len = Utf8CharLength(subject, pos);
      bool ok;
      if (it.kind == Kind::kAnyOne) {
        ok = true;
      } else if (it.bytes.size() == 1) {
        ok = len == 1 && Upper(subject[pos]) == it.bytes[0];
      } else {
        ok = subject.substr(pos, len) == it.bytes;
      }
      if (ok) {
        ++item;
        pos += len;
        continue;
      }
    }
    if (star_item == items_.size()) return false;
    // Let the last star take one more character and try again from the item after it.
    star_pos += Utf8CharLength(subject, star_pos);
    pos = star_pos;
    item = star_item + 1;
  }
  while (item < items_.size() && items_[item].kind == Kind::kStar) ++item;
  return item == items_.size();
}

bool MatchesMask(std::string_view mask, std::string_view subject) { return TSMask(mask).Matches(subject); }

bool IsAnyAddress(std::string_view ip) { return ip.empty() || ip == "*.*" || ip == "*.*.*" || ip == "*.*.*.*"; }

TBanMask SplitMask(std::string_view mask) {
  TBanMask parts;
  const size_t bang = mask.find('!');
  if (bang == std::string_view::npos) {
    if (mask.find('.') != std::string_view::npos) {
      parts.ip = std::string(mask);
    } else {
      parts.nick = std::string(mask);
    }
  } else {
    parts.nick = std::string(mask.substr(0, bang));
    parts.ip = std::string(mask.substr(bang + 1));
  }
  if (parts.nick.empty()) parts.nick = "*";
  if (IsAnyAddress(parts.ip)) parts.ip = "*";
  return parts;
}

std::string JoinMask(std::string_view nick, std::string_view ip) {
  std::string n = nick.empty() ? std::string("*") : LowerCase(nick);
  std::string i = IsAnyAddress(ip) ? std::string("*") : LowerCase(ip);
  return n + "!" + i;
}

std::string NormalizeMask(std::string_view mask) {
  TBanMask parts = SplitMask(mask);
  return JoinMask(parts.nick, parts.ip);
}

}  // namespace velkor
