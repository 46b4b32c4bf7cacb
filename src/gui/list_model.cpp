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

void ListModel::Fill(std::vector<ListItem> items) {
  beginResetModel();
  rows_.clear();
  endResetModel();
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
  size_t end = std::min(pending_.size(), next_ + count);
  if (end > next_) {
    int first = static_cast<int>(rows_.size());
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

bool ListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const ListItem& a = model_->item(left.row());
  const ListItem& b = model_->item(right.row());
  const size_t col = static_cast<size_t>(left.column());
  if (model_->numeric(left.column())) {
    qint64 ka = col < a.keys.size() ? a.keys[col] : 0;
    qint64 kb = col < b.keys.size() ? b.keys[col] : 0;
    return ka < kb;
  }
  static const QString kNone;
  const QString& ta = col < a.cells.size() ? a.cells[col] : kNone;
  const QString& tb = col < b.cells.size() ? b.cells[col] : kNone;
  return QString::compare(ta, tb, Qt::CaseSensitive) < 0;
}

bool ListProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  return !accept || accept(model_->item(sourceRow));
}

}  // namespace velkor::gui
