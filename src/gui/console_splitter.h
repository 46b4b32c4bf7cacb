// The splitter between the main window's pages and the console pane. The pane keeps its
// height as a per-mille share of the space the two have: at least 90 pixels stay for the
// pages (with 90 pixels or less the pane is hidden), and dragging keeps at least 50.
#pragma once

#include <QSplitter>

namespace velkor::gui {

// The console pane's height for `total` pixels and a share in per mille.
int ConsoleHeightFor(int total, int perMille);
// The share of a pane height after a drag, the pages keeping at least 50 pixels.
int ShareAfterDrag(int total, int consoleHeight);

class ConsoleSplitter : public QSplitter {
  Q_OBJECT
 public:
  explicit ConsoleSplitter(QWidget* parent = nullptr);
  // The pages widget first, then the console pane.
  void SetPanes(QWidget* pages, QWidget* console);
  // The pane's height as stored in the configuration ("Splitter"), used when it is below the
  // space available.
  void SetConsoleHeight(int pixels);
  int ConsoleHeight() const;
  int share() const { return share_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Layout();
  int Total() const;

  int share_ = 250;
  int pending_height_ = -1;  // a stored height waiting for the first real size
  bool laying_out_ = false;
};

}  // namespace velkor::gui
