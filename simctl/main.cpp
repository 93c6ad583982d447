// simctl: the test controls of a running simulator, for scripts and CI.
#include "Simctl.h"

#include <cstdio>

int main(int argc, char** argv) {
  std::string out, err;
  const int code = corvena::simctl::run(std::vector<std::string>(argv + 1, argv + argc), out, err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
