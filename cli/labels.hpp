#pragma once
// The units' labels as the operator's scanner types them, a line each (the scanner ends a label
// with Enter), handed to the station that waits for one. A label is never guessed onto a radio:
// with several stations a line goes to the station it names ("2:LABEL", the station's number as
// the board counts them; kept until that station asks) or, bare, to the one that has waited
// longest; a bare line while no station waits is dropped and said. --label-pattern refuses a
// scan of the wrong code, and the station goes on waiting.
#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/cancel.hpp"

namespace cli {

// Whether a --label-pattern is a regular expression (ECMAScript's, as std::regex reads it).
bool IsLabelPattern(const std::string& pattern);

class LabelDesk {
 public:
  // notice: what the operator is told of a scan that was dropped or refused.
  LabelDesk(std::istream& in, std::optional<std::string> pattern, int stations,
            std::function<void(const std::string&)> notice);
  ~LabelDesk();
  LabelDesk(const LabelDesk&) = delete;
  LabelDesk& operator=(const LabelDesk&) = delete;

  // The next label for the station (0 on). Throws radio::Cancelled at once on the cancel, and
  // Refused when the input has ended.
  std::string Await(int station, serial::CancelHandle cancel);

 private:
  // Shared with the reader thread, which may outlive the desk while it blocks on a terminal.
  struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> lines;
    bool ended = false;
  };
  // The first line that is this station's, taken; a bare line while nobody waits is dropped.
  std::optional<std::string> TakeFor(int station);

  std::shared_ptr<State> state_;
  struct Pattern;
  std::shared_ptr<const Pattern> pattern_;  // the scan's pattern, or none
  std::string patternText_;
  int stations_;
  std::function<void(const std::string&)> notice_;
  std::vector<int> waiting_;  // stations in the order they began to wait (under state_->mutex)
  std::thread reader_;
};

}  // namespace cli
