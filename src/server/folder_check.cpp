/*
 * Makes a dry run of a server start over a program directory and gathers what it finds as report
 * lines and a problem count. CheckProgramDirectory drives it: the text files and the configuration
 * come first, then each entry of kDataFiles, then a scan of the folder for leftover temporary
 * files and unreadable channel messages. Each file goes through ReadFile, which tells missing from
 * unreadable, and the data files are then handed to a describe function that mostly loads them
 * into a throwaway container. The Settings filled by CheckConfig decide whether a second language
 * file is checked, so that call has to come before the language test.
 */
#include "server/folder_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "admin/admin.h"
#include "config/config_file.h"
#include "config/messages.h"
#include "core/files.h"
#include "core/text.h"
#include "net/socket.h"
#include "users/users.h"

namespace velkor {

namespace {

// `lines` counts only with kRead and `error` only with kUnreadable, so callers look at `state`
// first.
struct FileRead {
  enum State { kMissing, kRead, kUnreadable } state = kMissing;
  std::vector<std::string> lines;
  std::string error;  // kUnreadable: why
};

// A file as the start reads it (ReadTextLines), without its side effects.
FileRead ReadFile(const std::string& path) {
  FileRead r;
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is gone does not count as missing
  // here, and the read below is still tried. Only ENOENT means missing; other failures, such as a
  // denied search permission, are reported as unreadable.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return r;
    r.state = FileRead::kUnreadable;
    r.error = std::strerror(errno);
    return r;
  }
  if (ReadTextLines(path, r.lines)) {
    r.state = FileRead::kRead;
  } else {
    r.state = FileRead::kUnreadable;
    r.error = ReadFailureText(path);
  }
  return r;
}

// Counts the lines that are neither blank nor comments, after trimming: "a", "" and "  # b" give
// 1. The empty test guards front().
size_t DataLineCount(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const std::string& l : lines) {
    std::string_view t = TrimView(l);
    if (!t.empty() && t.front() != '#') ++n;
  }
  return n;
}

// Zero takes the plural, as in "0 bans" and "1 ban".
std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a start does with a data file that cannot be read.
enum class Unreadable { kSetAside, kIgnored };

// One row of the table below. `name` is both the file name joined to the directory and the label
// in the report; `unreadable` only selects the wording of the report line, since nothing is moved
// here.
struct DataFile {
  const char* name;
  Unreadable unreadable;
  // What the readable file holds, as the start would load it; problems add to the report,
  // and `tally` says whether the start would take the file for damaged.
  std::string (*describe)(const std::vector<std::string>& lines, FolderReport& report, LineTally& tally);
};

// Loads the accounts into a local database that is discarded on return. Skipped lines are held
// back in a vector because the tally, which decides whether they are reported at all, is known
// only once the load has finished.
std::string DescribeUsers(const std::vector<std::string>& lines, FolderReport& report, LineTally& tally) {
  TRegUserDataBase db;
  std::vector<std::string> skipped;
  // As at start: "users" is read before the configuration, with the built-in level names.
  tally = db.LoadFromLines(lines, {}, kDefaultLevelNames, [&](const SkippedUserLine& l) { skipped.push_back(l.Text()); });
  std::string text = Counted(db.Count(), "account", "accounts");
  if (!tally.Damage().empty()) return text;  // the file goes aside whole: no line is dropped
  for (std::string& line : skipped) {
    report.lines.push_back(line + " (a start drops it from the file)");
    report.problems++;
  }
  return text;
}

std::string DescribeBans(const std::vector<std::string>& lines, FolderReport&, LineTally& tally) {
  TBanList bans;
  tally = bans.LoadFromLines(lines);
  return Counted(bans.Count(), "ban", "bans");
}

std::string DescribeIps(const std::vector<std::string>& lines, FolderReport&, LineTally& tally) {
  TIpList ips;
  tally = ips.LoadFromLines(lines);
  return Counted(ips.Entries().size(), "address replacement", "address replacements");
}

std::string DescribeClientStats(const std::vector<std::string>& lines, FolderReport&, LineTally& tally) {
  TNapCmd2List stats;
  // This loader takes one text instead of a list of lines, so the lines are joined again first.
  tally = stats.LoadFromText(JoinTextLines(lines));
  return Counted(static_cast<size_t>(stats.Count()), "client", "clients");
}

// Leaves the tally as it was passed in, so files described this way report no damage of their own,
// only a count of their data lines.
std::string DescribeLines(const std::vector<std::string>& lines, FolderReport&, LineTally&) {
  return Counted(DataLineCount(lines), "line", "lines");
}

// The data files in the order of a start.
constexpr DataFile kDataFiles[] = {
    {"servers", Unreadable::kSetAside, DescribeLines},
    {"users", Unreadable::kSetAside, DescribeUsers},
    {"bans", Unreadable::kSetAside, DescribeBans},
    {"motd", Unreadable::kIgnored, DescribeLines},
    {"friends", Unreadable::kIgnored, DescribeLines},
    {"clientstats", Unreadable::kSetAside, DescribeClientStats},
    {"announcements", Unreadable::kIgnored, DescribeLines},
    {"hotlist", Unreadable::kIgnored, DescribeLines},
    {"ignored", Unreadable::kIgnored, DescribeLines},
    {"channels", Unreadable::kSetAside, DescribeLines},
    {"block", Unreadable::kSetAside, DescribeLines},
    {"ips", Unreadable::kSetAside, DescribeIps},
    {"dirs", Unreadable::kIgnored, DescribeLines},
};

// Adds one summary line for the file, plus any detail lines from its describe function. A missing
// file is not counted as a problem; an unreadable or damaged one is.
void CheckDataFile(const std::string& dir, const DataFile& file, FolderReport& report) {
  FileRead r = ReadFile(dir + file.name);
  std::string name = file.name;
  switch (r.state) {
    case FileRead::kMissing:
      report.lines.push_back(name + ": missing (starts empty)");
      return;
    case FileRead::kUnreadable:
      report.lines.push_back(name + ": cannot be read (" + r.error + "); a start would " +
                             (file.unreadable == Unreadable::kSetAside ? "move it aside to " + name + ".unreadable"
                                                                       : std::string("start without it")));
      report.problems++;
      return;
    case FileRead::kRead: {
      // The describe function may append detail lines before the summary text is known, so the
      // position is remembered and the summary is inserted there. With 6 lines in the report and 2
      // details added at 6 and 7, the summary takes index 6 and the details move to 7 and 8.
      const size_t before = report.lines.size();
      LineTally tally;
      std::string text = file.describe(r.lines, report, tally);
      const std::string damage = tally.Damage();
      if (!damage.empty()) {
        // The damage text replaces the count, because a start would keep none of the entries.
        text = damage + "; a start would move it aside to " + name + ".unreadable and start empty";
        report.problems++;
      }
      report.lines.insert(report.lines.begin() + static_cast<std::ptrdiff_t>(before), name + ": " + text);
      return;
    }
  }
}

// `missing` is the consequence shown in brackets when the file is absent, which is not a problem
// in itself.
void CheckTextFile(const std::string& dir, const std::string& name, const char* missing, FolderReport& report) {
  FileRead r = ReadFile(dir + name);
  if (r.state == FileRead::kMissing) {
    report.lines.push_back(name + ": missing (" + missing + ")");
  } else if (r.state == FileRead::kUnreadable) {
    report.lines.push_back(name + ": cannot be read (" + r.error + "); the built-in texts would be used");
    report.problems++;
  } else {
    report.lines.push_back(name + ": read");
  }
}

// Reports on the configuration and fills `settings` for the caller. LoadConfig runs whether or not
// the file could be read, so the port and address checks below work on the values that result in
// each case.
void CheckConfig(const std::string& dir, Settings& settings, FolderReport& report) {
  const std::string path = ConfigPath(dir);
  FileRead r = ReadFile(path);
  if (r.state == FileRead::kMissing) {
    report.lines.push_back("config: missing (a first start writes one with the defaults)");
  } else if (r.state == FileRead::kUnreadable) {
    report.lines.push_back("config: cannot be read (" + r.error + "); a start would use the defaults");
    report.problems++;
  }
  ConfigHooks hooks;
  hooks.read_only = true;
  std::vector<std::string> warnings;
  // Warnings are buffered because the "read" line, which needs the version from the finished load,
  // has to stand before them in the report.
  hooks.warn = [&](const ConfigWarning& w) { warnings.push_back(w.Text()); };
  LoadConfig(settings, dir, hooks);
  if (r.state == FileRead::kRead) report.lines.push_back("config: read (version " + settings.version + ")");
  for (std::string& w : warnings) {
    report.lines.push_back(std::move(w));
    report.problems++;
  }

  std::string ports;
  // Entries of zero or less are left out: 8888, 0 and 7777 give "8888 7777".
  for (int32_t p : settings.ports)
    if (p > 0) ports += (ports.empty() ? "" : " ") + std::to_string(p);
  const std::string address(TrimView(settings.sockets_interface));
  // Exactly one of the three outcomes is reported, and the address is tested first because a bad
  // one makes the port list irrelevant. An empty address is shown as 0.0.0.0.
  if (!address.empty() && !sock::IsNumericAddress(address)) {
    report.lines.push_back("config: [Server] SocketsInterface=\"" + address +
                           "\" is not an IPv4 address; no client port can open");
    report.problems++;
  } else if (ports.empty()) {
    report.lines.push_back("config: [Server] Ports names no port number in 1..65535; no client port can open");
    report.problems++;
  } else {
    report.lines.push_back("client ports: " + ports + " on " + (address.empty() ? std::string("0.0.0.0") : address));
  }
}

}  // namespace

FolderReport CheckProgramDirectory(const std::string& folder) {
  FolderReport report;
  std::string dir = folder.empty() ? std::string("./") : folder;
  // File names are appended directly to `dir`, so it must end in a slash: "data" becomes "data/",
  // and then "data/users".
  if (dir.back() != '/') dir += '/';
  report.lines.push_back("program directory: " + folder);
  struct stat st {};
  // Adds a line but no problem, and the checks still go on.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    report.lines.push_back("program directory: missing (a first start creates it with default files)");
  }

  Settings settings;
  CheckTextFile(dir, std::string(kDefaultLanguage) + ".lng", "written from the built-in copy at start", report);
  CheckTextFile(dir, std::string(kMessageFileName), "written from the built-in copy at start", report);
  CheckConfig(dir, settings, report);
  // Needs the language CheckConfig has just loaded. The default language was checked above and
  // would otherwise be listed twice.
  if (!settings.language.empty() && settings.language != kDefaultLanguage)
    CheckTextFile(dir, settings.language + ".lng", "the English texts are used", report);
  for (const DataFile& file : kDataFiles) CheckDataFile(dir, file, report);

  std::error_code ec;
  // Stepped with the error code: a range-for's step throws when the folder cannot be read.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    // A separate error code, so that a failed type test on one entry does not end the loop through
    // `ec`.
    std::error_code fe;
    if (IsTemporaryName(name) && entry.is_regular_file(fe)) {
      report.lines.push_back(name + ": left by a save that was cut short; a start removes it");
      continue;
    }
    // rfind with position 0 matches only at the start of the name, which makes it a prefix test.
    // Channel messages that can be read add no line.
    if (name.rfind("chmotd.", 0) != 0 || IsTemporaryName(name)) continue;
    FileRead r = ReadFile(entry.path().string());
    if (r.state != FileRead::kUnreadable) continue;
    report.lines.push_back(name + ": cannot be read (" + r.error + "); its channel would have no message of the day");
    report.problems++;
  }
  return report;
}

}  // namespace velkor
