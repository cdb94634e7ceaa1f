// WAV files of 16-bit mono samples (RIFF, PCM), written as they come.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vpc {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or replaces) the file and writes a header for an empty recording. False when the
  // file cannot be created.
  bool open(const std::string& path, int sample_rate_hz);
  bool write(const int16_t* samples, size_t count);
  // Puts the recording's length into the header and closes the file. False on any I/O error
  // since open.
  bool close();
  uint64_t samples_written() const { return samples_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t samples_ = 0;
  uint32_t rate_hz_ = 0;
  bool failed_ = false;
};

}  // namespace vpc
