/*
 * Sets up the folder and environment of a component test and plays the simulator's side of a
 * channel. StandInSimulator serves the channel on a thread of its own: run() hands pending
 * messages to handle(), which records the text and, for a state, alarm or feedback query, writes
 * the status file before it returns. The test thread sets the record and the answer mode and reads
 * the messages under the mutex that handle() holds.
 */
#include "TestSupport.h"

#include <link/CommandCodes.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace corvena::testing {

TempRoot::TempRoot() {
  std::filesystem::create_directories(workDir());
  setenv("CORVENA_RUNTIME_DIR", root().c_str(), 1);
}

TempRoot::~TempRoot() {
  if (!previousDir_.empty()) {
    if (chdir(previousDir_.c_str()) != 0) {
      std::perror("chdir");
    }
  }
}

void TempRoot::enter() {
  previousDir_ = std::filesystem::current_path().string();
  if (chdir(workDir().c_str()) != 0) {
    throw std::runtime_error("chdir failed");
  }
}

StandInSimulator::StandInSimulator(const std::string& className, int line2Count, std::string statusFile)
    : line2Count_(line2Count), statusFile_(std::move(statusFile)) {
  std::string error;
  if (!server_.listen(className, &error)) {
    throw std::runtime_error("stand-in cannot serve " + className + ": " + error);
  }
  // Started last, once listen() has succeeded, so a throw above leaves no thread running.
  thread_ = std::thread([this] { run(); });
}

StandInSimulator::~StandInSimulator() {
  // The flag ends the loop and the join waits for that, so the server is closed only when the
  // thread no longer uses it.
  stop_ = true;
  thread_.join();
  server_.close();
}

void StandInSimulator::run() {
  while (!stop_) {
    if (server_.wait(20)) {
      server_.handlePending([this](const char* text) { return handle(text); });
    }
  }
}

std::int32_t StandInSimulator::handle(const char* text) {
  std::lock_guard<std::mutex> g(mutex_);
  messages_.emplace_back(text);
  const int codeValue = std::atoi(text);
  const bool query = codeValue == code::getActiveAlarm || codeValue == code::getFeedbackPosJoint ||
                     codeValue == code::getState || codeValue == code::getFeedbackPosCartesian;
  if (!query || answer_ == Answer::none) {
    return 0;
  }
  // A copy, so that neither the query numbers nor the old stamp stay in record_ for later answers.
  StatusRecord r = record_;
  if (counting_) {
    ++queryNumber_;
    for (int i = 0; i < line2Count_; ++i) {
      r.line2[i] = queryNumber_;
    }
  }
  if (answer_ == Answer::fresh) {
    writeStatusFile(statusFile_, r, line2Count_);
  } else {
    r.stamp = {2013, 11, 27, 14, 5, 9, 250};
    std::ofstream(statusFile_) << formatStatus(r, line2Count_);
  }
  return 0;
}

void StandInSimulator::setRecord(const StatusRecord& record) {
  std::lock_guard<std::mutex> g(mutex_);
  record_ = record;
}

void StandInSimulator::setAnswer(Answer a) {
  std::lock_guard<std::mutex> g(mutex_);
  answer_ = a;
}

void StandInSimulator::setCountingQueries(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  counting_ = on;
  // Each call restarts the numbering, so the next counted query is 1.
  queryNumber_ = 0;
}

std::vector<std::string> StandInSimulator::messages() {
  std::lock_guard<std::mutex> g(mutex_);
  return messages_;
}

void StandInSimulator::clearMessages() {
  std::lock_guard<std::mutex> g(mutex_);
  messages_.clear();
}

std::size_t StandInSimulator::messageCount() {
  std::lock_guard<std::mutex> g(mutex_);
  return messages_.size();
}

std::string messageText(std::initializer_list<long long> values) {
  std::string out;
  int n = 0;
  for (long long v : values) {
    out += (n++ ? " " : "") + std::to_string(v);
  }
  // Pads with zeros to thirteen values: {5, 1} becomes "5 1" followed by eleven times " 0".
  for (; n < 13; ++n) {
    out += " 0";
  }
  return out;
}

}  // namespace corvena::testing
