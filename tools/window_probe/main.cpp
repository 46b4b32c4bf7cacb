// velkor-window-probe: how the administration window holds up while its users page refills
// with many users online. It runs the window program as `velkor` does (the server on its
// worker thread, the window on this one) in a program directory, waits until the users page
// shows the number of users asked for (velkor-load logs them in from outside), then presses
// the page's refresh button a number of times and reports, measured on the window thread:
//
//   - the time from the press until the page holds every row, and until its first rows;
//   - the longest the event loop went without serving a 1 ms heartbeat timer during the
//     refresh (what a key press or a repaint would have waited at most), and how many such
//     gaps passed 50 ms;
//   - the same heartbeat figure for a second of idling between refreshes, as a baseline,
//     and for the time the users took to log in (the log pane shows every login).
//
// Then it shuts the server down in order and exits. Run it under Xvfb (or with
// QT_QPA_PLATFORM=offscreen); see docs/performance.md.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/window_program.h"
#include "core/clock.h"
#include "gui/user_pages.h"

namespace {

constexpr const char* kUsage =
    "Usage: velkor-window-probe -dir FOLDER [--users N] [--refreshes N] [--sort COLUMN]\n"
    "                           [--timeout SECONDS]\n"
    "  -dir FOLDER      program directory (config from data/load-test.config)\n"
    "  --users N        rows the users page must show before measuring (default 10000)\n"
    "  --refreshes N    refreshes measured (default 10)\n"
    "  --sort COLUMN    users page column to sort by, 0 = user (default 0)\n"
    "  --timeout S      give up waiting for the users after S seconds (default 600)\n";

struct Options {
  std::string dir;
  int users = 10000;
  int refreshes = 10;
  int sort_column = 0;
  int timeout_s = 600;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](int& out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 0 || v > 10000000) return false;
      out = static_cast<int>(v);
      return true;
    };
    if (a == "-dir" && i + 1 < argc) {
      o.dir = argv[++i];
    } else if (a == "--users") {
      if (!next(o.users)) return false;
    } else if (a == "--refreshes") {
      if (!next(o.refreshes)) return false;
    } else if (a == "--sort") {
      if (!next(o.sort_column)) return false;
    } else if (a == "--timeout") {
      if (!next(o.timeout_s)) return false;
    } else {
      return false;
    }
  }
  return !o.dir.empty() && o.refreshes > 0;
}

// Records the gaps between the turns of a 1 ms timer.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) {
        const double gap = static_cast<double>(now - last_) / 1e6;
        longest_ = std::max(longest_, gap);
        if (gap > 50.0) ++over_50_;
      }
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  void Reset() {
    last_ = clock_.nsecsElapsed();
    longest_ = 0;
    over_50_ = 0;
  }
  double longest_ms() const { return longest_; }
  int over_50() const { return over_50_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  double longest_ = 0;
  int over_50_ = 0;
};

struct Sample {
  double full_ms = 0;
  double first_rows_ms = 0;
  double longest_gap_ms = 0;
  int gaps_over_50 = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Drives the refreshes one after the other from the event loop.
class Probe {
 public:
  Probe(velkor::WindowProgram& program, Options options) : program_(program), options_(std::move(options)) {
    page_ = program_.window().users_page();
    QObject::connect(page_->model(), &velkor::gui::ListModel::rowsInserted, [this] {
      if (first_rows_ms_ < 0 && pressed_.isValid()) first_rows_ms_ = Ms(pressed_);
    });
    QObject::connect(page_->model(), &velkor::gui::ListModel::Filled, [this] { Filled(); });
    waited_.start();
  }

  void Begin() {
    program_.window().ShowPage(velkor::gui::Page::kUsers);
    page_->view()->sortByColumn(options_.sort_column, Qt::AscendingOrder);
    heartbeat_.Reset();  // the start of the program is not measured
    Press();
  }

 private:
  static double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

  void Press() {
    if (!page_->refresh_button()->isEnabled()) {
      QTimer::singleShot(10, [this] { Press(); });
      return;
    }
    first_rows_ms_ = -1;
    if (!measuring_) login_longest_ = std::max(login_longest_, heartbeat_.longest_ms());
    heartbeat_.Reset();
    pressed_.start();
    page_->refresh_button()->click();
  }

  void Filled() {
    if (!pressed_.isValid()) return;
    const double full = Ms(pressed_);
    pressed_.invalidate();
    const int rows = page_->model()->rowCount();
    if (!measuring_) {
      if (rows >= options_.users) {
        login_longest_ = std::max(login_longest_, heartbeat_.longest_ms());
        std::printf("users page: %d rows after %.1f s (longest stall meanwhile %.1f ms); measuring\n", rows,
                    Ms(waited_) / 1000, login_longest_);
        measuring_ = true;
        Idle();
      } else if (Ms(waited_) > options_.timeout_s * 1000.0) {
        std::printf("users page: only %d rows after %d s; giving up\n", rows, options_.timeout_s);
        Finish();
      } else {
        QTimer::singleShot(1000, [this] { Press(); });
      }
      return;
    }
    samples_.push_back({full, first_rows_ms_, heartbeat_.longest_ms(), heartbeat_.over_50()});
    std::printf("refresh %2zu: %d rows, all in %.1f ms, first rows %.1f ms, longest stall %.1f ms, stalls > 50 ms: %d\n",
                samples_.size(), rows, full, first_rows_ms_, heartbeat_.longest_ms(), heartbeat_.over_50());
    if (static_cast<int>(samples_.size()) >= options_.refreshes) {
      Report();
      Finish();
      return;
    }
    Idle();
  }

  // A second with nothing asked of the window, then the next refresh.
  void Idle() {
    heartbeat_.Reset();
    QTimer::singleShot(1000, [this] {
      idle_longest_ = std::max(idle_longest_, heartbeat_.longest_ms());
      Press();
    });
  }

  void Report() {
    std::vector<double> full, first, gaps;
    int over = 0;
    for (const Sample& s : samples_) {
      full.push_back(s.full_ms);
      first.push_back(s.first_rows_ms);
      gaps.push_back(s.longest_gap_ms);
      over += s.gaps_over_50;
    }
    std::printf(
        "summary: %zu refreshes of %d rows: all rows median %.1f ms (max %.1f), first rows median %.1f ms, "
        "longest stall median %.1f ms (max %.1f), stalls > 50 ms: %d; idle longest stall %.1f ms\n",
        samples_.size(), page_->model()->rowCount(), Median(full), *std::max_element(full.begin(), full.end()),
        Median(first), Median(gaps), *std::max_element(gaps.begin(), gaps.end()), over, idle_longest_);
  }

  void Finish() { program_.EndSession(); }

  velkor::WindowProgram& program_;
  Options options_;
  velkor::gui::UsersPage* page_;
  Heartbeat heartbeat_;
  QElapsedTimer waited_;
  QElapsedTimer pressed_;
  double first_rows_ms_ = -1;
  bool measuring_ = false;
  double idle_longest_ = 0;
  double login_longest_ = 0;
  std::vector<Sample> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  velkor::RealClock clock;
  velkor::WindowProgram::Options program_options;
  program_options.tray_available = [] { return false; };
  velkor::WindowProgram program(options.dir, clock, program_options);
  program.Start();
  Probe probe(program, options);
  QTimer::singleShot(0, [&probe] { probe.Begin(); });
  program.Run();
  return 0;
}
