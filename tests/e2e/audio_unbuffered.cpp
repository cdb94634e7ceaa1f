// Loaded into the program by audio.sh (LD_PRELOAD): the file SDL's disk audio driver writes to
// (SDL_DISKAUDIOFILE) is opened unbuffered. Through the C library's buffer a FIFO receives the
// device's buffers four at a time, and the last few before the device's thread sleeps only
// after it wakes; unbuffered, each arrives when the device's thread writes it, and the recorder
// (audio_recorder.cpp) can tell when the sound card would have played it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFunction = FILE* (*)(const char*, const char*);

FILE* open_with(const char* name, const char* path, const char* mode) {
  auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, name));
  if (real == nullptr) {
    return nullptr;
  }
  FILE* file = real(path, mode);
  const char* audio_file = std::getenv("SDL_DISKAUDIOFILE");
  if (file != nullptr && path != nullptr && audio_file != nullptr &&
      std::strcmp(path, audio_file) == 0) {
    std::setvbuf(file, nullptr, _IONBF, 0);
  }
  return file;
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  return open_with("fopen", path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  return open_with("fopen64", path, mode);
}
