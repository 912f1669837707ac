// One of the two programs that ql_unpack carries, made ready to start.
//
// On Linux the image is started from memory (see platform::InMemoryProgram), so neither
// the output directory's file system nor TMPDIR has to allow running programs. Where that
// is not offered, or the system refuses to start it, the image is written as a file into
// the run's private directory and started from there; a failure then says why (for
// instance that the directory is on a file system mounted noexec).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "QL_unpack/program_images.h"
#include "platform/platform.h"

namespace ql::unpack {

class CarriedProgram {
 public:
  // `name` is its file name when written out (tool1.exe, tool2.exe).
  CarriedProgram(std::string name, ProgramImage image) : name_(std::move(name)), image_(image) {}

  // Loads it into memory where the system allows; otherwise writes it as a file into
  // `directory` at once. Fails only when neither works.
  platform::OsStatus Prepare(const std::string& directory);
  // Starts it and waits; safe to call from several threads at once.
  platform::OsStatus Run(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                         int& exitCode, const std::string& stdoutPath = std::string());
  // The file written for it, or its name when it runs from memory: for messages.
  std::string Shown();

 private:
  platform::OsStatus WriteFile();

  std::string name_;
  ProgramImage image_;
  std::string directory_;
  platform::InMemoryProgram memory_;
  std::atomic<bool> memoryRuns_{true};  // false once starting it from memory failed
  std::mutex fileMutex_;  // guards file_ and fileFailure_
  std::string file_;      // the written file, once there is one
  std::string fileFailure_;
};

}  // namespace ql::unpack
