#include "frontends/headless/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vpc::headless {

namespace {

constexpr size_t READ_CHUNK_BYTES = 64 * 1024;

}  // namespace

bool read_script_file(const std::string& path, std::string& text, std::string& reason,
                      size_t limit_bytes) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  auto too_large = [&] {
    ::close(fd);
    text = std::string();
    reason = "larger than " + std::to_string(limit_bytes) + " bytes (" +
             std::to_string(limit_bytes >> 20) + " MB), the most a key script may hold";
    return false;
  };
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<uint64_t>(info.st_size) > limit_bytes) {
      return too_large();
    }
    text.reserve(static_cast<size_t>(info.st_size) + 1);
  } else {
    // A pipe or a device tells no size: room for the limit at once, so that growing never
    // holds an old copy beside a new one. Only what is read takes memory.
    text.reserve(limit_bytes + 1);
  }
  for (;;) {
    const size_t at = text.size();
    // One byte beyond the limit tells a file of exactly the limit from a larger one.
    const size_t chunk = std::min(READ_CHUNK_BYTES, limit_bytes + 1 - at);
    if (text.capacity() < at + chunk) {
      // Grown by doubling, but never past the limit.
      text.reserve(std::min(limit_bytes + 1, std::max(2 * text.capacity(), at + chunk)));
    }
    text.resize(at + chunk);
    const ssize_t got = ::read(fd, text.data() + at, chunk);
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
    if (text.size() > limit_bytes) {
      return too_large();
    }
  }
}

}  // namespace vpc::headless
