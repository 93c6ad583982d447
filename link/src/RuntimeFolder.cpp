/*
 * Finds the per-user directory that holds the sockets and builds a channel's socket path in it.
 * channelAddress checks the name, asks runtimeDirectory for a folder that passed its checks, and
 * joins the two with the .sock suffix. A refusal yields an empty string, so callers have to test
 * for that before using the path.
 */
#include "link/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "ChannelFiles.h"

namespace corvena {

using detail::setError;

namespace detail {

// The name goes into the path as one component: a slash would lead into another directory, and a
// NUL would cut the path short in C calls.
bool validChannelFileName(const std::string& channel) {
  if (channel.empty() || channel == "." || channel == "..") return false;
  for (char c : channel) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

std::string channelFile(const std::string& dir, const std::string& channel, const char* suffix) {
  return dir + "/" + channel + suffix;
}

}  // namespace detail

std::string runtimeDirectory(std::string* error) {
  std::string dir;
  const char* own = std::getenv("CORVENA_RUNTIME_DIR");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (own && *own) {
    dir = own;
  } else if (xdg && *xdg) {
    dir = std::string(xdg) + "/corvena";
  } else {
    dir = "/tmp/corvena-" + std::to_string(static_cast<unsigned long>(geteuid()));
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  struct stat st {};
  // lstat, not stat: a symbolic link is seen as the link itself and fails the directory test
  // below.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      setError(error, "cannot examine the runtime directory " + dir + ": " + std::strerror(errno));
      return std::string();
    }
    // EEXIST is let through, because another process may have made the directory since the first
    // look; the second lstat then examines what is there.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      setError(error, "cannot create the runtime directory " + dir + ": " + std::strerror(errno));
      return std::string();
    }
    if (::lstat(dir.c_str(), &st) != 0) {
      setError(error, "cannot examine the runtime directory " + dir + ": " + std::strerror(errno));
      return std::string();
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    setError(error, "the runtime directory " + dir + " is not a directory");
    return std::string();
  }
  if (st.st_uid != geteuid()) {
    setError(error, "the runtime directory " + dir + " belongs to another user");
    return std::string();
  }
  // Any permission bit for group or others refuses the directory: 0750 leaves 050 here.
  if ((st.st_mode & 077) != 0) {
    setError(error, "the runtime directory " + dir + " is open to other users (it must have mode 0700)");
    return std::string();
  }
  return dir;
}

std::string channelAddress(const std::string& className) {
  if (!detail::validChannelFileName(className)) return std::string();
  const std::string dir = runtimeDirectory();
  if (dir.empty()) return std::string();
  return detail::channelFile(dir, className, ".sock");
}

}  // namespace corvena
