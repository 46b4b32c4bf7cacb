/*
 * Reads metrics text line by line and records its samples and types while collecting every broken
 * rule it meets as an error. Header lines open a family and make it the current one; each sample
 * line is then split into name, labels and value and matched to a family already declared above
 * it. Histogram buckets are checked as they arrive, and what needs the whole family is checked
 * after the last line.
 */
#include "support/exposition_parser.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace velkor::test {

// A missing series gives NaN, which equals nothing, so comparing it with an expected number fails
// instead of passing for a real 0.
double Exposition::Get(const std::string& series) const {
  auto it = samples.find(series);
  return it == samples.end() ? NAN : it->second;
}

namespace {

bool ValidName(const std::string& n) {
  static const std::regex kName("[a-zA-Z_:][a-zA-Z0-9_:]*");
  return std::regex_match(n, kName);
}

// The three special values are matched by their exact spelling. For the rest strtod must consume
// the whole text, so "5 1700" is refused: parsing stops at the space.
bool ParseValue(const std::string& text, double& out) {
  if (text == "+Inf") return out = INFINITY, true;
  if (text == "-Inf") return out = -INFINITY, true;
  if (text == "NaN") return out = NAN, true;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // With empty text strtod leaves end at the start, which is also the end of the text, so
  // emptiness needs its own test.
  return !text.empty() && end == text.c_str() + text.size();
}

// Reads `{a="x",...}` at `pos`; false on bad syntax. Keeps the label text as written and
// the unescaped values.
bool ParseLabels(const std::string& line, size_t& pos, std::string& written,
                 std::vector<std::pair<std::string, std::string>>& labels) {
  size_t start = pos;
  ++pos;  // '{'
  while (pos < line.size() && line[pos] != '}') {
    size_t eq = line.find('=', pos);
    if (eq == std::string::npos) return false;
    std::string name = line.substr(pos, eq - pos);
    if (!ValidName(name) || eq + 1 >= line.size() || line[eq + 1] != '"') return false;
    std::string value;
    size_t i = eq + 2;
    // A backslash consumes the character after it in the same round, so an escaped quote does not
    // end the value; only a bare one does.
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\') {
        if (++i >= line.size()) return false;
        if (line[i] == 'n') {
          value += '\n';
        } else if (line[i] == '\\' || line[i] == '"') {
          value += line[i];
        } else {
          return false;
        }
      } else if (line[i] == '\n') {
        return false;
      } else {
        value += line[i];
      }
    }
    // Reaching the end of the line here means the closing quote never came.
    if (i >= line.size()) return false;
    labels.emplace_back(name, value);
    pos = i + 1;
    if (pos < line.size() && line[pos] == ',') ++pos;
  }
  if (pos >= line.size()) return false;
  ++pos;  // '}'
  // pos is now just past the brace, so the kept text includes both braces, and the caller expects
  // the space before the value at pos.
  written = line.substr(start, pos - start);
  return true;
}

struct Family {
  std::string type;
  bool help = false, typed = false, sampled = false;
  // Histogram checks: buckets in order, by the labels besides le.
  std::vector<double> buckets;
  // Runs parallel to buckets: entry i of each comes from the same sample line.
  std::vector<double> bounds;
  // Stays NaN until a _count sample is read. NaN differs from every bucket value, so a histogram
  // without _count fails the final comparison.
  double count = NAN;
};

// Maps a sample name to its declared family, or to an empty string. An exact match wins; otherwise
// a histogram suffix is cut off, so "velkor_x_bucket" gives "velkor_x", but only if that family's
// TYPE already said histogram.
std::string FamilyOf(const std::string& sample, const std::map<std::string, Family>& families) {
  if (families.count(sample)) return sample;
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s(suffix);
    if (sample.size() > s.size() && sample.compare(sample.size() - s.size(), s.size(), s) == 0) {
      std::string base = sample.substr(0, sample.size() - s.size());
      auto it = families.find(base);
      if (it != families.end() && it->second.type == "histogram") return base;
    }
  }
  return {};
}

}  // namespace

// Errors are collected rather than ending the parse, so one call reports all the problems found. A
// sample line that cannot be split or has no typed family is skipped after its error.
Exposition ParseExposition(const std::string& text) {
  Exposition out;
  auto fail = [&](const std::string& why) { out.errors.push_back(why); };
  if (text.empty() || text.back() != '\n') fail("the text does not end with a line feed");
  std::map<std::string, Family> families;
  std::set<std::string> done;  // families whose samples have ended
  std::string current;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.empty()) continue;
    if (line[0] == '#') {
      std::istringstream words(line);
      std::string hash, kind, name;
      words >> hash >> kind >> name;
      if (kind != "HELP" && kind != "TYPE") continue;  // a plain comment
      if (!ValidName(name)) fail(where + "bad name " + name);
      if (name.rfind("velkor_", 0) != 0) fail(where + "not a velkor_ name: " + name);
      if (done.count(name) || (current != name && families.count(name) && families[name].sampled))
        fail(where + "family " + name + " appears twice");
      // A header for another name closes the family before it, while HELP and TYPE of one name
      // keep it open.
      if (current != name && !current.empty()) done.insert(current);
      current = name;
      // The first header creates the record, in whichever order HELP and TYPE come. Sample lines
      // never create one.
      Family& f = families[name];
      if (kind == "HELP") {
        if (f.help) fail(where + "second HELP for " + name);
        f.help = true;
      } else {
        std::string type;
        words >> type;
        if (f.typed) fail(where + "second TYPE for " + name);
        if (f.sampled) fail(where + "TYPE after samples for " + name);
        if (type != "counter" && type != "gauge" && type != "histogram") fail(where + "type " + type);
        // The size test comes first because size() - 6 would wrap around for a shorter name and
        // compare would throw.
        if (type == "counter" && (name.size() < 6 || name.compare(name.size() - 6, 6, "_total") != 0))
          fail(where + "counter without _total: " + name);
        f.typed = true;
        f.type = type;
        out.types[name] = type;
      }
      continue;
    }
    size_t pos = 0;
    while (pos < line.size() && line[pos] != '{' && line[pos] != ' ') ++pos;
    const std::string name = line.substr(0, pos);
    std::string written;
    std::vector<std::pair<std::string, std::string>> labels;
    if (pos < line.size() && line[pos] == '{' && !ParseLabels(line, pos, written, labels)) {
      fail(where + "bad labels: " + line);
      continue;
    }
    if (pos >= line.size() || line[pos] != ' ') {
      fail(where + "no value: " + line);
      continue;
    }
    double value = 0;
    // Everything after the single space counts as the value, so a trailing timestamp is an error
    // too.
    if (!ParseValue(line.substr(pos + 1), value)) {
      fail(where + "bad value: " + line);
      continue;
    }
    const std::string family = FamilyOf(name, families);
    // FamilyOf returns only existing keys or an empty string, and the empty case is tested first,
    // so the lookup here adds no record.
    if (family.empty() || !families[family].typed) {
      fail(where + "sample without its TYPE: " + name);
      continue;
    }
    if (family != current) fail(where + "sample of " + family + " outside its family");
    Family& f = families[family];
    f.sampled = true;
    // The label text is part of the key as written, so the same labels in another order make a
    // different series.
    const std::string series = name + written;
    if (out.samples.count(series)) fail(where + "series twice: " + series);
    out.samples[series] = value;
    // Written as a negation so that NaN is caught too; value < 0 would let it through.
    if (f.type == "counter" && !(value >= 0)) fail(where + "negative counter " + series);
    if (f.type == "histogram") {
      if (name == family + "_bucket") {
        // With le as the only label allowed, a family has a single run of buckets, so each can be
        // compared with the one before it.
        if (labels.size() != 1 || labels[0].first != "le") {
          fail(where + "bucket without le alone: " + series);
          continue;
        }
        double bound = 0;
        if (!ParseValue(labels[0].second, bound)) fail(where + "bad le " + labels[0].second);
        // Bounds must rise strictly, and the negated test also refuses NaN. Counts may stay equal:
        // bounds 0.1, 0.5, +Inf with counts 3, 3, 7 pass.
        if (!f.bounds.empty() && !(bound > f.bounds.back())) fail(where + "bounds out of order");
        if (!f.buckets.empty() && value < f.buckets.back()) fail(where + "buckets not cumulative");
        f.bounds.push_back(bound);
        f.buckets.push_back(value);
      } else if (name == family + "_count") {
        f.count = value;
      }
    }
  }
  for (const auto& [name, f] : families) {
    if (!f.help || !f.typed) fail("family " + name + " lacks HELP or TYPE");
    if (f.type != "histogram") continue;
    if (f.bounds.empty() || !std::isinf(f.bounds.back())) fail("histogram " + name + " lacks le=\"+Inf\"");
    if (f.buckets.empty() || f.buckets.back() != f.count) fail("histogram " + name + ": +Inf bucket is not _count");
  }
  return out;
}

}  // namespace velkor::test
