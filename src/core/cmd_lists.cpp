/*
 * Keeps records in insertion order and finds them by a scan from the front, so among duplicates
 * the first one wins. An index returned by an Add holds only until an earlier element is deleted,
 * since the later ones then shift down. Saving a TNapCmd2List writes `first` and the text, and
 * loading rebuilds `second` by hashing the text. TNapCmdExList takes its records from the pool in
 * AddCmd and gives them back in Delete, DeleteFirst and Clear, while whole lists go round through
 * TakeList and ReturnList.
 */
#include "core/cmd_lists.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/text.h"
#include "core/text_file.h"

namespace velkor {

// ---- TNapCmdList ----

int TNapCmdList::Add(TNapCmd record) {
  items_.push_back(std::move(record));
  return Count() - 1;
}

int TNapCmdList::AddCmd(int32_t id, std::string text) { return Add(TNapCmd{id, std::move(text)}); }

void TNapCmdList::Delete(int index) {
  if (Valid(index)) items_.erase(items_.begin() + index);
}

TNapCmd TNapCmdList::Get(int index) const { return Valid(index) ? At(index) : TNapCmd{}; }

int32_t TNapCmdList::IdAt(int index) const { return Valid(index) ? At(index).id : -1; }

std::string TNapCmdList::TextAt(int index) const { return Valid(index) ? At(index).cmd : std::string(); }

int TNapCmdList::FindId(int32_t id) const {
  for (int i = 0; i < Count(); ++i) {
    if (At(i).id == id) return i;
  }
  return -1;
}

int TNapCmdList::Find(int32_t id, std::string_view text) const {
  for (int i = 0; i < Count(); ++i) {
    if (At(i).id == id && At(i).cmd == text) return i;
  }
  return -1;
}

int TNapCmdList::FindText(std::string_view text, bool ignoreCase) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& t = At(i).cmd;
    // The length test comes first because it is cheap and spares most texts the comparison.
    if (t.size() != text.size()) continue;
    if (ignoreCase ? SameText(t, text) : t == text) return i;
  }
  return -1;
}

int64_t TNapCmdList::TotalLength() const {
  int64_t total = 0;
  for (const TNapCmd& c : items_) total += static_cast<int64_t>(c.cmd.size());
  return total;
}

// ---- TNapCmd2List ----

int TNapCmd2List::Add(int32_t first, int32_t second, std::string text) {
  items_.push_back(TNapCmd2{first, second, std::move(text)});
  return Count() - 1;
}

void TNapCmd2List::Delete(int index) {
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

TNapCmd2 TNapCmd2List::Get(int index) const {
  return index >= 0 && index < Count() ? At(index) : TNapCmd2{};
}

void TNapCmd2List::SortByFirst() {
  const size_t n = items_.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      // Equal values never swap with each other, yet a swap past them can turn their order round:
      // (2,a) (2,b) (1,c) becomes (1,c) (2,b) (2,a). A stable sort would give a different file.
      if (items_[i].first > items_[j].first) std::swap(items_[i], items_[j]);
    }
  }
}

bool TNapCmd2List::SaveToFile(const std::string& path, const std::function<void()>& yield, mode_t mode) const {
  return WriteFileAtomic(path, FileText(yield), mode);
}

std::string TNapCmd2List::FileText(const std::function<void()>& yield) const {
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    // Runs at indexes 50, 250, 450 and so on, so a list of 50 or fewer never yields. The callback
    // must not remove elements, because `i` was checked against the size before it ran.
    if (yield && i % 200 == 50) yield();
    const TNapCmd2& e = items_[i];
    out += std::to_string(e.first);
    out += ' ';
    // Only the text from here on is cleaned, which leaves the line ends already written alone. A
    // break kept inside a text would make the loader read its remainder as a line of its own.
    const size_t start = out.size();
    out += e.text;
    for (size_t k = start; k < out.size(); ++k) {
      if (out[k] == '\n' || out[k] == '\r') out[k] = ' ';
    }
    out += '\n';
  }
  return out;
}

bool TNapCmd2List::LoadFromFile(const std::string& path, DataFileLoad* load) {
  const DataFileLoad result = LoadDataFile(path, [this](const std::vector<std::string>& lines) { return LoadLines(lines); });
  if (load) *load = result;
  return result.status == DataFileLoad::Status::kLoaded;
}

LineTally TNapCmd2List::LoadFromText(std::string_view text) { return LoadLines(SplitTextLines(text)); }

LineTally TNapCmd2List::LoadLines(const std::vector<std::string>& lines) {
  Clear();
  LineTally tally;
  for (const std::string& raw : lines) {
    const std::string_view line = TrimView(raw);
    if (line.empty() || line.front() == '#') continue;
    // Blank lines and '#' lines are not counted. The two counts tell a file without data from one
    // whose data lines gave no record.
    ++tally.data_lines;
    const std::string first = FirstArg(line);
    if (first.empty() || !IsDigits(first)) continue;
    ++tally.entries;
    // The digits are already checked, so the fallback serves numbers too large to parse. Both it
    // and the clamp below end at the same limit: 3000000000 is stored as 2147483647.
    const int64_t value = ParseIntDef(first, std::numeric_limits<int32_t>::max());
    const auto count = static_cast<int32_t>(value > std::numeric_limits<int32_t>::max()
                                                ? std::numeric_limits<int32_t>::max()
                                                : value);
    std::string text = SkipArgs(line, 1);
    // The hash must be taken before the text is moved into the new element.
    const uint16_t hash = TextHash(text, true);
    Add(count, hash, std::move(text));
  }
  return tally;
}

// ---- TNapDoubleCmdList ----

int TNapDoubleCmdList::Add(TNapDoubleCmd record) {
  items_.push_back(std::move(record));
  return Count() - 1;
}

int TNapDoubleCmdList::AddCmd(int32_t kind, int32_t id, std::string text1, std::string text2) {
  return Add(TNapDoubleCmd{kind, id, std::move(text1), std::move(text2)});
}

void TNapDoubleCmdList::Delete(int index) {
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

TNapDoubleCmd TNapDoubleCmdList::Get(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : TNapDoubleCmd{};
}

bool TNapDoubleCmdList::TakeFirst(TNapDoubleCmd& out) {
  if (items_.empty()) return false;
  // Moving the strings out avoids a copy; pop_front then removes the emptied record.
  out = std::move(items_.front());
  items_.pop_front();
  return true;
}

// ---- TNapCmdExPool ----

TNapCmdExPool::TNapCmdExPool() = default;
// Defined here, where TNapCmdExList is a complete type, as destroying the unique_ptrs requires.
TNapCmdExPool::~TNapCmdExPool() = default;

std::unique_ptr<TNapCmdExList> TNapCmdExPool::TakeList() {
  if (lists_.empty()) return std::make_unique<TNapCmdExList>(this);
  std::unique_ptr<TNapCmdExList> list = std::move(lists_.back());
  lists_.pop_back();
  return list;
}

void TNapCmdExPool::ReturnList(std::unique_ptr<TNapCmdExList> list) {
  if (!list) return;
  // Clearing comes before the size check and the rebinding: the records go back to the pool the
  // list was bound to, even when the list itself is then freed. Neither the destructor nor the
  // assignment would return them.
  list->Clear();
  if (lists_.size() >= kMaxSpareLists) return;
  *list = TNapCmdExList(this);  // a returned list is bound to this pool from now on
  lists_.push_back(std::move(list));
}

TNapCmdEx TNapCmdExPool::TakeRecord() {
  if (records_.empty()) return TNapCmdEx{};
  TNapCmdEx r = std::move(records_.back());
  records_.pop_back();
  return r;
}

void TNapCmdExPool::ReturnRecord(TNapCmdEx&& record) {
  // Above the limit the record is not moved from; it stays with the caller, whose erase or clear
  // frees it.
  if (records_.size() < kMaxSpareRecords) records_.push_back(std::move(record));
}

// ---- TNapCmdExList ----

int TNapCmdExList::Add(const TNapCmdEx& record) { return AddCmd(record.id, record.key, record.data); }

int TNapCmdExList::AddCmd(int32_t id, std::string_view key, std::string_view data) {
  // A recycled record still holds its old values, so every field has to be overwritten below.
  // `key` and `data` are copied before push_back can move the storage, so they may point into this
  // list's own records.
  TNapCmdEx r = pool_ ? pool_->TakeRecord() : TNapCmdEx{};
  r.id = id;
  r.key.assign(key);  // assign keeps a recycled string's storage
  r.data.assign(data);
  items_.push_back(std::move(r));
  return Count() - 1;
}

void TNapCmdExList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // The record is handed over before the erase, which would otherwise free its strings.
  if (pool_) pool_->ReturnRecord(std::move(items_[static_cast<size_t>(index)]));
  items_.erase(items_.begin() + index);
}

void TNapCmdExList::DeleteFirst(int n) {
  // Keeps the count inside the list: with three elements, 5 becomes 3 and -1 becomes 0.
  n = std::min(std::max(n, 0), Count());
  if (pool_) {
    for (int i = 0; i < n; ++i) pool_->ReturnRecord(std::move(items_[static_cast<size_t>(i)]));
  }
  items_.erase(items_.begin(), items_.begin() + n);
}

void TNapCmdExList::Clear() {
  if (pool_) {
    for (TNapCmdEx& r : items_) pool_->ReturnRecord(std::move(r));
  }
  items_.clear();
}

TNapCmdEx TNapCmdExList::Get(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : TNapCmdEx{};
}

int TNapCmdExList::FindKey(std::string_view key) const {
  for (int i = 0; i < Count(); ++i) {
    if (At(i).key == key) return i;
  }
  return -1;
}

}  // namespace velkor
