/*
 * Holds the rows of a list page, sorts them and releases them to the view in batches. Fill sorts
 * the new items into a waiting vector and moves the first batch into the rows; a zero-interval
 * timer then moves one batch per turn of the event loop until Filled is emitted. Sorting and
 * refilling share the remembered column and order, so a batch can simply be appended. The proxy
 * keeps no order of its own: it filters through a callback and hands sort requests to the model.
 */
#include "gui/list_model.h"

#include <algorithm>
#include <utility>

namespace velkor::gui {

bool WildcardMatch(QStringView pattern, QStringView text) {
  // Greedy with one back-up point: the last "*" seen retries one character further on.
  qsizetype p = 0, t = 0, star = -1, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || (pattern[p] != u'*' && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = t;
    } else if (star >= 0) {
      // For "a*c" against "abcbc" the first "c" matches at index 2, but text is left over, so the
      // star takes one character more and the match is tried again from index 3; it succeeds with
      // the "c" at index 4.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// ---------------------------------------------------------------- model

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {
  // The timer fires once per start, so AddBatch has to start it again for as long as rows are
  // waiting.
  batch_timer_.setSingleShot(true);
  batch_timer_.setInterval(0);
  connect(&batch_timer_, &QTimer::timeout, this, [this] { AddBatch(kBatchRows); });
}

void ListModel::SetColumns(const QStringList& titles, std::vector<bool> numeric) {
  beginResetModel();
  titles_ = titles;
  numeric_ = std::move(numeric);
  endResetModel();
}

void ListModel::SetTitles(const QStringList& titles) {
  titles_ = titles;
  if (!titles_.isEmpty()) Q_EMIT headerDataChanged(Qt::Horizontal, 0, static_cast<int>(titles_.size()) - 1);
}

bool ListModel::numeric(int column) const {
  return column >= 0 && static_cast<size_t>(column) < numeric_.size() && numeric_[static_cast<size_t>(column)];
}

bool ListModel::Less(const ListItem& a, const ListItem& b, int column) const {
  const size_t col = static_cast<size_t>(column);
  // A row too short for the column counts as 0 here and as an empty text below, so uneven rows
  // still compare.
  if (numeric(column)) {
    qint64 ka = col < a.keys.size() ? a.keys[col] : 0;
    qint64 kb = col < b.keys.size() ? b.keys[col] : 0;
    return ka < kb;
  }
  static const QString kNone;
  const QString& ta = col < a.cells.size() ? a.cells[col] : kNone;
  const QString& tb = col < b.cells.size() ? b.cells[col] : kNone;
  return QString::compare(ta, tb, Qt::CaseSensitive) < 0;
}

void ListModel::sort(int column, Qt::SortOrder order) {
  // The request is kept even when the column does not exist yet; Fill applies it once the columns
  // are set.
  sort_column_ = column;
  sort_order_ = order;
  if (column < 0 || column >= columnCount()) return;
  // A sort in the middle of a refill takes the rest in first: the batches append.
  if (filling()) FinishFill();
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> order_of(rows_.size());
  for (size_t i = 0; i < order_of.size(); ++i) order_of[i] = static_cast<int>(i);
  std::stable_sort(order_of.begin(), order_of.end(), [&](int a, int b) {
    const ListItem& x = rows_[static_cast<size_t>(a)];
    const ListItem& y = rows_[static_cast<size_t>(b)];
    // Descending swaps the arguments instead of negating the result: equal rows must compare false
    // both ways, and they then keep their earlier order.
    return order == Qt::AscendingOrder ? Less(x, y, column) : Less(y, x, column);
  });
  std::vector<ListItem> sorted;
  sorted.reserve(rows_.size());
  std::vector<int> new_row(rows_.size());
  for (size_t i = 0; i < order_of.size(); ++i) {
    // order_of maps new to old and new_row maps old to new: with order_of {2, 0, 1}, old row 2
    // becomes row 0, so new_row is {1, 2, 0}.
    new_row[static_cast<size_t>(order_of[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<size_t>(order_of[i])]));
  }
  rows_ = std::move(sorted);
  // The selection and the current row follow their rows.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before)
    after.append(index.isValid() && index.row() < static_cast<int>(new_row.size())
                     ? createIndex(new_row[static_cast<size_t>(index.row())], index.column())
                     : QModelIndex());
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ListModel::Fill(std::vector<ListItem> items) {
  beginResetModel();
  rows_.clear();
  endResetModel();
  if (sort_column_ >= 0 && sort_column_ < columnCount()) {
    const int column = sort_column_;
    const bool ascending = sort_order_ == Qt::AscendingOrder;
    std::stable_sort(items.begin(), items.end(), [&](const ListItem& x, const ListItem& y) {
      return ascending ? Less(x, y, column) : Less(y, x, column);
    });
  }
  pending_ = std::move(items);
  next_ = 0;
  rows_.reserve(pending_.size());
  // The first batch at once, so that a short list is complete when the refill returns.
  AddBatch(kBatchRows);
}

void ListModel::FinishFill() {
  batch_timer_.stop();
  AddBatch(pending_.size() - next_);
}

void ListModel::AddBatch(size_t count) {
  // With 1200 items Fill adds 500 at once, and two timer turns add 500 and 200. An empty refill
  // inserts nothing but still reaches Filled.
  size_t end = std::min(pending_.size(), next_ + count);
  if (end > next_) {
    int first = static_cast<int>(rows_.size());
    // The range is inclusive: 500 rows present and 200 to come give 500 to 699.
    beginInsertRows({}, first, first + static_cast<int>(end - next_) - 1);
    for (; next_ < end; ++next_) rows_.push_back(std::move(pending_[next_]));
    endInsertRows();
  }
  if (filling()) {
    batch_timer_.start();
    return;
  }
  pending_.clear();
  next_ = 0;
  Q_EMIT Filled();
}

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ListItem& it = rows_[static_cast<size_t>(index.row())];
  const size_t col = static_cast<size_t>(index.column());
  if (role == Qt::DisplayRole) return col < it.cells.size() ? it.cells[col] : QString();
  if (role == Qt::DecorationRole && col == 0 && it.level >= 0 && level_icon) return level_icon(it.level);
  return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size()) return {};
  return titles_[section];
}

// ---------------------------------------------------------------- proxy

ListProxy::ListProxy(ListModel* model, QObject* parent) : QSortFilterProxyModel(parent), model_(model) {
  setSourceModel(model);
}

bool ListProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  return !accept || accept(model_->item(sourceRow));
}

}  // namespace velkor::gui
