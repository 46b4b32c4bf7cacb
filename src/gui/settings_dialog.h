// TVelkorSettings: the settings dialog. A tree of pages on the left, the header band and the
// shown page on the right, the change / restore / close buttons below. It is shown, never
// run modally, and only hides when closed.
//
// The dialog holds no settings of its own. Showing a page posts WindowRequest::kShowSettings
// and the page is filled when the worker's snapshot comes back (LoadSnapshot); until then
// its change and restore buttons are greyed. Applying a page posts one SettingsChange with the
// values the operator changed (and those the page had to bring into a field's range), then
// loads the page again, so it shows what is in effect. A value shown unchanged is never
// written back, so a page applied as it was loaded leaves the settings and `config` as they
// were, even where a field shows a value less exactly than it is held (1 byte as 0 KiB).
//
// Window thread only.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "gui/settings_pages.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace velkor::gui {

class HeaderBand;
class TVelkorEdit;

// What the dialog needs of the window around it.
struct SettingsLinks {
  // Posts a window request or a protocol code for the worker.
  std::function<void(int32_t kind, const std::string& text)> post;
  std::function<bool()> server_running;
  std::function<bool()> tray_active;
  std::function<void(bool on)> set_tray;  // switches the tray icon (and the ShowTray setting)
  std::function<bool()> main_visible;
  std::function<void()> show_main;
  std::function<void(const QString& target)> open_external;
  QString program_path;   // the program the autostart entry starts
  QString program_dir;    // the program directory in use
  QString autostart_dir;  // empty: the session's own (autostart.h)
};

class TVelkorSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TVelkorSettings(SettingsLinks links, QWidget* parent = nullptr);
  ~TVelkorSettings() override;

  // ---- from the window ----
  void ApplyTexts(const WindowTexts& texts);
  // The worker's snapshot; one that answers an older request is dropped.
  void LoadSnapshot(const SettingsSnapshot& snapshot);

  // ---- the form's handlers ----
  void FormShow();
  // Shows the page of a tree item (nothing for none, or an item without a page).
  void treeChange(QTreeWidgetItem* node);
  void btn_changeClick();
  void btn_restoreClick();
  void btn_closeClick();
  // The colour button with this number (1 to 24) opens the colour dialog for its field.
  void btn_color_chClick(int number);

  // ---- state, for the window and its tests ----
  const settings::Page& page() const;
  int page_index() const;
  // Shows the page of that name as selecting its tree item does.
  void ShowPageNamed(const QString& name);
  QWidget* control(const QString& name) const;
  template <typename T>
  T* control_as(const QString& name) const {
    return qobject_cast<T*>(control(name));
  }
  // The colour a colour field shows.
  QColor colour_of(const QString& name) const;
  bool loading() const { return loading_; }
  QTreeWidget* tree() const { return tree_; }
  HeaderBand* header() const { return header_; }
  QPushButton* change_button() const { return btn_change_; }
  QPushButton* restore_button() const { return btn_restore_; }
  QPushButton* close_button() const { return btn_close_; }
  QLabel* note_label() const { return lbl_note_; }
  QLabel* change_label() const { return lbl_change_; }
  // The password dialog last opened (null once closed).
  TVelkorEdit* password_dialog() const { return password_dialog_; }

  // Replaceable in tests: the refusal of a console name, and the colour dialog (an invalid
  // colour is a cancel).
  std::function<void(const QString& text)> show_refusal;
  std::function<QColor(QColor initial)> choose_colour;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // One control of a page with what it was loaded from.
  struct Control {
    const settings::Field* field = nullptr;
    QWidget* row = nullptr;     // hidden and shown as a whole
    QWidget* editor = nullptr;  // the control named by the field
    bool loaded = false;        // loaded at least once from a snapshot
    std::string held;           // the setting's value when the page was loaded
    std::string initial;        // what the control would store right after loading
    bool forced = false;        // the field had to bring the held value into its range
    uint32_t colour = 0;        // colour fields
  };
  struct PageControls {
    QWidget* widget = nullptr;
    std::vector<Control> controls;
  };

  void BuildPage(const settings::Page& page, PageControls& out);
  QWidget* BuildRow(const settings::Field& f, Control& c);
  void ShowPage(int index);
  void SetTopText(const QString& text);
  void SetChange(bool changePage);
  void ApplyFormTexts();
  void RequestLoad();
  void LoadPage();
  void LoadControl(Control& c);
  void UpdateVisibility();
  std::string Stored(const Control& c) const;
  bool Changed(const Control& c, const std::string& now) const;
  std::vector<std::string> AnnouncementSlots(const Control& c) const;
  void RunAction(const settings::Field& f);
  void OpenPassword(bool dagsta);
  void ColourTree();
  void SetColour(Control& c, uint32_t colour);
  std::optional<std::string> Held(const settings::Field& f) const;
  const std::string* Memory(const std::string& section, const std::string& key) const;
  QString T(const std::string& key) const;
  void Post(WindowRequest request, const std::string& text = {});
  bool Running() const;

  SettingsLinks links_;
  WindowTexts texts_;
  SettingsSnapshot snapshot_;
  std::map<std::string, std::string> memory_, file_;  // by lower-cased "section\nkey"
  std::vector<PageControls> pages_;
  int current_ = 0;
  uint32_t serial_ = 0;
  bool loading_ = false;
  bool have_snapshot_ = false;

  QTreeWidget* tree_ = nullptr;
  HeaderBand* header_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLabel* lbl_note_ = nullptr;
  QLabel* lbl_change_ = nullptr;
  QPushButton* btn_change_ = nullptr;
  QPushButton* btn_restore_ = nullptr;
  QPushButton* btn_close_ = nullptr;
  QPointer<TVelkorEdit> password_dialog_;
};

}  // namespace velkor::gui
