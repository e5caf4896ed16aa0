/*
 * Console progress sinks. ProgressLines writes one flushed line per pair. ProgressMeter stores the
 * latest counts on each HistoriesDone and redraws one carriage-return line only once
 * REDRAW_INTERVAL seconds of its clock have passed. Finished forces a last draw and ends the line.
 * Every write is followed by CheckConsole.
 */
#include "progress.h"

#include <cstdio>

#include "console_text.h"

namespace tsl2 {

void ProgressLines::StepBinReached(int angleStep, int energyBin, int topEnergyBin) {
  out_ << ProgressLine(angleStep, energyBin, topEnergyBin) << std::endl;
  CheckConsole(out_);
}

namespace {

constexpr double REDRAW_INTERVAL = 0.5;  // s: at most twice a second

std::string Duration(double seconds) {
  // NaN fails the >= test; 359999 s is 99:59:59. Example: 3725.4 s rounds to 3725, giving
  // "1:02:05".
  if (!(seconds >= 0) || seconds > 359999) return "--:--:--";
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

double ProgressMeter::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressMeter::ProgressMeter(std::ostream& out, Clock clock)
    : out_(out), clock_(std::move(clock)), start_(clock_()) {}

std::string ProgressMeter::MeterText(std::int64_t done, std::int64_t total, double elapsed) {
  // Example: 50 of 200 done in 10 s gives 5/s, 25.0 % and an ETA of 150 / 5 = 30 s. A zero rate
  // shows the ETA as "--:--:--", and a zero total shows 100 %.
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  const double percent =
      total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
  const std::string eta =
      rate > 0 ? Duration(static_cast<double>(total - done) / rate) : std::string("--:--:--");
  char text[200];
  std::snprintf(text, sizeof text,
                "  %lld / %lld histories  %5.1f %%  %.2f M/s  elapsed %s  ETA %s",
                static_cast<long long>(done), static_cast<long long>(total), percent, rate / 1e6,
                Duration(elapsed).c_str(), eta.c_str());
  return text;
}

void ProgressMeter::HistoriesDone(std::int64_t done, std::int64_t total) {
  done_ = done;
  total_ = total;
  const double now = clock_();
  // lastDraw_ starts at -1e300, so the first call always draws.
  if (now - lastDraw_ >= REDRAW_INTERVAL) Draw(now);
}

void ProgressMeter::Draw(double now) {
  std::string text = MeterText(done_, total_, now - start_);
  const std::size_t width = text.size();
  // Blanks over the rest of a longer line drawn before.
  if (width < drawnWidth_) text.append(drawnWidth_ - width, ' ');
  out_ << '\r' << text << std::flush;
  CheckConsole(out_);
  drawnWidth_ = width;
  lastDraw_ = now;
}

void ProgressMeter::Finished() {
  // Draws even inside the interval, so the final counts are shown.
  Draw(clock_());
  out_ << '\n' << std::flush;
}

}  // namespace tsl2
