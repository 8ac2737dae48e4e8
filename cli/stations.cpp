/*
 * Keeps one row of state per station and shows the rows as a block of lines redrawn in place, as
 * plain lines, or not at all when quiet. Station threads change their row under one mutex, and the
 * same lock covers the output, so lines of two stations don't mix. Anything printed while the
 * block is up goes through the same three steps: Clear erases the block, the text is written where
 * it stood, and Draw(true) puts the block back beneath. Finish and Tallies are meant for after the
 * threads have joined, as StationRun::Run does.
 */
#include "stations.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.hpp"
#include "options.hpp"

namespace cli {
namespace {

// A live redraw at most this often, unless a unit ended or a station failed.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// At most width bytes, never in the middle of a UTF-8 character.
std::string Cut(std::string text, size_t width) {
  if (text.size() <= width) return text;
  // Steps back while the first byte left out is a continuation byte: "aé" is three bytes, and cut
  // to two it becomes "a", not "a" plus half of é.
  size_t cut = width;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

StationBoard::StationBoard(std::ostream& out, std::ostream& err, std::vector<std::string> names,
                           Style style)
    : out_(out), err_(err), style_(style) {
  // A station's number is its index here, in the order of the names. The vector keeps its size
  // from now on, so the other methods index it directly.
  for (std::string& name : names) rows_.push_back({std::move(name), "starting", "", {}});
  std::lock_guard lock(mutex_);
  Draw(true);
}

std::string StationBoard::LineOf(const Row& row) const {
  size_t width = 0;
  for (const Row& r : rows_) width = std::max(width, r.name.size());
  const StationTally& t = row.tally;
  const std::string counts =
      "  units " + std::to_string(t.units) + ", " + std::to_string(t.ok) + " ok, " +
      std::to_string(t.failed) + " failed" +
      (t.interrupted > 0 ? ", " + std::to_string(t.interrupted) + " interrupted" : "") +
      (t.already > 0 ? ", " + std::to_string(t.already) + " already provisioned" : "");
  // Only the first line of the error: a line break inside a row would make the block taller than
  // drawn_ says.
  const std::string last =
      t.lastError.empty() ? "" : "  last: " + t.lastError.substr(0, t.lastError.find('\n'));
  // One column is left free so that a row doesn't wrap, since Clear and Draw move up one line per
  // row. The floor of 20 also keeps the subtraction from going below zero.
  const size_t columns = static_cast<size_t>(std::max(style_.columns, 20) - 1);
  // The step gives way first, so the error keeps its words; the error is cut only when the
  // step has no room left at all.
  std::string step = row.progress.empty() ? row.step : row.progress;
  // With 80 columns, a 4-byte name, 25 bytes of counts and no error, fixed is 31 and room is 79 -
  // 31 = 48, so the step is padded to 28. A 40-byte error adds 48 with its label, and room becomes
  // 0.
  const size_t fixed = width + 2 + counts.size() + last.size();
  const size_t room = fixed < columns ? columns - fixed : 0;
  constexpr size_t kStepWidth = 28;
  step = Cut(step, room);
  std::string line =
      Padded(row.name, width) + "  " + Padded(step, std::min(kStepWidth, room)) + counts + last;
  if (line.size() > columns) line = Cut(line, columns);
  return line;
}

void StationBoard::Clear() {
  // Off a terminal, or when quiet, drawn_ stays 0, so no escape codes reach the output.
  if (drawn_ == 0) return;
  err_ << "\x1b[" << drawn_ << "A\r\x1b[J";
  drawn_ = 0;
}

void StationBoard::Draw(bool now) {
  if (!style_.live || style_.quiet) return;
  const auto t = std::chrono::steady_clock::now();
  if (!now && t - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = t;
  std::string block;
  // Skipped at 0 because terminals take a move up by 0 as a move by 1.
  if (drawn_ > 0) block = "\x1b[" + std::to_string(drawn_) + "A";
  for (const Row& row : rows_) block += "\r\x1b[K" + LineOf(row) + "\n";
  err_ << block << std::flush;
  drawn_ = static_cast<int>(rows_.size());
}

void StationBoard::Step(int station, const std::string& step) {
  std::lock_guard lock(mutex_);
  Row& row = rows_[station];
  if (row.step == step && row.progress.empty()) return;
  row.step = step;
  row.progress.clear();
  if (!style_.live && !style_.quiet) err_ << row.name << ": " << step << "\n" << std::flush;
  Draw(false);
}

void StationBoard::Progress(int station, const std::string& text) {
  std::lock_guard lock(mutex_);
  rows_[station].progress = text;
  Draw(false);
}

void StationBoard::UnitDone(int station, const Json& line, const std::string& text, int code,
                            const std::string& error, bool already) {
  std::lock_guard lock(mutex_);
  Row& row = rows_[station];
  StationTally& t = row.tally;
  t.lastCode = code;
  // The already flag wins over the code. Only the last branch adds to units, so units equals ok
  // plus failed.
  if (already) {
    ++t.already;
  } else if (code == kInterrupted) {
    ++t.interrupted;
  } else {
    ++t.units;
    ++(code == kDone ? t.ok : t.failed);
  }
  if (!error.empty()) t.lastError = error;
  row.progress.clear();
  Clear();
  out_ << (style_.json ? line.Dump() + "\n" : row.name + " " + text) << std::flush;
  // Must be forced: the block has just been erased, and a throttled draw could leave the screen
  // without it.
  Draw(true);
}

void StationBoard::StationFailed(int station, const std::string& error) {
  std::lock_guard lock(mutex_);
  Row& row = rows_[station];
  row.tally.lastError = error;
  // Run counts a station with no units as failed only if its last code isn't kDone, so a station
  // that stops before its first unit needs another code here.
  row.tally.lastCode = row.tally.lastCode == kDone ? kPort : row.tally.lastCode;
  row.step = "stopped";
  row.progress.clear();
  Clear();
  if (!style_.quiet) err_ << row.name << ": " << error << "\n";
  Draw(true);
}

void StationBoard::Notice(const std::string& text, bool kept) {
  std::lock_guard lock(mutex_);
  // Remembered before the quiet check, and matched by its exact text.
  if (kept) {
    if (std::find(notices_.begin(), notices_.end(), text) != notices_.end()) return;  // said once
    notices_.push_back(text);
  }
  if (style_.quiet) return;
  Clear();
  err_ << "radioset-cli: " << text << "\n" << std::flush;
  Draw(true);
}

void StationBoard::Trace(int station, const std::string& line) {
  std::lock_guard lock(mutex_);
  Clear();
  err_ << rows_[station].name << " " << line << "\n";
  Draw(true);
}

void StationBoard::Finish() {
  std::lock_guard lock(mutex_);
  Clear();
  if (style_.quiet) return;
  size_t width = std::string("station").size();
  for (const Row& r : rows_) width = std::max(width, r.name.size());
  char counts[96];
  std::snprintf(counts, sizeof counts, "  %6s %6s %6s %11s %7s  ", "units", "ok", "failed",
                "interrupted", "already");
  err_ << Padded("station", width) << counts << "last error\n";
  for (const Row& r : rows_) {
    // The same widths as the heading, so the columns line up. Five ints of up to 11 characters
    // make 63 with the spaces, within the buffer.
    std::snprintf(counts, sizeof counts, "  %6d %6d %6d %11d %7d  ", r.tally.units, r.tally.ok,
                  r.tally.failed, r.tally.interrupted, r.tally.already);
    err_ << Padded(r.name, width) << counts
         << r.tally.lastError.substr(0, r.tally.lastError.find('\n')) << "\n";
  }
  for (const std::string& notice : notices_) err_ << "radioset-cli: " << notice << "\n";
  err_ << std::flush;
}

std::vector<StationTally> StationBoard::Tallies() const {
  std::lock_guard lock(mutex_);
  std::vector<StationTally> tallies;
  for (const Row& r : rows_) tallies.push_back(r.tally);
  return tallies;
}

}  // namespace cli
