// libFuzzer target: the TNEF decoder on arbitrary streams; the unpacked files it lists are
// deleted again. Built only by the clang "fuzz" preset (scripts/build_and_test.sh fuzz).
#include "foundation/path_helpers.h"
#include "mailformat/tnef_decoder.h"

#include <cstddef>
#include <cstdint>

#include "tests/mailformat/fuzz_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brask;
  const SharedString path = WriteFuzzInput("winmail.dat", data, size);
  WideStringArray names;
  StringArray files;
  StringArray texts;
  static_cast<void>(DecodeTnefFile(path, names, files, texts)); // any result will do
  for (uint32_t i = 1; i <= files.Count(); ++i) {
    static_cast<void>(DeleteFileAt(*files.At(i)));
  }
  return 0;
}
