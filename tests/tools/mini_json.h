// A small JSON reader for tests that check the documents the tools write. It accepts
// standard JSON (objects, arrays, strings with escapes, numbers, true, false, null) and
// reports malformed input by returning no value.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::testing {

// Parses a complete JSON text into a tree of values that tests can query by key or walk in order.
// A recursive-descent parser does the work over a single read position: each step starts at the
// current character, moves past what it accepts and returns false on the first error. That failure
// passes straight up through the callers, so a partly filled tree is never handed out. Lookups on
// the finished tree don't fail either, as a missing key reads as a null value.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in document order

  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // Searches in document order, so the first of two equal keys wins. A value that isn't an object
  // has no members and gives nullptr.
  const JsonValue* Find(std::string_view key) const {
    for (const auto& [k, v] : members) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  // The member, or a null value when it is missing.
  const JsonValue& operator[](std::string_view key) const {
    // One shared null with static lifetime keeps the returned reference valid and lets lookups be
    // chained: with "a" missing, v["a"]["b"] is still null.
    static const JsonValue kMissing;
    const JsonValue* v = Find(key);
    return v ? *v : kMissing;
  }
};

class JsonParser {
 public:
  static std::optional<JsonValue> Parse(std::string_view text) {
    JsonParser p(text);
    JsonValue v;
    if (!p.Value(v)) return std::nullopt;
    p.Blank();
    // The whole text must be used up, apart from trailing blanks; "1 2" is rejected here.
    if (p.pos_ != text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonParser(std::string_view t) : t_(t) {}

  void Blank() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\n' || t_[pos_] == '\r' || t_[pos_] == '\t')) ++pos_;
  }
  bool Literal(std::string_view word) {
    if (t_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool Value(JsonValue& v) {
    // Bounds the recursion: 64 nested arrays parse and a 65th fails. The early returns needn't
    // lower the depth again, because any failure ends the whole parse.
    if (++depth_ > 64) return false;
    Blank();
    if (pos_ >= t_.size()) return false;
    bool ok = false;
    const char c = t_[pos_];
    if (c == '{') {
      ok = Object(v);
    } else if (c == '[') {
      ok = Array(v);
    } else if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      ok = String(v.text);
    } else if (Literal("true")) {
      v.kind = JsonValue::Kind::kBool;
      v.boolean = ok = true;
    } else if (Literal("false")) {
      v.kind = JsonValue::Kind::kBool;
      ok = true;
    } else if (Literal("null")) {
      // Nothing to store, since a fresh value already has the null kind.
      ok = true;
    } else {
      ok = Number(v);
    }
    --depth_;
    return ok;
  }
  bool Object(JsonValue& v) {
    v.kind = JsonValue::Kind::kObject;
    ++pos_;
    Blank();
    // The empty object is handled before the loop because the loop insists on a key. That is also
    // why {"a":1,} fails: after the comma a quote must follow.
    if (pos_ < t_.size() && t_[pos_] == '}') return ++pos_, true;
    while (true) {
      Blank();
      std::string key;
      if (pos_ >= t_.size() || t_[pos_] != '"' || !String(key)) return false;
      Blank();
      if (pos_ >= t_.size() || t_[pos_++] != ':') return false;
      JsonValue member;
      if (!Value(member)) return false;
      v.members.emplace_back(std::move(key), std::move(member));
      Blank();
      if (pos_ >= t_.size()) return false;
      if (t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      return t_[pos_++] == '}';
    }
  }
  bool Array(JsonValue& v) {
    v.kind = JsonValue::Kind::kArray;
    ++pos_;
    Blank();
    // As with objects, only a bracket right after the opening one may close without an item; in
    // [1,] the bracket reaches Value, which finds no number there.
    if (pos_ < t_.size() && t_[pos_] == ']') return ++pos_, true;
    while (true) {
      JsonValue item;
      if (!Value(item)) return false;
      v.items.push_back(std::move(item));
      Blank();
      if (pos_ >= t_.size()) return false;
      if (t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      return t_[pos_++] == ']';
    }
  }
  // Expects the position on the opening quote and leaves it just past the closing one. Text that
  // ends first is an error.
  bool String(std::string& out) {
    ++pos_;
    while (pos_ < t_.size()) {
      const char c = t_[pos_++];
      if (c == '"') return true;
      // Raw control characters must be escaped in JSON. The cast matters where char is signed:
      // UTF-8 bytes from 0x80 up would be negative and be refused too.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= t_.size()) return false;
      const char e = t_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (pos_ + 4 > t_.size()) return false;
          const std::string hex(t_.substr(pos_, 4));
          char* end = nullptr;
          const long cp = std::strtol(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) return false;
          pos_ += 4;
          // Only what the writers under test escape: code points below 0x80.
          if (cp >= 0x80) return false;
          out += static_cast<char>(cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // Gathers every character that can occur in a number and lets strtod judge the result. "1-2" is
  // taken as one piece, strtod stops at the minus, and the end check refuses it.
  bool Number(JsonValue& v) {
    const size_t start = pos_;
    if (pos_ < t_.size() && t_[pos_] == '-') ++pos_;
    while (pos_ < t_.size() && std::string_view("0123456789.eE+-").find(t_[pos_]) != std::string_view::npos) ++pos_;
    // Also the way out for any character that starts no JSON value.
    if (pos_ == start) return false;
    const std::string num(t_.substr(start, pos_ - start));
    char* end = nullptr;
    v.number = std::strtod(num.c_str(), &end);
    v.kind = JsonValue::Kind::kNumber;
    return end == num.c_str() + num.size();
  }

  // A view of the caller's text, which must outlive the parser; the strings in the result are
  // copies.
  std::string_view t_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace velkor::testing
