#include "frontends/terminal/terminal_output.h"

#include <unistd.h>

#include <cerrno>

namespace vpc::term {

namespace {

// Once this much of the buffer's front has gone, it is moved down rather than kept.
constexpr size_t COMPACT_BYTES = 64 * 1024;

}  // namespace

void OutputQueue::open(int fd) {
  close();
  fd_ = fd;
}

void OutputQueue::close() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
  discard();
}

void OutputQueue::push(std::string_view data) {
  if (fd_ < 0) {
    return;
  }
  bytes_.append(data);
  flush();
}

bool OutputQueue::flush() {
  while (sent_ < bytes_.size()) {
    if (fd_ < 0) {
      discard();
      break;
    }
    const ssize_t written = ::write(fd_, bytes_.data() + sent_, bytes_.size() - sent_);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;  // the link is full: the rest goes at the next chance
      }
      discard();  // the terminal is gone: nothing will ever take it
      break;
    }
    sent_ += static_cast<size_t>(written);
    written_ += static_cast<uint64_t>(written);
  }
  if (sent_ == bytes_.size()) {
    bytes_.clear();
    sent_ = 0;
  } else if (sent_ >= COMPACT_BYTES) {
    bytes_.erase(0, sent_);
    sent_ = 0;
  }
  return !busy();
}

void OutputQueue::discard() {
  bytes_.clear();
  sent_ = 0;
}

}  // namespace vpc::term
