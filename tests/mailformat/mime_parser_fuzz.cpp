// libFuzzer target: the MIME parser on arbitrary message files, with archive listing (RAR and
// zip), TNEF unpacking, embedded messages and every decoder reachable; the first byte chooses
// parse options, the rest is the message file. It also holds the structure check of arriving
// messages to the parser: whenever the parse completes, a check that accepts the message must give
// the parser's deepest part level and must not accept a message in which the parser (at any
// embedded level) met a header block past its bound, and a check that refuses the message as too
// deep must do so only when the parser reached its limit. The check may refuse a header where
// the parser would not read it whole (it measures the message's header lines, and embedded
// messages that a parse stopped early never reaches). Built only by the clang "fuzz" preset
// (scripts/build_and_test.sh fuzz).
#include "mailformat/mail_message.h"
#include "mailformat/message_structure.h"
#include "mailformat/mime_parser.h"
#include "mailformat/rar_library.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/mailformat/fuzz_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brask;
  static const bool rarStarted = RarLibrary::Start() == 1; // RAR archives are probed and listed
  static_cast<void>(rarStarted);
  if (size < 1) {
    return 0;
  }
  uint64_t options = 0;
  if ((data[0] & 1) != 0) {
    options |= kParseListArchives;
  }
  if ((data[0] & 2) != 0) {
    options |= kParseExtractArchives;
  }
  if ((data[0] & 4) != 0) {
    options |= kParseReceivedHosts | kParseQpAddCr;
  }
  if ((data[0] & 8) != 0) {
    options |= kParseWholeMessage;
  }
  ++data;
  --size;
  const SharedString path = WriteFuzzInput("message.eml", data, size);
  MailMessage message;
  uint32_t deepest = 0;
  bool headerCut = false;
  int result = 0;
  {
    MimeParser parser(true); // the part files go with it
    parser.SetInflateLimit(1 << 20);
    parser.SetArchiveBudget(1 << 20);
    int32_t counter = 0;
    result = ParseMessageFile(parser, path, message, &counter, false, &options);
    deepest = parser.DeepestLevel();
    headerCut = parser.HeaderCut();
  }
  MessageStructureCheck check;
  check.Feed(data, size);
  check.Finish();
  if (result == 0) {
    const bool tooDeep = deepest >= static_cast<uint32_t>(kMaxPartLevel);
    bool agrees = true;
    switch (check.Result()) {
    case MessageStructureCheck::Verdict::kAcceptable:
      agrees = !tooDeep && !headerCut && check.DeepestLevel() == deepest;
      break;
    case MessageStructureCheck::Verdict::kTooDeep:
      agrees = tooDeep;
      break;
    default: // a header refused: the check stopped there
      break;
    }
    if (!agrees) {
      std::abort();
    }
  }
  return 0;
}
