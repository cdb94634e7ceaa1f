// The runner's output files, whole or absent: each is written under a temporary name beside its
// target and renamed into place only when the whole run ended well. A failure removes the
// temporary files; so does a signal that ends the runner (SIGINT, SIGTERM, SIGHUP, SIGQUIT, a
// crash), whose handler also ends the encoder first. Nothing the run did not create is removed:
// a target that was there before stays as it was unless the run ends well.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vpc::headless {

class OutputFiles {
 public:
  // Installs the signal handlers that remove the temporary files.
  OutputFiles();
  // Removes whatever was not committed, and the handlers.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // The name to write the output for target under: a new empty file beside it, hidden, with the
  // target's ending (which tells the screen's format). Where the target is not a plain file (a
  // named pipe, a device such as /dev/null) there is nothing to rename: the target itself. On
  // error: empty, and reason says why.
  std::string begin(const std::string& target, std::string* reason);
  // The encoder's process: a signal ends it before the files are removed.
  void set_encoder(pid_t pid);

  // Renames every file into place. On error: false, and not_written names what was not; the
  // files not yet renamed are removed.
  bool commit_all(std::string* not_written);
  // Removes every temporary file. Returns the targets not written, "a, b and c".
  std::string abandon_all();

 private:
  struct File {
    std::string target;
    std::string temporary;  // empty when written in place
  };
  std::vector<File> files_;
};

// "a", "a and b", "a, b and c".
std::string name_list(const std::vector<std::string>& names);

}  // namespace vpc::headless
