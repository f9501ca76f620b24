// Parse, write, parse: messages of the parser's corpus and of the writer's golden files are
// parsed, written back with WriteMessageFile and parsed again; the second record holds the same
// addresses, subject, bodies and parts (names, kinds and bytes) as the first, and writing the
// second record gives the same file as writing the first (boundaries aside).
#include "config/app_context.h"
#include "foundation/date_time.h"
#include "foundation/digest.h"
#include "foundation/status_codes.h"
#include "mailformat/mime_parser.h"
#include "mailformat/mime_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/config/test_home.h"
#include "wide_lines.h"

namespace brask {
namespace {

class MimeRoundTrip : public ::testing::Test {
protected:
  void SetUp() override {
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    ASSERT_NE(CreateAppContext(), nullptr);
    std::filesystem::create_directory(home_.Path("MSG-OUT"));
  }

  void TearDown() override { DeleteAppContext(); }

  // Parses the file into message (part files owned by parser) and, as a processing pipeline
  // does before it writes a message again, drops the parts that only stand for something the
  // record already holds or that were unpacked from another part: the HTML body file, the whole
  // message, parts taken from embedded messages, archive entries, uuencoded and TNEF contents.
  static void Parse(MimeParser& parser, const std::string& path, MailMessage& message) {
    int32_t counter = 0;
    const uint64_t options = 0;
    ASSERT_EQ(
        ParseMessageFile(parser, SharedString(path.c_str()), message, &counter, false, &options),
        kOk)
        << path;
    for (const int32_t kind : {kPartHtmlBody, kPartWholeMessage, kPartFromEmbedded, kPartInZip,
                               kPartInRar, kPartUuencoded, kPartFromTnef}) {
      message.RemovePartsOfKind(kind);
    }
  }

  // Writes the record into the spool; the new file's path.
  static std::string Write(const MailMessage& message) {
    MimeWriter writer;
    SharedString path;
    EXPECT_EQ(WriteMessageFile(writer, message, "braskgate 1.0", "gw.example.org", path, "MSG-OUT",
                               nullptr),
              kOk);
    return Str(path);
  }

  TestHome home_;
  FixedClock clock_{CalendarDate::Of(2026, 3, 2), TimeOfDay::Of(9, 5, 7), 3600};
  ClockOverride clockOverride_{clock_};
};

std::string Addresses(const char* field, const MailAddressList& list) {
  std::string out;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    out += std::string(field) + " " + Utf8(list.At(i)->displayName) + " <" +
           Str(list.At(i)->address) + ">\n";
  }
  return out;
}

// The bytes without the line ends at their end: a stored signed entity is copied as the body
// with an empty line after it, which lies after its closing delimiter (RFC 2046 section 5.1.1:
// the epilogue), outside the content the signature covers.
std::string WithoutFinalLineEnds(std::string bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) {
    bytes.pop_back();
  }
  return bytes;
}

// What a round trip must keep of a record.
std::string Describe(const MailMessage& message) {
  std::string out = Addresses("from", message.from) + Addresses("to", message.to) +
                    Addresses("cc", message.cc) + Addresses("reply-to", message.replyTo) +
                    "subject " + Utf8(message.subject) + "\n";
  for (const std::string& line : Utf8Lines(message.textLines)) {
    out += "text " + line + "\n";
  }
  for (const std::string& line : Utf8Lines(message.htmlLines)) {
    out += "html " + line + "\n";
  }
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo* part = message.parts.At(i);
    const std::string bytes = WithoutFinalLineEnds(TestHome::ReadFileBytes(Str(part->Path())));
    out += "part " + std::to_string(part->kind) + " " + Utf8(part->displayName) + " " +
           Str(Md5Hex(bytes.data(), bytes.size())) + " " + Str(part->contentId) + "\n";
  }
  return out;
}

// The file with every boundary of its top-level and nested multiparts replaced by one word.
std::string WithoutBoundaries(std::string text) {
  for (size_t at = text.find("_NextPart_"); at != std::string::npos;
       at = text.find("_NextPart_", at)) {
    text.replace(at, 39, "BOUNDARY");
  }
  return text;
}

TEST_F(MimeRoundTrip, ParseWriteParse) {
  const std::string corpus = std::string(BRASK_FIXTURES) + "/mailformat/corpus/";
  const std::string golden = std::string(BRASK_FIXTURES) + "/mailformat/writer/";
  const std::string inputs[] = {
      corpus + "alternative.eml",   corpus + "mixed.eml",
      corpus + "related.eml",       corpus + "report.eml",
      corpus + "encoded_names.eml", corpus + "digest.eml",
      corpus + "signed.eml",        golden + "alternative.ref",
      golden + "html_only.ref",     golden + "related.ref",
      golden + "mixed.ref",         golden + "report.ref",
      golden + "report_bit37.ref",  golden + "calendar.ref",
      golden + "tnef_embedded.ref", golden + "receipt_priority5.ref",
      golden + "stored_opaque.ref", golden + "text_only.ref",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    MimeParser first(true);
    MailMessage parsed;
    Parse(first, input, parsed);
    const std::string written = Write(parsed);
    MimeParser second(true);
    MailMessage reparsed;
    Parse(second, written, reparsed);
    EXPECT_EQ(Describe(reparsed), Describe(parsed));
    // A message without an identifier gets one when it is written, and keeps it from then on.
    EXPECT_FALSE(reparsed.messageId.IsBlank());
    if (!parsed.messageId.IsBlank()) {
      EXPECT_EQ(Str(reparsed.messageId), Str(parsed.messageId));
    }
    const std::string rewritten = Write(reparsed);
    EXPECT_EQ(WithoutBoundaries(WithoutFinalLineEnds(TestHome::ReadFileBytes(rewritten))),
              WithoutBoundaries(WithoutFinalLineEnds(TestHome::ReadFileBytes(written))));
  }
}

} // namespace
} // namespace brask
