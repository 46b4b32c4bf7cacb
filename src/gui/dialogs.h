// The main window's small forms: the close question, the about box, the first-run setup
// and the language chooser. The close question and the setup run modally (never from a
// worker's step); the language chooser opened from the menu and the about box are shown.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "core/frontend.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace velkor::gui {

// "Shut down, or minimise to the tray?" with "do not show this message again".
class TVelkorQueryOption : public QDialog {
  Q_OBJECT
 public:
  enum class Answer { kNone, kShutDown, kMinimise };
  explicit TVelkorQueryOption(QWidget* parent = nullptr);
  Answer answer() const { return answer_; }
  bool remember() const;
  QPushButton* shutdown_button() const { return shutdown_; }
  QPushButton* minimise_button() const { return minimise_; }

 private:
  Answer answer_ = Answer::kNone;
  QPushButton* shutdown_;
  QPushButton* minimise_;
  QCheckBox* remember_;
};

// The about box: a picture; clicking its link opens the documentation, anywhere else closes.
class TVelkorAbout : public QDialog {
  Q_OBJECT
 public:
  TVelkorAbout(std::function<void()> openDocumentation, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect LinkArea() const;
  std::function<void()> open_documentation_;
};

// The first-run setup: welcome, the ports, host name and administrator name, and two pages
// of explanations. OK (or 完了) accepts only a valid administrator name.
class TVelkorSetup : public QDialog {
  Q_OBJECT
 public:
  TVelkorSetup(const FirstRunSetup& form, QWidget* parent = nullptr);
  // The fields as entered.
  FirstRunSetup Result() const;
  int page() const;
  QLineEdit* admin_edit() const { return admin_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* next_button() const { return next_; }
  // Shows the refusal of an invalid name (a message box; replaced in tests).
  std::function<void(const QString&)> show_refusal;

 private:
  void ShowPage(int page);
  void TryAccept();

  FirstRunSetup form_;
  QStackedWidget* pages_;
  QLineEdit* ports_;
  QLineEdit* host_;
  QLineEdit* admin_;
  QPushButton* back_;
  QPushButton* next_;
  QPushButton* cancel_;
  QPushButton* ok_;
  QPushButton* finish_;
};

// The one-line input dialog: a prompt, a field (masked for a password) and OK / Cancel. OK
// hands the text over; the caller posts it.
class TVelkorEdit : public QDialog {
  Q_OBJECT
 public:
  TVelkorEdit(const QString& prompt, bool password, const QString& ok, const QString& cancel, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QPushButton* ok_button() const { return ok_; }

 Q_SIGNALS:
  void TextEntered(const QString& text);

 private:
  QLineEdit* edit_;
  QPushButton* ok_;
};

// The language chooser: one row per language file; OK or a double click chooses.
class TVelkorLanguage : public QDialog {
  Q_OBJECT
 public:
  TVelkorLanguage(const std::vector<LanguageChoice>& choices, const std::string& current, bool cancellable,
                  QWidget* parent = nullptr);
  // The chosen name: the selected row's, else the current one.
  std::string chosen() const;
  QTreeWidget* list() const { return list_; }

 Q_SIGNALS:
  void LanguageChosen(const QString& name);

 private:
  void Choose();

  std::vector<LanguageChoice> choices_;
  std::string current_;
  QTreeWidget* list_;
};

}  // namespace velkor::gui
