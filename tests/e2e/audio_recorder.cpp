// Records what SDL's disk audio driver writes into a FIFO as a sound card would have played it,
// in real time. The driver writes from the device's thread; while the program keeps that thread
// asleep (the speaker silent) nothing comes, where a sound card would have gone on playing
// silence. So when a buffer comes later after the one before than that one lasts, the silence
// the card played meanwhile goes in first, and the recording's time axis follows real time,
// gaps included.
//
// Only a gap after silence is certain to be the device asleep; a buffer late in the middle of a
// tone is the device's thread held up, which a sound card rides out on what it holds
// (CARD_BUFFER_S): only a gap longer than that breaks the tone, as it would be heard. Data
// already waiting when the recorder comes for it goes on as it is: when it came is not known,
// and it came after no wait. The driver must write each buffer as it goes (audio_unbuffered.cpp).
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
constexpr double CARD_BUFFER_S = 0.021;
constexpr size_t SAMPLE_BYTES = sizeof(float);
// The recording ends in silence when its last TAIL_SAMPLES (one device buffer) are all below
// SILENT_LEVEL (where the program lets its device sleep).
constexpr size_t TAIL_SAMPLES = 256;
constexpr float SILENT_LEVEL = 1.0e-4f;

double now_s() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

bool ends_in_silence(const std::vector<char>& recording) {
  const size_t samples = recording.size() / SAMPLE_BYTES;
  if (samples < TAIL_SAMPLES) {
    return true;
  }
  for (size_t i = samples - TAIL_SAMPLES; i < samples; ++i) {
    float v = 0;
    std::memcpy(&v, recording.data() + i * SAMPLE_BYTES, SAMPLE_BYTES);
    if (std::fabs(v) >= SILENT_LEVEL) {
      return false;
    }
  }
  return true;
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
  double last_s = -1;        // when the last data came
  double last_length_s = 0;  // how long it plays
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
    if (last_s >= 0 && waited && recording.size() % SAMPLE_BYTES == 0) {
      double late_s = at_s - last_s - last_length_s;
      if (!ends_in_silence(recording)) {
        late_s -= CARD_BUFFER_S;
      }
      const auto silence = static_cast<int64_t>(std::llround(late_s * SAMPLE_RATE_HZ));
      if (silence > 0) {
        recording.resize(recording.size() + static_cast<size_t>(silence) * SAMPLE_BYTES, 0);
        ++gaps;
        gap_s += static_cast<double>(silence) / SAMPLE_RATE_HZ;
      }
    }
    recording.insert(recording.end(), buffer.begin(), buffer.begin() + got);
    last_s = at_s;
    last_length_s = static_cast<double>(got) / SAMPLE_BYTES / SAMPLE_RATE_HZ;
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
