// ZoneScope: runs a test with TZ set to a zone and restores the previous zone afterwards.
// Only for single-threaded tests.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace brask {

// Runs with TZ set to a zone and restores the previous zone afterwards.
class ZoneScope {
public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ"); // NOLINT(concurrency-mt-unsafe): single-threaded test
    hadOld_ = old != nullptr;
    if (hadOld_) {
      old_ = old;
    }
    setenv("TZ", zone, 1); // NOLINT(concurrency-mt-unsafe): single-threaded test
    tzset();
  }

  ~ZoneScope() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1); // NOLINT(concurrency-mt-unsafe): single-threaded test
    } else {
      unsetenv("TZ"); // NOLINT(concurrency-mt-unsafe): single-threaded test
    }
    tzset();
  }

private:
  bool hadOld_ = false;
  std::string old_;
};

} // namespace brask
