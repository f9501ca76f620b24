// A fresh program folder for a test: a new temporary folder named by BRASK_HOME, removed again
// at the end. The current folder is restored too (the application context enters the folder).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brask {

class TestHome {
public:
  TestHome() {
    char pattern[] = "/tmp/brask-config-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      path_ = pattern;
    }
    saved_ = std::filesystem::current_path();
    setenv("BRASK_HOME", path_.c_str(), 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
  }

  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  ~TestHome() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
    std::filesystem::remove_all(path_, ignored);
    unsetenv("BRASK_HOME"); // NOLINT(concurrency-mt-unsafe): no other thread runs
  }

  const std::string& Path() const { return path_; }

  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::string Read(const std::string& name) const { return ReadFileBytes(Path(name)); }

  static std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  std::string path_;
  std::filesystem::path saved_;
};

} // namespace brask
