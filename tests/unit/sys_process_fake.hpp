#pragma once
// A ProcessRunner for unit tests: records every prepared process it is asked to run and answers
// with scripted results; a call without a scripted result is a test failure (it throws).
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "sys/process.hpp"

namespace ostrel::sys {

class RecordingProcessRunner : public ProcessRunner {
 public:
  // Scripts the result of the next call (calls consume results in order).
  void willReturn(ProcessResult result) { results_.push_back(std::move(result)); }

  // Scripts a child that exits with `code` after writing `output` to a captured stdout.
  void willExit(int code, std::string output = "") {
    ProcessResult result;
    result.exitCode = code;
    result.output = std::move(output);
    if (code != 0) result.error = "exit status " + std::to_string(code);
    willReturn(std::move(result));
  }

  // Scripts a child whose program is not found on PATH.
  void willNotFind(const std::string& program) {
    ProcessResult result;
    result.outcome = ProcessResult::Outcome::NotStarted;
    result.exitCode = -1;
    result.programNotFound = true;
    result.error = "exec: \"" + program + "\": executable file not found in $PATH";
    willReturn(std::move(result));
  }

  ProcessResult run(const ProcessSpec& spec) override {
    calls.push_back(spec);
    if (results_.empty()) {
      throw std::logic_error("unexpected child process: " + spec.program);
    }
    ProcessResult result = std::move(results_.front());
    results_.pop_front();
    return result;
  }

  // True when every scripted result was used.
  bool allUsed() const { return results_.empty(); }

  // Every process run so far, in order.
  std::vector<ProcessSpec> calls;

 private:
  std::deque<ProcessResult> results_;
};

}  // namespace ostrel::sys
