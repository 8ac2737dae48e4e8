// GCC 12 warns falsely of an uninitialized std::function inside std::regex when it builds with
// the sanitizers (a known false positive of GCC 12): the warning is off in this file, the one
// that holds a regex.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "labels.hpp"

#include <regex>

#include <algorithm>
#include <chrono>

#include "options.hpp"
#include "radio/client.hpp"

namespace cli {
namespace {

// A label as a terminal may show it: control bytes as "?" (a scan is no escape sequence).
std::string Shown(const std::string& label) {
  std::string out = label.substr(0, 80);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return label.size() > 80 ? out + "…" : out;
}

}  // namespace

struct LabelDesk::Pattern {
  std::regex regex;
};

bool IsLabelPattern(const std::string& pattern) {
  try {
    std::regex check(pattern);
    return true;
  } catch (const std::regex_error&) {
    return false;
  }
}

LabelDesk::LabelDesk(std::istream& in, std::optional<std::string> pattern, int stations,
                     std::function<void(const std::string&)> notice)
    : state_(std::make_shared<State>()),
      patternText_(pattern.value_or("")),
      stations_(stations),
      notice_(std::move(notice)) {
  if (pattern) pattern_ = std::make_shared<const Pattern>(Pattern{std::regex(*pattern)});
  reader_ = std::thread([state = state_, &in] {
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty()) continue;
      const std::lock_guard lock(state->mutex);
      state->lines.push_back(std::move(line));
      state->arrived.notify_all();
    }
    const std::lock_guard lock(state->mutex);
    state->ended = true;
    state->arrived.notify_all();
  });
}

LabelDesk::~LabelDesk() {
  // An input that has all its lines already (a file, a pipe closed, a test's text) ends at once:
  // the reader is done with it before it goes. One still blocked on a terminal ends with the
  // program.
  bool ended;
  {
    std::unique_lock lock(state_->mutex);
    ended = state_->arrived.wait_for(lock, std::chrono::milliseconds(200),
                                     [&] { return state_->ended; });
  }
  if (ended)
    reader_.join();
  else
    reader_.detach();
}

std::optional<std::string> LabelDesk::TakeFor(int station) {
  for (auto it = state_->lines.begin(); it != state_->lines.end();) {
    std::string line = *it;
    int owner = -1;
    if (stations_ > 1) {
      const size_t colon = line.find(':');
      const auto named =
          colon == std::string::npos ? std::nullopt : ParseInteger(line.substr(0, colon));
      if (named && *named >= 1 && *named <= stations_) {
        owner = static_cast<int>(*named) - 1;
        line = line.substr(colon + 1);
      }
    }
    if (owner >= 0 && owner != station) {
      ++it;  // named for another station: kept until that one asks
      continue;
    }
    if (owner < 0) {
      // A bare label is the turn of the station that has waited longest.
      if (waiting_.empty()) {
        notice_("no station waits for a label: '" + Shown(line) + "' dropped");
        it = state_->lines.erase(it);
        continue;
      }
      if (waiting_.front() != station) return std::nullopt;
    }
    it = state_->lines.erase(it);
    if (pattern_ && !std::regex_match(line, pattern_->regex)) {
      notice_("label '" + Shown(line) + "' does not match " + patternText_ + ": scan again");
      continue;
    }
    return line;
  }
  return std::nullopt;
}

std::string LabelDesk::Await(int station, serial::CancelHandle cancel) {
  std::unique_lock lock(state_->mutex);
  waiting_.push_back(station);
  const auto stop = [&] { std::erase(waiting_, station); };
  for (;;) {
    if (std::optional<std::string> label = TakeFor(station)) {
      stop();
      state_->arrived.notify_all();  // the next line may be another station's
      return *label;
    }
    if (state_->ended && state_->lines.empty()) {
      stop();
      throw Refused("the labels' input has ended: no label for this unit, nothing was written");
    }
    // The cancel is asked between short waits: a scan is taken at once, Ctrl-C within 50 ms.
    state_->arrived.wait_for(lock, std::chrono::milliseconds(50));
    lock.unlock();
    const bool cancelled = serial::WaitForCancel(cancel, 0);
    lock.lock();
    if (cancelled) {
      stop();
      throw radio::Cancelled();
    }
  }
}

}  // namespace cli
