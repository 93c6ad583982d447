// The subcommands of rtctl.
#pragma once

#include <string>
#include <vector>

#include "Client.h"

namespace rtctl {

using Args = std::vector<std::string>;

// The subcommand table: name, one-line summary, full help.
struct CommandHelp {
  const char* name;
  const char* summary;
  const char* help;
};
const std::vector<CommandHelp>& commandHelp();
const CommandHelp* findCommand(const std::string& name);

// Each returns the exit code (Failure exceptions carry theirs).
int cmdLs(Client& client, const Args& args);
int cmdCat(Client& client, const Args& args);
int cmdConnect(Client& client, const Args& args);
int cmdDisconnect(Client& client, const Args& args);
int cmdActivate(Client& client, const Args& args);
int cmdDeactivate(Client& client, const Args& args);
int cmdReset(Client& client, const Args& args);
int cmdExit(Client& client, const Args& args);
int cmdConf(Client& client, const Args& args);
int cmdPrint(Client& client, const Args& args);
int cmdSave(Client& client, const Args& args);
int cmdUp(Client& client, const Args& args);

// Parsed forms shared by the command line and the system file.
struct ConnectRequest {
  Target first;
  Target second;
  std::vector<std::pair<std::string, std::string>> properties;  // as given, keys expanded
  std::string id;
  std::string name;
};
ConnectRequest parseConnect(const Args& args);

struct ConfRequest {
  Target component;
  std::string action;  // "get", "sets", "set", "activate"
  std::string set;     // "" for the active set
  std::string param;
  std::string value;
};
ConfRequest parseConf(const Args& args);

enum class Change { kActivate, kDeactivate, kReset };
struct StateRequest {
  std::vector<Target> components;
  long context = 0;
  double timeout = 10.0;
};
StateRequest parseState(const Args& args, const std::string& command);

// A property key as connect takes it: short keys get their dataport. prefix
// (dataflow_type -> dataport.dataflow_type, push_rate ->
// dataport.publisher.push_rate).
std::string expandKey(const std::string& key);

}  // namespace rtctl

namespace rtctl {

// The steps the commands and a system file share; each throws Failure.
struct ConnectResult {
  std::string id;
  bool existed = false;  // skipExisting and the two ports were connected already
};
ConnectResult doConnect(Client& client, const ConnectRequest& request, bool skipExisting);
// A "set" or "activate" request; returns what was done.
std::string doConfChange(Client& client, const ConfRequest& request);
// Returns "<path>: <state>" (or "... already <state>").
std::string changeState(Client& client, const Target& target, long context, Change change, double timeout);

}  // namespace rtctl
