// What every list page of the main window has: the purple label and the refresh button of
// its tool bar, a report list (a sorted, filtered item model; several rows may be selected)
// and its popup menu, and the ways its actions reach the server.
//
// A page never waits for the worker: an action posts one command per selected row (and the
// refresh that shows its effect) and returns. Window thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "gui/list_model.h"

class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;
class QVBoxLayout;

namespace velkor::gui {

// What a page needs of the window around it.
struct PageLinks {
  // Posts a window request or a protocol code (run as the console user's command).
  std::function<void(int32_t kind, const std::string& text)> post;
  // Posts the page's own refresh and greys its button until the worker has refilled it.
  std::function<void()> refresh;
  // Posts another page's refresh the same way.
  std::function<void(WindowRequest request)> refresh_other;
  // Opens the chat window for a nickname.
  std::function<void(const QString& nick)> open_chat;
  // Puts a text on the clipboard (replaced in tests).
  std::function<void(const QString& text)> copy;
  QString program_dir;
};

// What the shared list page shows.
enum class ListContent { kFriends, kIgnored, kBlocks };

// The ban durations of the duration boxes, in seconds (0: for ever); the default is 2678400.
inline constexpr uint32_t kBanDurations[] = {60,     300,    600,     1800,    3600,    10800,   43200,    86400,
                                             259200, 604800, 1209600, 2678400, 5184000, 7776000, 31536000, 0};
inline constexpr int kDefaultBanDuration = 11;

class ListPage : public QWidget {
  Q_OBJECT
 public:
  explicit ListPage(PageLinks links, QWidget* parent = nullptr);

  virtual void ApplyTexts(const WindowTexts& texts) = 0;

  QLabel* label() const { return label_; }
  QPushButton* refresh_button() const { return refresh_; }
  QTreeView* view() const { return view_; }
  ListModel* model() const { return model_; }
  ListProxy* proxy() const { return proxy_; }
  QMenu* popup() const { return popup_; }
  // The rows shown, in the order shown: a column's texts.
  QStringList ShownColumn(int column) const;
  // Selects the shown rows whose first column is one of `names` (nothing else).
  void SelectByName(const QStringList& names);
  // Widens the shown columns whose titles do not fit (the last one stretches anyway).
  void FitTitles();
  // At least `width`, and wide enough for the column's title.
  void SetFittingWidth(int column, int width);
  // The width of every column but the last (which takes the rest); 0 for a hidden one.
  std::vector<int32_t> ColumnWidths() const;
  // Sets the widths that are above 0 (a hidden column keeps its width for when it shows).
  void SetColumnWidths(const std::vector<int32_t>& widths);

 protected:
  // The page's own tool bar rows, above the list (the first holds the label and the refresh
  // button).
  QHBoxLayout* bar() const { return bar_; }
  QHBoxLayout* AddBar();
  void SetColumns(const QStringList& titles, std::vector<bool> numeric);
  // The selected rows (of the model), in the order shown.
  std::vector<const ListItem*> Selected() const;
  QStringList SelectedColumn(int column) const;
  void Post(int32_t code, const std::string& text);
  void Post(WindowRequest request, const std::string& text = {});
  void Refresh();
  void RefreshOther(WindowRequest request);
  void Copy(int column);
  // A button and a popup item that run `run`; their captions come with ApplyTexts.
  QPushButton* AddButton(const QString& name, const std::function<void()>& run);
  QAction* AddItem(QMenu* menu, const QString& name, const std::function<void()>& run);
  // The refresh, select all and select none items.
  QAction* AddRefreshItem();
  void AddSelectionItems(QAction*& all, QAction*& none);
  // A ban duration box with its entries (captions from ApplyBanTimes).
  QComboBox* MakeBanTimeBox(const QString& name);
  static void ApplyBanTimes(QComboBox* box, const ListTexts& t);
  static uint32_t BanSeconds(const QComboBox* box);
  static QString Text(const WindowTexts& t, const char* section, const char* key);
  static void SetHint(QLineEdit* edit, const QString& hint);

  PageLinks links_;

 private:
  QLabel* label_;
  QPushButton* refresh_;
  QHBoxLayout* bar_;
  QVBoxLayout* bars_;
  QTreeView* view_;
  ListModel* model_;
  ListProxy* proxy_;
  QMenu* popup_;
};

// Lines of "nick reason" style payloads: the reason of a page's reason field, or its default.
QString ReasonOr(const QLineEdit* edit, const QString& fallback);
std::string ToStd(const QString& text);
QString ToQ(const std::string& text);

}  // namespace velkor::gui
