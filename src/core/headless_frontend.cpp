/*
 * Writes log lines to a stream, holding back the flush until the outermost of nested steps has
 * ended.
 */
#include "core/headless_frontend.h"

namespace velkor {

void HeadlessFrontend::ShowLogLine(uint32_t, const std::string& line) {
  if (!out_) return;
  std::lock_guard lock(out_mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  // Outside a step nothing else would flush it.
  if (depth_ == 0) std::fflush(out_);
}

void HeadlessFrontend::Synchronize(const std::function<void()>& step) {
  struct Flushed {
    HeadlessFrontend& fe;
    ~Flushed() {
      if (--fe.depth_ > 0 || !fe.out_) return;
      std::lock_guard lock(fe.out_mutex_);
      std::fflush(fe.out_);
    }
  } flushed{*this};
  // Raised only after the guard exists, so its destructor balances it even when the step throws.
  ++depth_;
  step();
}

void HeadlessFrontend::RequestRestart() {
  restart_.store(true);
  if (on_restart) on_restart();
}

}  // namespace velkor
