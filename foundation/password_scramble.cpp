// Stored-password forms and the password keys. See password_scramble.h.
#include "foundation/password_scramble.h"

#include "foundation/hex_text.h"
#include "foundation/lock.h"
#include "foundation/process_state.h"
#include "foundation/rc4.h"
#include "foundation/text_slice.h"

#include <cstdio>
#include <string>

namespace brask {
namespace {

// The built-in keys; stored values written by earlier versions depend on them.
constexpr const char* kDefaultKeys[3] = {"KVEB=MORTU", "TorvQuilan", "PRAXT73460"};
// The order follows PasswordKind: ReadKeyFile stores an entry at the position of its name, and
// PasswordKey picks the text by the enum's number, so the three lists must change together.
constexpr const char* kKeyNames[3] = {kAuthPasswordKeyName, kDialUpPasswordKeyName,
                                      kSocksPasswordKeyName};
// The key file is a few short lines; anything longer is not a key file.
constexpr size_t kMaxKeyFileSize = 4096;

// One lock covers the flag and the texts, so no caller can see the flag set while the texts are
// still being filled.
struct PasswordKeys {
  Lock lock;
  bool loaded GUARDED_BY(lock) = false;
  SharedString keys[3] GUARDED_BY(lock);

  PasswordKeys() { lock.Create(); }
};

PasswordKeys& Keys() {
  static PasswordKeys keys; // thread-safe initialisation
  return keys;
}

// Reads the key file of the program folder into keysOut (entries it lacks keep their value).
void ReadKeyFile(SharedString* keysOut) {
  const SharedString folder = ProgramFolder();
  if (folder.IsEmpty()) {
    return;
  }
  // Folder and file name are joined without a separator, so this relies on ProgramFolder ending in
  // '/'.
  const std::string path = std::string(folder.CStr()) + kPasswordKeyFileName;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return; // the file is optional
  }
  // One byte more than the limit is asked for, so that an overlong file shows itself: a read of
  // 4097 bytes means too long, and the whole file is then ignored, not cut.
  std::string content(kMaxKeyFileSize + 1, '\0');
  const size_t n = std::fread(content.data(), 1, content.size(), file);
  if (std::fclose(file) != 0 || n > kMaxKeyFileSize) {
    return;
  }
  content.resize(n);
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) {
      end = content.size();
    }
    std::string line = content.substr(at, end - at);
    // When the last line has no line feed, this steps to size + 1, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#' || line[0] == ';') {
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals + 1 == line.size()) {
      continue;
    }
    const std::string name = line.substr(0, equals);
    // A name that occurs twice keeps the value of its last line. The comparison is exact, so a
    // blank before the '=' makes the name unknown.
    for (int k = 0; k < 3; ++k) {
      if (name == kKeyNames[k]) {
        keysOut[k] = SharedString::FromBytes(line.data() + equals + 1,
                                             static_cast<int32_t>(line.size() - equals - 1));
      }
    }
  }
}

} // namespace

SharedString PasswordKey(PasswordKind kind) {
  PasswordKeys& keys = Keys();
  LockGuard guard(keys.lock);
  if (!keys.loaded) {
    // The built-in texts go in first because ReadKeyFile changes only the entries it finds. All of
    // it runs under the lock, so callers arriving during the first read wait for the complete set.
    for (int k = 0; k < 3; ++k) {
      keys.keys[k] = SharedString(kDefaultKeys[k]);
    }
    ReadKeyFile(keys.keys);
    keys.loaded = true;
  }
  return keys.keys[static_cast<int>(kind)];
}

void ReloadPasswordKeys() {
  PasswordKeys& keys = Keys();
  LockGuard guard(keys.lock);
  keys.loaded = false;
}

SharedString UnscramblePassword(const SharedString& stored, const SharedString& key) {
  if (stored.Length() <= 2) {
    return SharedString();
  }
  const TextSlice text(stored);
  if (text.StartsWithNoCase(TextSlice("22", 2))) {
    SharedString password;
    if (key.IsEmpty()) {
      return password;
    }
    // Digits start at index 2, behind the prefix. The condition asks for the second digit of the
    // pair, so an odd last digit is ignored: a length of 7 gives the pairs 2/3 and 4/5 and leaves
    // out index 6.
    for (int32_t pair = 0; 3 + 2 * pair < stored.Length(); ++pair) {
      const int value =
          HexDigitValue(stored.At(2 + 2 * pair)) * 16 + HexDigitValue(stored.At(3 + 2 * pair));
      // Keys have ten characters; the index runs modulo 10 (and within a shorter key).
      const char keyChar = key.At((pair % 10) % key.Length());
      // XOR undoes itself: the pair "20" under a key byte of 0x61 gives 0x41, 'A'.
      password.AppendChar(static_cast<char>((value ^ static_cast<uint8_t>(keyChar)) & 0xFF));
    }
    return password;
  }
  if (text.StartsWithNoCase(TextSlice("23", 2))) {
    return Rc4HexDecipher(stored, key);
  }
  if (text.StartsWithNoCase(TextSlice("10", 2))) {
    SharedString password = SharedString::FromBytes(stored.Data() + 2, stored.Length() - 2);
    password.TrimRight();
    return password;
  }
  return SharedString();
}

SharedString ScramblePassword(const SharedString& password, const SharedString& key,
                              bool scramble) {
  if (scramble) {
    // The cipher text is returned as it comes; a prefix is added here only for the plain form.
    return Rc4HexEncipher(password, key);
  }
  SharedString stored("10");
  stored.AppendString(password);
  return stored;
}

void WipeSecret(SharedString& secret) {
  if (secret.Length() > 0) {
    // Writing through a volatile pointer keeps the compiler from dropping the zeros as dead stores
    // before the string is emptied.
    volatile char* bytes = secret.GetBuffer();
    for (int32_t i = 0; i < secret.Length(); ++i) {
      bytes[i] = 0;
    }
  }
  secret.Clear();
}

} // namespace brask
