// The item model behind every list page: rows of ready texts with the numbers they sort by,
// kept in the order of the page's column rules and refilled in batches, so that a list of
// ten thousand users never holds the window up; and the filter proxy in front of it.
//
// The model sorts itself rather than leaving it to the proxy: a refill is sorted once,
// then every batch goes in at the end in one piece. A sorting proxy would have to place
// each new row on its own, and tell the view of each one.
//
// Window thread only.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

namespace velkor::gui {

// One row of a list page.
struct ListItem {
  std::vector<QString> cells;
  // Per column, what a numeric column sorts by (levels, speeds, addresses octet by octet,
  // durations, dates as seconds); unused for the text columns.
  std::vector<qint64> keys;
  int level = -1;      // the row image's level; -1 for none
  uint32_t flags = 0;  // what the page's filters look at
  QString filter_text;  // the lower-cased text the page's wildcard filter matches
};

// "*" matches any run of characters, "?" one character; everything else itself.
bool WildcardMatch(QStringView pattern, QStringView text);

// The sort number of an address kept with its first octet in the lowest byte.
inline qint64 AddressKey(uint32_t ip) {
  return static_cast<qint64>(((ip & 0xFF) << 24) | ((ip & 0xFF00) << 8) | ((ip >> 8) & 0xFF00) | (ip >> 24));
}

class ListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Rows added per turn of the event loop while a refill runs.
  static constexpr int kBatchRows = 500;

  explicit ListModel(QObject* parent = nullptr);

  // The column titles and which columns compare as numbers.
  void SetColumns(const QStringList& titles, std::vector<bool> numeric);
  void SetTitles(const QStringList& titles);
  bool numeric(int column) const;

  // Replaces every row: the list empties at once and fills over the next turns of the event
  // loop. A refill that comes while one is running replaces what that one had left.
  void Fill(std::vector<ListItem> items);
  // Adds what a running refill has left, now.
  void FinishFill();
  // Orders the rows by a column (the view's header asks through the proxy); a refill keeps
  // the order. Numeric columns compare their numbers, the others their texts case-sensitively.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  bool Less(const ListItem& a, const ListItem& b, int column) const;
  bool filling() const { return next_ < pending_.size(); }

  const ListItem& item(int row) const { return rows_[static_cast<size_t>(row)]; }
  // The row image of a level.
  std::function<QIcon(int level)> level_icon;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 Q_SIGNALS:
  // A refill has put its last row in.
  void Filled();

 private:
  void AddBatch(size_t count);

  QStringList titles_;
  std::vector<bool> numeric_;
  std::vector<ListItem> rows_;
  std::vector<ListItem> pending_;
  size_t next_ = 0;
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  QTimer batch_timer_;
};

// Shows the rows the page's filter accepts, in the model's order; the view's sort requests
// go to the model.
class ListProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit ListProxy(ListModel* model, QObject* parent = nullptr);
  std::function<bool(const ListItem&)> accept;
  // The filter's inputs have changed.
  void Refilter() { invalidateFilter(); }
  ListModel* model() const { return model_; }
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override { model_->sort(column, order); }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  ListModel* model_;
};

}  // namespace velkor::gui
