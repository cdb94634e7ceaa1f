#include "frontends/headless/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vpc::headless {

namespace {

constexpr size_t READ_CHUNK_BYTES = 64 * 1024;

}  // namespace

bool read_file(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    text.reserve(static_cast<size_t>(info.st_size));
  }
  for (;;) {
    const size_t at = text.size();
    text.resize(at + READ_CHUNK_BYTES);
    const ssize_t got = ::read(fd, text.data() + at, READ_CHUNK_BYTES);
    if (got < 0 && errno == EINTR) {
      text.resize(at);
      continue;
    }
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      text.resize(at);
      ::close(fd);
      if (error != 0) {
        // A directory, a file of the kernel that cannot be read, a failing disk.
        text.clear();
        reason = std::strerror(error);
        return false;
      }
      return true;
    }
    text.resize(at + static_cast<size_t>(got));
  }
}

}  // namespace vpc::headless
