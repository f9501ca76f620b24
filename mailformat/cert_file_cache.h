// Results made from certificate and key files, kept between calls by file. Reading a certificate
// or a key through the library's decoders costs far more than checking it, and the outbound checks
// read the same few files (the CA file, the signing and the encryption certificate) for every
// message. An entry is kept with the SHA-256 digest of the bytes it was made from and is used only
// while the file still holds exactly those bytes: the file is read (not parsed) on every use, so a
// replaced file counts from the next call on. A result is kept only when the file had the same
// bytes before and after it was made. At most kMaxEntries files per cache; the oldest gives way.
// Any thread.
#pragma once

#include "foundation/shared_string.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace brask {

using FileDigest = std::array<uint8_t, 32>;

// The SHA-256 digest of the whole file; false for a blank path, a file that cannot be read or one
// larger than limitBytes. The bytes read are wiped from memory.
[[nodiscard]] bool DigestFile(const SharedString& path, uint64_t limitBytes, FileDigest& digestOut);

template <typename Value>
class FileResultCache {
public:
  static constexpr size_t kMaxEntries = 64;

  explicit FileResultCache(uint64_t limitBytes) : limitBytes_(limitBytes) {}

  // The kept value for the file when it still has the bytes the value was made from; otherwise
  // make() (the uncached way), kept when keep(value) holds.
  template <typename Make, typename Keep>
  Value Get(const SharedString& path, Make make, Keep keep) {
    FileDigest before{};
    if (!DigestFile(path, limitBytes_, before)) {
      return make();
    }
    const std::string key(path.CStr());
    {
      const std::lock_guard<std::mutex> guard(lock_);
      const auto found = entries_.find(key);
      if (found != entries_.end() && found->second.first == before) {
        return found->second.second;
      }
    }
    Value value = make();
    FileDigest after{};
    if (!keep(value) || !DigestFile(path, limitBytes_, after) || after != before) {
      return value;
    }
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(key);
    if (found != entries_.end()) {
      found->second = {before, value};
      return value;
    }
    if (entries_.size() >= kMaxEntries) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
    entries_.emplace(key, std::make_pair(before, value));
    order_.push_back(key);
    return value;
  }

private:
  const uint64_t limitBytes_;
  std::mutex lock_;
  std::unordered_map<std::string, std::pair<FileDigest, Value>> entries_;
  std::deque<std::string> order_;
};

} // namespace brask
