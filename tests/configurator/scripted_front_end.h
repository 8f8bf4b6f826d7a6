// A front end that plays a script of user actions on the hosted PC: mouse
// moves and buttons, host key bytes, or any probe of the machine. Each step
// waits until its condition holds (or, without one, until the step before it
// has acted), then a delay of machine time, then acts. The machine idles
// towards the next due step, so virtual time runs through a script at once.
#pragma once

#include <stdint.h>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include "pc/hosted/front_end.h"
#include "pc/hosted/machine.h"

namespace script {

constexpr uint64_t kMs = 1000000;

struct Step {
  std::string name;
  std::function<bool(hosted::Machine&)> when;  // null: at once
  uint64_t delayNs = 0;
  std::function<void(hosted::Machine&)> act;
};

class ScriptedFrontEnd : public hosted::FrontEnd {
 public:
  // Machine time after which a script that has not run to its end counts as
  // stuck; onStuck then runs (by default it throws out of the platform call).
  uint64_t deadlineNs = 120000 * kMs;
  std::function<void(const std::string&)> onStuck = [](const std::string& what) { throw std::runtime_error(what); };

  void Add(Step step) { steps_.push_back(std::move(step)); }
  bool Done() const { return next_ >= steps_.size(); }
  size_t StepsDone() const { return next_; }
  const std::string& Waiting() const {
    static const std::string none = "(done)";
    return Done() ? none : steps_[next_].name;
  }

  void Service(hosted::Machine& m, uint64_t now) override {
    lastService_ = now;
    while (!Done()) {
      Step& s = steps_[next_];
      if (!armed_) {
        if (s.when && !s.when(m)) break;
        armed_ = true;
        armedAt_ = now;
      }
      if (now < armedAt_ + s.delayNs) break;
      armed_ = false;
      ++next_;
      if (s.act) s.act(m);
    }
    if (!Done() && now > deadlineNs) {
      std::string what = "script stuck at step '" + Waiting() + "'";
      deadlineNs = UINT64_MAX;
      onStuck(what);
    }
  }

  // An idle machine sleeps until the next thing due, so the script names
  // when it next wants to look: its armed step's time; a step not yet armed
  // at once; a condition about every millisecond, as a user watching would.
  uint64_t NextDue() const override {
    if (Done()) return UINT64_MAX;
    if (armed_) return armedAt_ + steps_[next_].delayNs;
    if (!steps_[next_].when) return lastService_;
    return std::min(deadlineNs, lastService_ + kMs);
  }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool armed_ = false;
  uint64_t armedAt_ = 0;
  uint64_t lastService_ = 0;
};

// Common steps.
inline Step Mouse(std::string name, uint8_t buttons, int x, int y, uint64_t delayNs = 5 * kMs) {
  return Step{std::move(name), nullptr, delayNs, [=](hosted::Machine& m) {
                m.mouse.MoveTo(x, y);
                m.mouse.SetButtons(buttons, m.Now());
              }};
}

}  // namespace script
