// Test helpers: a private runtime folder and a stand-in simulator that serves
// a model's channel, records every message and answers queries with a status
// file of the test's choosing.
#pragma once

#include <link/Channel.h>
#include <link/StatusFile.h>

#include "corvena/testsupport/Support.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvena::testing {

// A fresh temp folder `root` with root/a/b; CORVENA_RUNTIME_DIR points at root.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string workDir() const { return root() + "/a/b"; }  // where the component runs
  std::string statusFile() const { return root() + "/Info.dat"; }

  // Makes the calling process run from workDir() (restored on destruction).
  void enter();

 private:
  testsupport::TempDir dir_{"corvena-comp"};
  std::string previousDir_;
};

class StandInSimulator {
 public:
  enum class Answer { fresh, stale, none };

  StandInSimulator(const std::string& className, int line2Count, std::string statusFile);
  ~StandInSimulator();

  // The record the next queries write (its stamp is set at the write).
  void setRecord(const StatusRecord& record);
  void setAnswer(Answer a);
  // Counts every query into line 2 (all values = the query's number) when on.
  void setCountingQueries(bool on);

  std::vector<std::string> messages();
  void clearMessages();
  std::size_t messageCount();

 private:
  void run();
  std::int32_t handle(const char* text);

  ChannelServer server_;
  int line2Count_;
  std::string statusFile_;
  std::mutex mutex_;
  StatusRecord record_{};
  Answer answer_ = Answer::fresh;
  bool counting_ = false;
  int queryNumber_ = 0;
  std::vector<std::string> messages_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The text a message of these thirteen values is sent as.
std::string messageText(std::initializer_list<long long> values);

}  // namespace corvena::testing
