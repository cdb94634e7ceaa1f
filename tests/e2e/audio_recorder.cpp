// Records what SDL's disk audio driver writes into a FIFO as a sound card would have played it,
// in real time. A card plays what it was given one sample after the other, at its rate, and
// silence while it has nothing: a buffer that comes while the card still plays earlier ones
// follows them; one that comes after the card ran out is played START_S after it came (a card
// starts a period after it is given one), after the silence the card played meanwhile. The driver
// writes from the device's thread; while the program keeps that thread asleep (the speaker silent)
// nothing comes, and the recording's time axis follows real time, gaps included. Data already
// waiting when the recorder comes for it goes on as it is: when it came is not known, and it came
// after no wait. The driver must write each buffer as it goes (audio_unbuffered.cpp).
//
// Usage: audio_recorder FIFO recording.raw (raw 32-bit float mono samples at 48 kHz). Ends when
// the writer closes the FIFO.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double SAMPLE_RATE_HZ = 48000.0;
constexpr size_t SAMPLE_BYTES = sizeof(float);
// One device buffer (256 samples).
constexpr double START_S = 256 / SAMPLE_RATE_HZ;

double now_s() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIFO recording.raw\n", argv[0]);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);  // waits for the writer
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<char> recording;
  std::vector<char> buffer(65536);
  double played_until_s = -1;  // when the card has played all it was given, -1 before any
  int64_t gaps = 0;
  double gap_s = 0;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const bool waited = ::poll(&ready, 1, 0) == 0;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      std::perror("read");
      return 1;
    }
    if (got == 0) {
      break;  // the writer closed the device
    }
    const double at_s = now_s();
    if (played_until_s < 0) {
      played_until_s = at_s + START_S;
    }
    if (waited && at_s > played_until_s && recording.size() % SAMPLE_BYTES == 0) {
      // The card ran out before this came: the silence it played meanwhile.
      const auto silence =
          static_cast<int64_t>(std::llround((at_s + START_S - played_until_s) * SAMPLE_RATE_HZ));
      if (silence > 0) {
        recording.resize(recording.size() + static_cast<size_t>(silence) * SAMPLE_BYTES, 0);
        ++gaps;
        gap_s += static_cast<double>(silence) / SAMPLE_RATE_HZ;
      }
      played_until_s = at_s + START_S;
    }
    recording.insert(recording.end(), buffer.begin(), buffer.begin() + got);
    played_until_s += static_cast<double>(got) / SAMPLE_BYTES / SAMPLE_RATE_HZ;
  }
  ::close(fd);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 2;
  }
  const bool written = std::fwrite(recording.data(), 1, recording.size(), out) == recording.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[2]);
    return 1;
  }
  std::printf("recorded %.3f s, %lld silences of %.3f s in all filled in\n",
              static_cast<double>(recording.size() / SAMPLE_BYTES) / SAMPLE_RATE_HZ,
              static_cast<long long>(gaps), gap_s);
  return 0;
}
