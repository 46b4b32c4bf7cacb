/*
 * Shares the height between the pages and the console pane by a per-mille share. Drags and stored
 * heights change the share, and Layout turns it back into pixels on each resize or show, so the
 * pane keeps its proportion.
 */
#include "gui/console_splitter.h"

#include <QResizeEvent>
#include <algorithm>

namespace velkor::gui {

namespace {
constexpr int kPagesMinimum = 90;
constexpr int kPagesMinimumDragged = 50;
}  // namespace

// With 400 pixels and 250 per mille the pane gets 100; with 100 pixels the computed 25 is cut to
// 10, leaving 90 for the pages.
int ConsoleHeightFor(int total, int perMille) {
  if (total <= kPagesMinimum) return 0;
  int height = static_cast<int>(static_cast<long long>(total) * perMille / 1000);
  return std::clamp(height, 0, total - kPagesMinimum);
}

// Of 400 pixels, a drag to 380 is cut to 350 and kept as 875 per mille.
int ShareAfterDrag(int total, int consoleHeight) {
  if (total <= 0) return 0;
  int height = std::clamp(consoleHeight, 0, std::max(0, total - kPagesMinimumDragged));
  return static_cast<int>(static_cast<long long>(height) * 1000 / total);
}

ConsoleSplitter::ConsoleSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  setChildrenCollapsible(false);
  connect(this, &QSplitter::splitterMoved, this, [this] {
    // A move reported while Layout sets the sizes is no drag and must not change the share.
    if (laying_out_ || count() < 2) return;
    share_ = ShareAfterDrag(Total(), sizes().value(1));
    Layout();
  });
}

void ConsoleSplitter::SetPanes(QWidget* pages, QWidget* console) {
  addWidget(pages);
  addWidget(console);
  setStretchFactor(0, 1);
  setStretchFactor(1, 0);
  pages->setMinimumHeight(0);
  console->setMinimumHeight(0);
}

int ConsoleSplitter::Total() const {
  int total = 0;
  for (int s : sizes()) total += s;
  // Before the panes have sizes their sum is zero, so the splitter's own height stands in.
  return total > 0 ? total : height() - handleWidth();
}

void ConsoleSplitter::SetConsoleHeight(int pixels) {
  if (!isVisible()) {
    pending_height_ = pixels;
    return;
  }
  int total = Total();
  if (total > 0 && pixels >= 0 && pixels < total) share_ = static_cast<int>(static_cast<long long>(pixels) * 1000 / total);
  Layout();
}

int ConsoleSplitter::ConsoleHeight() const { return count() < 2 ? 0 : sizes().value(1); }

void ConsoleSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  Layout();
}

void ConsoleSplitter::showEvent(QShowEvent* event) {
  QSplitter::showEvent(event);
  Layout();
}

void ConsoleSplitter::Layout() {
  if (count() < 2) return;
  laying_out_ = true;
  int total = Total();
  // The stored height becomes a share of the first size the splitter is shown with.
  if (pending_height_ >= 0 && isVisible() && total > 0) {
    // A stored 150 in a first space of 600 becomes 250 per mille; a height that does not fit
    // leaves the share alone.
    if (pending_height_ < total) share_ = static_cast<int>(static_cast<long long>(pending_height_) * 1000 / total);
    pending_height_ = -1;
  }
  int console = ConsoleHeightFor(total, share_);
  widget(1)->setVisible(console > 0);
  setSizes({total - console, console});
  laying_out_ = false;
}

}  // namespace velkor::gui
