// The bytes on their way to the terminal. A slow link (a modem, a poor SSH connection) takes a
// picture's bytes slower than the virtual PC makes pictures: the writes must never hold the
// emulated machine up. The queue writes what the link takes now and keeps the rest; the
// front-end makes no new picture while one is still on its way, so the newest is the one that
// goes next and the pace of the machine does not depend on the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vpc::term {

class OutputQueue {
 public:
  OutputQueue() = default;
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;
  ~OutputQueue() { close(); }

  // Writes to this descriptor, which is non-blocking (a descriptor of its own, so that the
  // shell's standard output keeps its flags); taken over and closed by close(). -1: nowhere.
  void open(int fd);
  void close();
  int fd() const { return fd_; }

  // Bytes are still waiting for the link.
  bool busy() const { return sent_ < bytes_.size(); }
  // Queues bytes behind what waits, and writes what the link takes now.
  void push(std::string_view data);
  // Writes what the link takes now; true when nothing waits any more.
  bool flush();
  // What waits is no longer wanted (the screen is drawn afresh anyway).
  void discard();

  // Bytes handed to the link since open.
  uint64_t bytes_written() const { return written_; }

 private:
  int fd_ = -1;
  std::string bytes_;
  size_t sent_ = 0;
  uint64_t written_ = 0;
};

}  // namespace vpc::term
