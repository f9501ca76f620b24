// The message parser: the top-level header fields, dates, Received hosts, the content-type
// classification, display names of parts, and ParseMessageFile over literal messages and over
// the corpus of tests/fixtures/mailformat/corpus (built and read by python3's email package).
#include "config/app_context.h"
#include "foundation/base64.h"
#include "foundation/charset.h"
#include "foundation/digest.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "mailformat/file_type_probe.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "mailformat/received_host.h"
#include "mailformat/rfc822_date.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_context.h"
#include "tests/foundation/file_bytes.h"
#include "tests/foundation/run_command.h"
#include "wide_lines.h"

namespace brask {
namespace {

// A test with an application context whose temporary folder is "tmp/" in the test's folder.
class ParserTest : public TempContextTest {
protected:
  // Writes the message and parses it; the result of ParseMessageFile.
  int Parse(MimeParser& parser, MailMessage& message, const std::string& bytes,
            uint64_t options = 0, bool headersOnly = false) {
    // The message file does not lie in "tmp/", so TempFileCount sees just the files made by
    // parsers. Each call writes under the same name, so a test that parses several messages
    // finishes with one before it starts the next.
    Put("message.eml", bytes);
    int32_t counter = 0;
    const int result =
        ParseMessageFile(parser, SPath("message.eml"), message, &counter, headersOnly, &options);
    // The counter must come back as 0 whatever the result is. Tests that expect a failure or a
    // stop status pass through this check as well, so a parse that ends early has to leave it at 0
    // too.
    EXPECT_EQ(counter, 0);
    return result;
  }

  // The number of files in the temporary folder.
  size_t TempFileCount() const {
    // directory_iterator throws when the folder does not exist. Tests that remove "tmp/" therefore
    // ask std::filesystem::exists afterwards and do not call this.
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path("tmp"))) {
      ++n;
    }
    return n;
  }
};

// The record in the corpus's .ref form (see make_corpus.py).
std::vector<std::string> Render(const MailMessage& message, const std::vector<bool>& compareBytes) {
  // The caller compares the lines as one vector, so their order is part of the format: text lines,
  // HTML lines, parts in record order, then the two depths. A line added or moved here needs the
  // same change in the .ref files.
  std::vector<std::string> lines;
  for (const std::string& line : Utf8Lines(message.textLines)) {
    lines.push_back("text " + line);
  }
  for (const std::string& line : Utf8Lines(message.htmlLines)) {
    lines.push_back("html " + line);
  }
  // Part numbers run from 1 to Count() while compareBytes is indexed from 0, hence the i - 1
  // below.
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo& part = *message.parts.At(i);
    // The asterisk marks a part whose bytes are not compared. It has to be the same text as in the
    // .ref line, since the whole line is compared.
    std::string digest = "*";
    // The size check matters when the parse gives more parts than the .ref file lists. The surplus
    // parts get "*" instead of a read past the vector, and the comparison then fails on the extra
    // lines.
    if (i - 1 < compareBytes.size() && compareBytes[i - 1]) {
      const std::string bytes = FileBytes(Str(part.Path()));
      digest = Str(Md5Hex(bytes.data(), bytes.size()));
      // The comparison is by exact text, so the digest is brought to lower case, the form the .ref
      // lines need.
      for (char& ch : digest) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
    }
    lines.push_back("part " + std::to_string(part.kind) + " " + digest + " " +
                    Utf8(part.displayName));
  }
  lines.push_back("mimeDepth " + std::to_string(message.mimeDepth));
  lines.push_back("embeddedDepth " + std::to_string(message.embeddedDepth));
  return lines;
}

TEST_F(ParserTest, CorpusReadsAsPythonReadsIt) {
  const char* names[] = {"alternative",
                         "related",
                         "mixed",
                         "digest",
                         "report",
                         "nested_messages_30",
                         "nested_multiparts_26",
                         "encoded_names",
                         "uuencode_in_text",
                         "signed"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string want = Fixture(std::string("corpus/") + name + ".ref");
    // An empty reference would make the later comparison meaningless, so the test stops here with
    // the name of the corpus message in the trace.
    ASSERT_FALSE(want.empty());
    const std::vector<std::string> wantLines = SplitLines(want);
    std::vector<bool> compareBytes;
    // Builds one flag for each "part " line, in order, so that flag i - 1 belongs to part i in
    // Render. A line such as "part 0 * a.bin" gives false, and one with a digest in place of the
    // asterisk gives true, which makes Render read and hash that part's file.
    for (const std::string& line : wantLines) {
      if (line.rfind("part ", 0) == 0) {
        compareBytes.push_back(line.find(" * ") == std::string::npos);
      }
    }
    // Declared inside the loop so that it is destroyed, and its part files with it, before the
    // next message. Render has to run while it lives because it reads those files through
    // part.Path().
    MimeParser parser(true);
    MailMessage message;
    EXPECT_EQ(Parse(parser, message, Fixture(std::string("corpus/") + name + ".eml")), kOk);
    EXPECT_EQ(Render(message, compareBytes), wantLines);
    EXPECT_EQ(message.flags & kMessageIncomplete, 0u);
  }
  EXPECT_EQ(TempFileCount(), 0u); // every parser deleted its part files
}

// A stop request (the run flag cleared, as SIGTERM does) ends the reading of a long header within
// a few hundred lines: the parse gives kStatusStopping with what it read, and the caller leaves
// the message for the next start. With the flag set the same message is read whole.
TEST_F(ParserTest, StopRequestEndsALongHeader) {
  // The header has 5000 numbered fields and one Subject, far more than the parser may read between
  // two looks at the run flag. Otherwise a parser that ignored the flag could not be told from one
  // that obeys it.
  std::string bytes;
  constexpr int kFields = 5000;
  for (int field = 0; field < kFields; ++field) {
    bytes += "X-Field-" + std::to_string(field) + ": value\r\n";
  }
  bytes += "Subject: long\r\n\r\nbody\r\n";
  for (const bool headersOnly : {true, false}) {
    SCOPED_TRACE(headersOnly ? "headers only" : "whole message");
    MimeParser stopped(true);
    MailMessage cut;
    // The flag belongs to the process, not to the parser, so it is set back right after the parse
    // and before the expectations. Left cleared, it would also stop the second parse below and
    // those of later tests.
    SetRunning(false);
    const int result = Parse(stopped, cut, bytes, 0, headersOnly);
    SetRunning(true);
    EXPECT_EQ(result, kStatusStopping);
    // A stopped parse may keep the fields it has read, but no more than one check interval of
    // them. The bound is an upper limit, so a parser that stops sooner passes as well.
    EXPECT_LE(cut.headerFields.Count(), kStopCheckInterval);
    MimeParser whole(true);
    MailMessage read;
    EXPECT_EQ(Parse(whole, read, bytes, 0, headersOnly), kOk);
    // 5000 X-Field lines and the Subject make 5001 fields, which shows that the same bytes are
    // read to the end once the flag is set again.
    EXPECT_EQ(read.headerFields.Count(), static_cast<uint32_t>(kFields + 1));
  }
}

TEST_F(ParserTest, HeaderFields) {
  struct Case {
    const char* label;
    const char* header;
    uint64_t options;
    const char* wantSubject;
    // 3 is the value that stays when no field sets a priority or when the number is out of range,
    // as with "X-Priority: 9".
    int32_t wantPriority;
    uint32_t wantFlags;   // the header bits looked at: 0x10, 0x400, 0x1000, 0x2000, 0x4000
    const char* wantFrom; // display names and addresses, "|" between entries
    const char* wantTo;
    int32_t wantReceived;
    int32_t wantReceipt;
  };

  // Fields act in message order and can override one another. In the first row X-Priority gives 2,
  // and Precedence: bulk ends it at 5 with flag 0x1000. "Importance: HIGH" with trailing blanks
  // gives 1, so neither letter case nor the blanks matter. A repeated Subject replaces the earlier
  // one, whereas To fields add up and drop the entries that are no address. With
  // kParseSubjectDateFromOnly the To, Received and X-Priority fields leave no trace, so the
  // priority stays 3 and the count 0.
  const Case cases[] = {
      {"priority, then importance ignored, then bulk",
       "X-Priority: 2 (High)\r\nImportance: low\r\nPrecedence: bulk\r\n", 0, "", 5, 0x1000, "", "",
       0, 0},
      {"importance while normal", "Importance: HIGH  \r\n", 0, "", 1, 0, "", "", 0, 0},
      {"priority out of range", "X-Priority: 9\r\n", 0, "", 3, 0, "", "", 0, 0},
      {"later subject wins, controls removed", "Subject: first\r\nSubject: a\tb\r\n", 0, "ab", 3, 0,
       "", "", 0, 0},
      {"encoded display name", "From: =?iso-8859-1?q?J=F6rg?= <jorg@example.org>\r\n", 0, "", 3, 0,
       "Jörg <jorg@example.org>", "", 0, 0},
      {"quoted-pairs in a quoted display name unescaped",
       "From: \"Doe, \\\"Jane\\\" \\\\ Co\" <jane@example.org>\r\n", 0, "", 3, 0,
       "Doe, \"Jane\" \\ Co <jane@example.org>", "", 0, 0},
      {"quoted-pair of a plain letter, two entries",
       "To: \"A\\b\" <a@example.org>, \"\\\\\" <c@example.org>\r\n", 0, "", 3, 0, "",
       "Ab <a@example.org>|\\ <c@example.org>", 0, 0},
      {"quoted-pair in a comment name", "From: <c@example.org> (x \\) y)\r\n", 0, "", 3, 0,
       "x ) y <c@example.org>", "", 0, 0},
      {"invalid addresses dropped", "To: not an address, also@\r\nTo: b@example.net\r\n", 0, "", 3,
       0, "", "b@example.net", 0, 0},
      {"flag fields and receipts",
       "X-MIMETrack: x\r\nDKIM-Signature: v=1\r\nDomainKey-Signature: a\r\n"
       "Disposition-Notification-To: a@example.org\r\nReceived: from a\r\nReceived: from b\r\n",
       0, "", 3, 0x10 | 0x2000 | 0x4000, "", "", 2, 1},
      {"only date, subject and from",
       "Subject: s\r\nFrom: a@example.org\r\nTo: b@example.net\r\nReceived: from x\r\n"
       "X-Priority: 1\r\nDate: 3 Mar 2009 10:15 GMT\r\n",
       kParseSubjectDateFromOnly, "s", 3, 0x400, "a@example.org", "", 0, 0},
  };
  // One row carries a Date field. A fixed clock in zone offset 0 keeps the outcome independent of
  // the day and time zone of the machine that runs the test.
  const FixedClock clock(CalendarDate::Of(2020, 1, 1), TimeOfDay::Of(0, 0, 0), 0);
  const ClockOverride useClock(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser(true);
    MailMessage message;
    // Each header text ends with CR LF, so the leading CR LF added here is the empty line that
    // closes the header block.
    ASSERT_EQ(Parse(parser, message, std::string(c.header) + "\r\nbody\r\n", c.options), kOk);
    EXPECT_EQ(Utf8(message.subject), c.wantSubject);
    EXPECT_EQ(message.priority, c.wantPriority);
    // The mask 0x7410 is the sum of the five header bits 0x10, 0x400, 0x1000, 0x2000 and 0x4000.
    // It has to leave out the bits that the body sets: the line "body" alone gives 0x1, as the
    // walk table further down shows.
    EXPECT_EQ(message.flags & 0x7410u, c.wantFlags);
    // Puts "|" between entries and nothing before the first, so an empty list gives an empty
    // string and can be compared with the "" of a row.
    const auto join = [](const MailAddressList& list) {
      std::string text;
      for (uint32_t i = 1; i <= list.Count(); ++i) {
        text += (i > 1 ? "|" : "") + Utf8(list.At(i)->FormatWide());
      }
      return text;
    };
    EXPECT_EQ(join(message.from), c.wantFrom);
    EXPECT_EQ(join(message.to), c.wantTo);
    EXPECT_EQ(message.receivedCount, c.wantReceived);
    EXPECT_EQ(message.receiptRequested, c.wantReceipt);
  }
}

// The charset belongs to the single address, not to the field: two entries of one From field get
// different values because just the first has an encoded word. The message has no body line after
// its empty line, which must still parse as kOk.
TEST_F(ParserTest, AddressCharsetAndIdentifiers) {
  MimeParser parser(true);
  MailMessage message;
  ASSERT_EQ(Parse(parser, message,
                  "From: =?iso-8859-1?q?J=F6rg?= <jorg@example.org>, plain@example.org\r\n"
                  "Message-ID: < <id@host> >\r\nX-Mailer: \"Mailer 1.0\"\r\n\r\n"),
            kOk);
  ASSERT_EQ(message.from.Count(), 2u);
  EXPECT_EQ(message.from.At(1)->charset, kCharsetIso8859_1);
  EXPECT_EQ(message.from.At(2)->charset, kCharsetUsAscii);
  // Blanks and both pairs of angle brackets around the identifier are removed, so "< <id@host> >"
  // becomes "id@host". A part's Content-ID, by contrast, keeps its brackets (see PartStrings).
  EXPECT_EQ(Str(message.messageId), "id@host");
  EXPECT_EQ(Str(message.mailer), "Mailer 1.0");
}

// The result is the moment in the server's zone, not in the sender's. For 10:15 with zone -0500
// the UTC time is 15:15, and a server 60 minutes east shows 16:15. 23:30 PST is eight hours behind
// UTC, so it lands at 07:30 on the next day, here also in the next year. A time without a zone is
// read as UTC: 10:15 on a server 120 minutes east becomes 12:15.
TEST(Rfc822Date, ParsesIntoLocalTime) {
  struct Case {
    const char* label;
    const char* text;
    int32_t utcOffsetMinutes; // of the server's zone (east positive)
    bool want;
    const char* wantText; // YYYY-MM-DD HH:MM:SS
  };

  // The accepted cases agree with python3's email.utils.parsedate_tz moved into the zone, but for
  // the military letter, which python3 does not know (RFC 822 section 5.1: "A" is one hour).
  // Two-digit years, which python3 widens, are refused.
  const Case cases[] = {
      {"numeric zone, server one hour east", "Tue, 3 Mar 2009 10:15:00 -0500", 60, true,
       "2009-03-03 16:15:00"},
      {"no day name, no seconds, GMT", "3 Mar 2009 10:15 GMT", 0, true, "2009-03-03 10:15:00"},
      {"two-digit year", "Tue, 3 Mar 09 10:15:00 +0000", 0, false, ""},
      {"no zone counts as UTC", "Tue, 3 Mar 2009 10:15:00", 120, true, "2009-03-03 12:15:00"},
      {"named zone across midnight", "Mon, 31 Dec 2018 23:30:00 PST", 0, true,
       "2019-01-01 07:30:00"},
      {"military letter", "1 Jan 2010 00:00:00 A", 0, true, "2010-01-01 01:00:00"},
      {"UTC is unknown, taken as zero", "1 Jan 2010 00:00:00 UTC", 60, true, "2010-01-01 01:00:00"},
      {"east zone before 1994 is moved", "1 Jan 1990 00:30:00 +0100", 0, true,
       "1989-12-31 23:30:00"},
      {"month in capitals, commas", "Fri,  13 FEB 2015 08:00:00 +0000", 0, true,
       "2015-02-13 08:00:00"},
      {"unknown month", "3 Foo 2009 10:15:00 +0000", 0, false, ""},
      {"impossible day", "31 Feb 2009 10:15:00 +0000", 0, false, ""},
      {"five-digit year", "3 Mar 20090 10:15:00 +0000", 0, false, ""},
      {"no time", "3 Mar 2009", 0, false, ""},
      {"blank", "   ", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The clock takes its zone offset in seconds while the table gives minutes, so 60 becomes
    // 3600. The override carries the server's zone into the parser and has to be alive during the
    // call.
    const FixedClock clock(CalendarDate::Of(2020, 6, 1), TimeOfDay::Of(12, 0, 0),
                           c.utcOffsetMinutes * 60);
    const ClockOverride useClock(clock);
    DateTime parsed;
    ASSERT_EQ(ParseRfc822Date(SharedString(c.text), parsed), c.want);
    // A refused text has no result to look at, so the parsed value is compared just for the
    // accepted rows.
    if (c.want) {
      EXPECT_EQ(Str(FormatCalendarDate(parsed.date, 2)) + " " +
                    Str(FormatTimeOfDay(parsed.time, 2)),
                c.wantText);
    }
  }
}

TEST(ReceivedHost, BothReaders) {
  struct Case {
    const char* label;
    const char* value;
    bool wantParse;
    bool wantScan;
    const char* wantName; // of the reader that succeeded first (parse, else scan)
    const char* wantAddress;
  };

  const Case cases[] = {
      {"name and bracketed address", "from relay (relay [192.0.2.7]) by gateway", true, true,
       "relay", "192.0.2.7"},
      {"address only", "from [192.0.2.7] by gateway", true, true, "192.0.2.7", "192.0.2.7"},
      {"address at the very end", "from relay 192.0.2.7", false, false, "", ""},
      {"no brackets, address in the text", "from relay (192.0.2.9) by gw", false, true, "relay",
       "192.0.2.9"},
      {"name is an address, nothing after it", "from 192.0.2.8 by gw", true, false, "192.0.2.8",
       "192.0.2.8"},
      {"IPv6 in brackets", "from mx [2001:db8::1] by gw", true, true, "mx", "2001:db8:0:0:0:0:0:1"},
      {"unclosed bracket", "from mx [192.0.2.1 by gw", false, true, "mx", "192.0.2.1"},
      {"From in capitals is not found", "From relay [192.0.2.7]", false, false, "", ""},
      {"first candidate fails, next one parses", "from mx (helo 1x) [x] 192.0.2.3 ;", false, true,
       "mx", "192.0.2.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The start value lets the test see whether a reader that fails has written to its output. A
    // fresh object for each row keeps one row's result out of the next.
    HostAddresses parsed = HostAddresses::FromName(SharedString("untouched"));
    HostAddresses scanned = HostAddresses::FromName(SharedString("untouched"));
    EXPECT_EQ(ParseReceivedFromHost(SharedString(c.value), parsed), c.wantParse);
    EXPECT_EQ(ScanReceivedFromHost(SharedString(c.value), scanned), c.wantScan);
    // When both readers succeed the parser's result is the one compared. The scanner's result is
    // compared in rows where the parser fails.
    const HostAddresses& got = c.wantParse ? parsed : scanned;
    if (c.wantParse || c.wantScan) {
      EXPECT_EQ(Str(got.name), c.wantName);
      ASSERT_EQ(got.addresses.Count(), 1u);
      EXPECT_EQ(Str(got.addresses.At(1)->ToText()), c.wantAddress);
    } else {
      // With both readers failing, neither output may have changed, so a caller can hand in a
      // value and still rely on it after a failure.
      EXPECT_EQ(Str(parsed.name), "untouched");
      EXPECT_EQ(Str(scanned.name), "untouched");
    }
  }
}

TEST_F(ParserTest, ReceivedHostsOnlyWhenAsked) {
  const std::string message = "Received: from relay (relay [192.0.2.7]) by gateway\r\n"
                              "Received: from nowhere by gateway\r\n\r\n";
  // The Received count does not depend on the option: it is 2 in both passes. The host list does,
  // and it takes just fields that yield an address. "from nowhere by gateway" has none, which is
  // why the collected list has 1 entry and not 2.
  for (const bool collect : {false, true}) {
    SCOPED_TRACE(collect ? "collected" : "not collected");
    MimeParser parser(true);
    MailMessage record;
    ASSERT_EQ(Parse(parser, record, message, collect ? uint64_t{kParseReceivedHosts} : 0), kOk);
    EXPECT_EQ(record.receivedCount, 2);
    ASSERT_EQ(record.receivedHosts.Count(), collect ? 1u : 0u);
    if (collect) {
      EXPECT_EQ(Str(record.receivedHosts.At(1)->ToDisplayText()), "relay [192.0.2.7]");
    }
  }
}

TEST(PartFileName, DisplayNames) {
  struct Case {
    const char* label;
    const char* name;
    const char* want;
  };

  // "C:\temp\a:b.txt" loses everything up to the last backslash, then the colon, and ends as
  // "ab.txt". "../../etc/passwd" keeps only its last piece, so no folder of the sender's name
  // survives, and gets a final dot because it has none. ".profile" loses its leading dot and gets
  // no other. Blanks alone give the stand-by name "invalid.att", whereas dots alone give an empty
  // name, which callers have to expect.
  const Case cases[] = {
      {"encoded word", "=?utf-8?q?R=C3=A9sum=C3=A9.pdf?=", "Résumé.pdf"},
      {"drive, folders and a colon", "C:\\temp\\a:b.txt", "ab.txt"},
      {"slash folders", "../../etc/passwd", "passwd."},
      {"only spaces", "   ", "invalid.att"},
      {"no dot", "README", "README."},
      {"leading dot", ".profile", "profile"},
      {"only dots", "...", ""},
      {"forbidden characters", "a\"&*,;<=>?[]^|b.txt", "ab.txt"},
      {"control characters", "a\tb\x01.txt", "ab.txt"},
      {"drive without folder", "D:x.doc", "x.doc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8(MimeParser::PartFileName(SharedString(c.name))), c.want);
  }
  // The name has 304 characters and comes back with 250: 246 times "x" and the 4 of ".exe". The
  // cut is made at the front so that the extension, which tells the file type, stays.
  const std::string longName = std::string(300, 'x') + ".exe";
  EXPECT_EQ(Utf8(MimeParser::PartFileName(SharedString(longName.c_str()))),
            std::string(246, 'x') + ".exe"); // the end of a long name is kept
}

TEST(ContentClassification, TopLevelTypes) {
  struct Case {
    const char* label;
    const char* contentType; // nullptr: no Content-Type field
    uint32_t want;
  };

  // Several values are sums of bits. The bit 0x80000 marks the detached signature and is also in
  // the signed receipt (0x480000 = 0x400000 + 0x80000) and in the opaque signed message (0x280000
  // = 0x200000 + 0x80000). Without an smime-type the message counts as enveloped, 0x10000. The
  // older "x-" names give the same bits, the smime-type is matched in any letter case, and
  // multipart/signed without a protocol sets nothing.
  const Case cases[] = {
      {"no type", nullptr, 0},
      {"detached S/MIME signature", "multipart/signed; protocol=application/pkcs7-signature",
       0x80000},
      {"old S/MIME protocol name", "multipart/signed; protocol=\"application/x-pkcs7-signature\"",
       0x80000},
      {"PGP signature", "multipart/signed; protocol=application/pgp-signature", 0x1000000},
      {"signed without protocol", "multipart/signed", 0},
      {"PGP encrypted", "multipart/encrypted; protocol=application/pgp-encrypted", 0x20000},
      {"signed receipt", "application/pkcs7-mime; smime-type=signed-receipt", 0x480000},
      {"opaque signed", "application/x-pkcs7-mime; smime-type=SIGNED-DATA", 0x280000},
      {"enveloped without smime-type", "application/pkcs7-mime", 0x10000},
      {"report", "multipart/report; report-type=delivery-status", 0x8},
      {"partial", "message/partial; id=x", 0x80},
      {"external body", "message/external-body", 0x100},
      {"PGP signature alone", "application/pgp-signature", 0x1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HeaderFieldArray fields;
    // A null type leaves the field array empty, which is the case of a message without the field.
    // That is not the same as a field with an empty value.
    if (c.contentType != nullptr) {
      HeaderField field;
      ASSERT_TRUE(field.SplitFirstLine(SharedString("Content-Type: ") + c.contentType));
      fields.Append(field);
    }
    // No message is parsed here: the classification needs nothing but the header fields. Since the
    // record is new, the flags afterwards are exactly the bits this one call has set.
    MimeParser parser;
    MailMessage message;
    parser.ClassifyContentType(fields, message);
    EXPECT_EQ(message.flags, c.want);
  }
}

// A record summary for the walk table: flags, bodies and parts.
struct WalkWant {
  // Compared whole, without a mask, so an unexpected extra bit fails the row as well.
  uint32_t flags;
  const char* text; // body lines joined by "|"
  const char* html;
  const char* parts; // "kind:name" joined by "|"
  // 1 for a message without inner parts, 2 for the parts of one multipart, and one more for each
  // multipart inside another.
  int32_t mimeDepth;
};

// No lines give an empty string, so a row expects "" where a message has no body of that kind.
std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += (i > 0 ? "|" : "") + lines[i];
  }
  return text;
}

// The parts as "kind:name" joined by "|".
std::string PartList(const MailMessage& message) {
  std::vector<std::string> parts;
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    parts.push_back(std::to_string(message.parts.At(i)->kind) + ":" +
                    Utf8(message.parts.At(i)->displayName));
  }
  return JoinedLines(parts);
}

TEST_F(ParserTest, PartWalk) {
  struct Case {
    const char* label;
    std::string message;
    WalkWant want;
  };

  // Each of these three prefixes ends with the empty line that closes the header, so a row goes on
  // directly with the first boundary line.
  const std::string mixed = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  const std::string alternative = "Content-Type: multipart/alternative; boundary=a\r\n\r\n";
  const std::string related = "Content-Type: multipart/related; boundary=r\r\n\r\n";
  // The encoding is quoted-printable so that the part is decoded into a stored file. The prefix
  // already holds the part's empty line, so what a row adds is the content from its first byte.
  const std::string uuPart = mixed + "--b\r\nContent-Type: application/octet-stream; name=n.dat\r\n"
                                     "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
  // A whole uuencoded file. "#" is the length character for 3 bytes (35 - 32), "86)C" holds those
  // bytes, which are "abc", and the grave accent is the line of length 0 before "end".
  const std::string uuBlock = "begin 644 a.bin\r\n#86)C\r\n`\r\nend\r\n";
  // 5000 empty lines are 10000 bytes, so the "begin" line lies well past the first 4 KB of the
  // part.
  std::string manyEmptyLines;
  for (int i = 0; i < 5000; ++i) {
    manyEmptyLines += "\r\n";
  }
  // An HTML body appears twice, as lines and as a part of kind 4, while a plain text body adds no
  // part. Nameless parts get a name from their type, such as unknown.jpe or unknown.ics. A
  // uuencoded block within a text body is taken out of the lines ("before|after") and becomes a
  // part of kind 0, but one at the start of a stored part becomes kind 15 beside the part itself.
  // A header block without an empty line gives 0xA01, the sum of 0x800, 0x200 and 0x1.
  const Case cases[] = {
      {"plain text without Content-Type",
       "Subject: x\r\n\r\nline 1\r\nline 2\r\n",
       {0x1, "line 1|line 2", "", "", 1}},
      {"alternative loads both bodies",
       alternative + "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n--a\r\n"
                     "Content-Type: text/html\r\n\r\n<p>html</p>\r\n--a--\r\n",
       {0x3, "plain", "<p>html</p>", "4:HTMLPage.htm", 2}},
      {"related: image with and without a name after the HTML body",
       related + "--r\r\nContent-Type: text/html\r\n\r\n<img>\r\n--r\r\n"
                 "Content-Type: image/png; name=logo.png\r\nContent-ID: <l@x>\r\n\r\nP\r\n--r\r\n"
                 "Content-Type: image/jpeg\r\n\r\nJ\r\n--r--\r\n",
       {0x2, "", "<img>", "4:HTMLPage.htm|5:logo.png|0:unknown.jpe", 2}},
      {"named inline text after a text body is an attachment",
       mixed + "--b\r\n\r\nfirst\r\n--b\r\nContent-Type: text/plain; name=n.txt\r\n"
               "Content-Disposition: inline\r\n\r\nsecond\r\n--b--\r\n",
       {0x1, "first", "", "0:n.txt", 2}},
      {"named inline text as the first text is the body",
       mixed + "--b\r\nContent-Type: text/plain; name=n.txt\r\nContent-Disposition: inline\r\n\r\n"
               "only\r\n--b--\r\n",
       {0x1, "only", "", "", 2}},
      {"text/csv is never a body",
       mixed + "--b\r\nContent-Type: text/csv\r\n\r\na;b\r\n--b--\r\n",
       {0, "", "", "0:unknown.txt", 2}},
      {"HTML attachment",
       mixed + "--b\r\nContent-Type: text/html\r\n"
               "Content-Disposition: attachment\r\n\r\n<p>\r\n--b--\r\n",
       {0, "", "", "0:HTMLPage.htm", 2}},
      {"calendar request",
       mixed + "--b\r\nContent-Type: text/calendar; method=request\r\n\r\n"
               "BEGIN:VCALENDAR\r\n--b--\r\n",
       {0x8000, "", "", "0:unknown.ics", 2}},
      {"TNEF",
       mixed + "--b\r\nContent-Type: application/ms-tnef; name=x.dat\r\n\r\nT\r\n--b--\r\n",
       {0x4, "", "", "2:WINMAIL.DAT", 2}},
      // A quoted-printable part is stored decoded; a uuencoded file at its start (after empty
      // lines only) becomes a part of its own, decided beyond the first 4 KB of empty lines too.
      {"uuencoded file after empty lines at the start of a stored part",
       uuPart + "\r\n\n\r\n" + uuBlock + "--b--\r\n",
       {0, "", "", "0:n.dat|15:a.bin", 2}},
      {"uuencoded file after 5000 empty lines",
       uuPart + manyEmptyLines + uuBlock + "--b--\r\n",
       {0, "", "", "0:n.dat|15:a.bin", 2}},
      {"capital Begin opens no uuencoded file",
       uuPart + "B" + (uuBlock.c_str() + 1) + "--b--\r\n",
       {0, "", "", "0:n.dat", 2}},
      {"a CR before begin opens no uuencoded file",
       uuPart + "\r" + uuBlock + "--b--\r\n",
       {0, "", "", "0:n.dat", 2}},
      {"long first line of a stored part",
       uuPart + std::string(10000, 'x') + "\r\n" + uuBlock + "--b--\r\n",
       {0, "", "", "0:n.dat", 2}},
      {"stored part shorter than a begin line",
       uuPart + "begi\r\n--b--\r\n",
       {0, "", "", "0:n.dat", 2}},
      {"multipart without boundary",
       "Content-Type: multipart/mixed\r\n\r\nsome text\r\n",
       {0x200, "some text", "", "", 1}},
      {"boundary that never occurs", mixed + "text only\r\n", {0x200, "", "", "", 1}},
      {"header block without an empty line", "Subject: x", {0xA01, "", "", "", 1}},
      {"uuencoded block in a text body",
       "Subject: x\r\n\r\nbefore\r\nbegin 644 a.bin\r\n#86)C\r\n`\r\nend\r\nafter\r\n",
       {0x1, "before|after", "", "0:a.bin", 1}},
      {"report keeps a header-only message as kind 8",
       "Content-Type: multipart/report; boundary=b\r\n\r\n--b\r\n"
       "Content-Type: message/rfc822\r\n\r\nSubject: lost\r\n--b--\r\n",
       {0x8, "", "", "8:rfc822.eml", 2}},
      {"the same outside a report stays kind 6",
       mixed + "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: lost\r\n--b--\r\n",
       {0, "", "", "6:rfc822.eml", 2}},
      {"other message types are skipped",
       mixed + "--b\r\nContent-Type: message/partial\r\n\r\nxx\r\n--b\r\n\r\nafter\r\n--b--\r\n",
       {0x1, "after", "", "", 2}},
      // The epilogue line after the nested close is read as the header block of a part.
      {"parts after a nested close are walked one level deeper",
       mixed + "--b\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n--c\r\n\r\ninner\r\n"
               "--c--\r\nepilogue\r\n--b\r\n\r\nlast\r\n--b--\r\n",
       {0x1, "inner|last", "", "", 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser(true);
    MailMessage message;
    // A damaged structure is no failure: a multipart without a boundary or an unfinished header
    // also has to give kOk, and shows just in the flags.
    ASSERT_EQ(Parse(parser, message, c.message), kOk);
    EXPECT_EQ(message.flags, c.want.flags);
    EXPECT_EQ(JoinedLines(Utf8Lines(message.textLines)), c.want.text);
    EXPECT_EQ(JoinedLines(Utf8Lines(message.htmlLines)), c.want.html);
    EXPECT_EQ(PartList(message), c.want.parts);
    EXPECT_EQ(message.mimeDepth, c.want.mimeDepth);
  }
}

// Quoted-printable text bodies: the decoder finds the "=" of a line eight bytes at a time, so
// escapes, soft breaks and stray "=" sit right before, on and after an eight-byte boundary here.
TEST_F(ParserTest, QuotedPrintableBodyAcrossRunBoundaries) {
  struct Case {
    const char* encoded;
    const char* text; // decoded body lines joined by "|"
  };

  // In the first row "=" is at index 7, the last byte of the first eight, and in the second row at
  // index 8, the first byte of the next eight. An "=" before the line end joins the two lines. An
  // "=" without two hex digits is dropped and what follows it stays: "=4" at the end gives "4" and
  // "=zz" gives "zz". A decoded CR LF splits the body line, so "7890=0D=0Athird" becomes two
  // lines.
  const Case cases[] = {
      {"abcdefg=41bcdefgh=42", "abcdefgAbcdefghB"},
      {"abcdefgh=41", "abcdefghA"},
      {"abcdefgh=\r\nijklmnop", "abcdefghijklmnop"},
      {"abcdefg=\r\nx", "abcdefgx"},
      {"abcdefghijklmn=4", "abcdefghijklmn4"},
      {"=41=42=43=44=45=46=47=48=49", "ABCDEFGHI"},
      {"0123456789abcdef=3D=zz0123456789", "0123456789abcdef=zz0123456789"},
      {"first line 123456\r\nsecond line 7890=0D=0Athird",
       "first line 123456|second line 7890|third"},
      {"short", "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    MimeParser parser(true);
    MailMessage message;
    const std::string text = std::string("Content-Type: text/plain; charset=us-ascii\r\n"
                                         "Content-Transfer-Encoding: quoted-printable\r\n\r\n") +
                             c.encoded + "\r\n";
    ASSERT_EQ(Parse(parser, message, text), kOk);
    EXPECT_EQ(JoinedLines(Utf8Lines(message.textLines)), c.text);
  }
}

// The decoder masks the "=" of 64 bytes at a time and copies the runs between escapes in
// 32-byte pieces: every kind of "=" at every offset across two masks and several pieces, in a
// stored part (its file holds the exact bytes, CR LF between lines).
TEST_F(ParserTest, QuotedPrintableEscapesAtEveryOffset) {
  // Offsets 0 to 139 reach past two masks of 64 bytes (128) and 12 bytes into a third, and past
  // four copy pieces of 32 bytes.
  for (size_t at = 0; at < 140; ++at) {
    SCOPED_TRACE(at);
    const std::string pad(at, 'x');
    // Every line starts with the padding, so its first "=" sits at index "at". The lines hold, in
    // order, a valid escape, an escape cut off by the line end, a non-hex one, a soft break, three
    // escapes in a row, and a stray "=" directly before a valid escape. The last line is padding
    // alone, to test the copy when no "=" is left.
    const std::string encoded = pad + "=41yz\r\n" + pad + "=4\r\n" + pad + "=zzk\r\n" + pad +
                                "=\r\nq\r\n" + pad + "=3D=0D=0Ae\r\n" + pad + "==41\r\n" + pad;
    // In "==41" the first "=" is dropped and the second one starts the escape, which leaves "A".
    // The text ends with the padding and has no line end, because the CR LF before the closing
    // boundary belongs to the boundary.
    const std::string want = pad + "Ayz\r\n" + pad + "4\r\n" + pad + "zzk\r\n" + pad + "q\r\n" +
                             pad + "=\r\ne\r\n" + pad + "A\r\n" + pad;
    MimeParser parser(true);
    MailMessage message;
    ASSERT_EQ(Parse(parser, message,
                    "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                    "Content-Type: application/octet-stream; name=n.dat\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                        encoded + "\r\n--b--\r\n"),
              kOk);
    ASSERT_EQ(message.parts.Count(), 1u);
    EXPECT_EQ(FileBytes(Str(message.parts.At(1)->Path())), want);
  }
}

// With the line-end repair, a decoded LF gets a CR in front unless the last decoded byte of the
// same line was a CR; PDF parts are never repaired.
TEST_F(ParserTest, QuotedPrintableLineEndRepair) {
  struct Case {
    const char* label;
    const char* name;
    uint64_t options;
    const char* encoded;
    std::string want;
  };

  // In "=0Dx=0A" the literal "x" does not clear the remembered CR, so the LF stays bare. In "=0D="
  // followed by "=0A" on the next line the memory ends with the encoded line, so the LF gets a
  // second CR: CR CR LF. The PDF row has the same content type as the others and no PDF bytes, so
  // its name alone decides that nothing is repaired.
  const Case cases[] = {
      {"LF repaired", "n.dat", kParseQpAddCr, "a=0Ab=0A", "a\r\nb\r\n"},
      {"CR LF kept", "n.dat", kParseQpAddCr, "a=0D=0Ab", "a\r\nb"},
      {"a literal byte between keeps the decoded CR", "n.dat", kParseQpAddCr, "=0Dx=0A", "\rx\n"},
      {"a decoded CR of the line before does not count", "n.dat", kParseQpAddCr, "=0D=\r\n=0A",
       "\r\r\n"},
      {"without the option", "n.dat", 0, "a=0Ab", "a\nb"},
      {"PDF part", "n.pdf", kParseQpAddCr, "a=0Ab", "a\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser(true);
    MailMessage message;
    ASSERT_EQ(Parse(parser, message,
                    std::string("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                "Content-Type: application/octet-stream; name=") +
                        c.name + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                        c.encoded + "\r\n--b--\r\n",
                    c.options),
              kOk);
    ASSERT_EQ(message.parts.Count(), 1u);
    EXPECT_EQ(FileBytes(Str(message.parts.At(1)->Path())), c.want);
  }
}

TEST_F(ParserTest, PartStrings) {
  MimeParser parser(true);
  MailMessage message;
  ASSERT_EQ(Parse(parser, message,
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                  "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
                  "Content-ID: <id1>\r\nContent-Description: the file\r\n"
                  "Content-Location: http://example.org/a\r\nContent-Transfer-Encoding: base64\r\n"
                  "\r\nAAEC/w==\r\n--b--\r\n"),
            kOk);
  ASSERT_EQ(message.parts.Count(), 1u);
  const MimePartInfo& part = *message.parts.At(1);
  // The angle brackets stay in a part's Content-ID, unlike those of the Message-ID.
  EXPECT_EQ(Str(part.contentId), "<id1>");
  EXPECT_EQ(Str(part.contentDescription), "the file");
  EXPECT_EQ(Str(part.contentLocation), "http://example.org/a");
  // The length is given because the content starts with a zero byte: without it the string would
  // end there and be empty.
  EXPECT_EQ(FileBytes(Str(part.Path())), std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(part.fileType, 1); // probed: four bytes of no known type
  EXPECT_EQ(parser.PartFiles().Count(), 1u);
}

TEST_F(ParserTest, TextBodyLoadLimit) {
  // A text body is collected in memory and only moves into a part file when it reaches the
  // limit; the same holds for a plain body, a quoted-printable one and a multipart without a
  // boundary (read as one plain body, kept as an attachment at the limit).
  struct Form {
    const char* label;
    const char* header;
    int32_t keptKind;
  };

  struct Size {
    const char* label;
    size_t bytes;
    bool wantLoaded;
  };

  // The three forms reach the limit by different ways through the parser. The multipart without a
  // boundary differs in its result: its text is kept as an attachment, not as a large text.
  const Form forms[] = {
      {"no Content-Type", "Subject: big\r\n\r\n", kPartLargeText},
      {"quoted-printable text",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
       kPartLargeText},
      {"multipart without boundary", "Content-Type: multipart/mixed\r\n\r\n", kPartAttachment},
  };
  // 4194304 is 4 * 1024 * 1024. The limit is exclusive: a body has to be smaller to be loaded. The
  // decoded size counts, without the line end that closes the last line.
  const Size sizes[] = {
      {"one byte below the limit is loaded", 4194303, true},
      {"the limit itself is kept as a file", 4194304, false},
  };
  for (const Form& form : forms) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(form.label) + ": " + size.label);
      // Lines of 998 characters with CR LF between them, cut to the exact decoded size.
      std::string body;
      while (body.size() < size.bytes) {
        body += std::string(998, 'x') + "\r\n";
      }
      body.resize(size.bytes);
      // A size that cuts between CR and LF, such as 999, would leave a single CR at the end.
      // Together with the LF of the line end added below, that would change the decoded size, so
      // the byte is replaced and the size kept.
      if (body.back() == '\r') {
        body.back() = 'y';
      }
      MimeParser parser(true);
      MailMessage message;
      ASSERT_EQ(Parse(parser, message, form.header + body + "\r\n"), kOk);
      if (size.wantLoaded) {
        // Each full line takes 1000 bytes with its CR LF and the last one is cut short, so the
        // count is rounded up: 4194303 gives 4194 full lines and a rest of 303 bytes, 4195 in all.
        EXPECT_EQ(message.textLines.Count(), (size.bytes + 999) / 1000);
        EXPECT_EQ(message.parts.Count(), 0u);
        EXPECT_EQ(parser.PartFiles().Count(), 0u);
      } else {
        EXPECT_TRUE(message.textLines.IsEmpty());
        ASSERT_EQ(message.parts.Count(), 1u);
        EXPECT_EQ(message.parts.At(1)->kind, form.keptKind);
        EXPECT_EQ(Utf8(message.parts.At(1)->displayName), "NoteText.txt");
        // The file holds the body without the CR LF added in the Parse call above, so moving the
        // text from memory to the file must neither add nor lose a byte.
        EXPECT_EQ(FileBytes(Str(message.parts.At(1)->Path())), body);
      }
    }
  }

  // Without a temporary folder a text body still loads; one that reaches the limit stops the
  // walk as any other part file would, and no file stays.
  std::filesystem::remove_all(Path("tmp"));
  // With "tmp/" gone, a parse that tried to create a file would fail. That kOk comes back shows
  // that a body below the limit is never written out.
  const std::string small = "Subject: small\r\n\r\nline 1\r\nline 2\r\n";
  MimeParser parser(true);
  MailMessage message;
  ASSERT_EQ(Parse(parser, message, small), kOk);
  EXPECT_EQ(message.textLines.Count(), 2u);
  std::string big = "Subject: big\r\n\r\n";
  // The size measured here includes the 16 bytes of the header, so the surplus of 2000 makes sure
  // that the body itself passes the limit.
  while (big.size() < kMaxLoadedBodyBytes + 2000) {
    big += std::string(998, 'x') + "\r\n";
  }
  MimeParser failing(true);
  MailMessage failed;
  EXPECT_EQ(Parse(failing, failed, big), kStatusWalkCreateFile);
  EXPECT_TRUE(failed.textLines.IsEmpty());
  EXPECT_EQ(failing.PartFiles().Count(), 0u);
  // The parser must not create the folder again on its own.
  EXPECT_FALSE(std::filesystem::exists(Path("tmp")));
}

TEST_F(ParserTest, PartLevelLimit) {
  std::string message = "Subject: deep\r\n";
  for (int i = 0; i < 25; ++i) {
    // Each round closes the current header block with a multipart type and opens its boundary, so
    // the next round writes the header of a part inside it. The first round continues the header
    // that "Subject: deep" began.
    message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
               std::to_string(i) + "\r\n";
  }
  message += "Content-Type: application/octet-stream; name=deep.bin\r\n\r\ndata\r\n";
  // The inner multiparts have to be closed before the outer ones, so the boundaries are written
  // from b24 down to b0.
  for (int i = 24; i >= 0; --i) {
    message += "--b" + std::to_string(i) + "--\r\n";
  }
  MimeParser parser(true);
  MailMessage record;
  ASSERT_EQ(Parse(parser, record, message), kOk);
  // The message itself is level 1, so the 25 multiparts take levels 1 to 25 and the attachment is
  // at level 26. The depth still reports that level although the part is not stored, and the parse
  // gives kOk: too deep a part is left out, not treated as an error.
  EXPECT_EQ(record.mimeDepth, 26);
  EXPECT_EQ(record.parts.Count(), 0u); // the part at level 26 is skipped
  EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(ParserTest, WholeMessageAndSmimeEntity) {
  const std::string message =
      "From: a@example.org\r\nContent-Type: multipart/signed;\r\n"
      "\tprotocol=\"application/pkcs7-signature\"; boundary=s\r\n\r\n--s\r\n"
      "Content-Type: text/plain\r\n\r\nsigned\r\n--s\r\n"
      "Content-Type: application/pkcs7-signature; name=smime.p7s\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAAA\r\n--s--\r\n"
      "trailing line"; // without line end
  MimeParser parser(true);
  MailMessage record;
  ASSERT_EQ(Parse(parser, record, message, kParseWholeMessage), kOk);
  ASSERT_EQ(record.parts.Count(), 3u);
  EXPECT_EQ(record.parts.At(1)->kind, kPartSmime);
  const MimePartInfo& entity = *record.parts.At(2);
  EXPECT_EQ(entity.kind, kPartSmimeEntity);
  EXPECT_EQ(Utf8(entity.displayName), "smime.eml");
  // The entity file is put together, not copied: of the header just the content field goes in,
  // with its folding kept, while From is left out. The body follows from the first empty line on,
  // and "trailing line" gets the CR LF it lacks in the message.
  EXPECT_EQ(FileBytes(Str(entity.Path())),
            "Content-Type: multipart/signed;\r\n\tprotocol=\"application/pkcs7-signature\"; "
            "boundary=s\r\n\r\n" +
                message.substr(message.find("\r\n\r\n") + 4) + "\r\n"); // every line ended
  const MimePartInfo& whole = *record.parts.At(3);
  EXPECT_EQ(whole.kind, kPartWholeMessage);
  EXPECT_EQ(Utf8(whole.displayName), "message.eml");
  // The whole-message copy is byte for byte, so here the last line stays without a line end.
  EXPECT_EQ(FileBytes(Str(whole.Path())), message);
}

// kParseNoSmimePartFiles leaves out the files of the S/MIME parts a caller drops anyway: the
// record is the same part for part, and only the parts named have no file.
TEST_F(ParserTest, SmimePartsWithoutFiles) {
  // The header of the signature part is left open, so each row adds its own transfer encoding and
  // the empty line.
  const std::string signedHead = "From: a@example.org\r\nContent-Type: multipart/signed;\r\n"
                                 "\tprotocol=\"application/pkcs7-signature\"; boundary=s\r\n\r\n"
                                 "--s\r\nContent-Type: text/plain\r\n\r\nsigned\r\n--s\r\n"
                                 "Content-Type: application/pkcs7-signature; name=smime.p7s\r\n"
                                 "Content-ID: <sig@example.org>\r\n";

  struct Case {
    const char* label;
    std::string message;
    const char* parts;        // PartList of both parses
    const char* withoutFiles; // per part: 1 when it has no file with the option
  };

  // In the second row "001" means that the signature and the file found in it have files and the
  // signed entity has none. A binary signature in base64 goes without a file, but in
  // quoted-printable it keeps one. Inside an embedded message the same parts have kind 7 instead
  // of 10 and 16, and the option does not touch them.
  const Case cases[] = {
      {"a binary base64 signature and the signed entity",
       signedHead + "Content-Transfer-Encoding: base64\r\n\r\nMIIBAAAA\r\n--s--\r\n",
       "10:smime.p7s|16:smime.eml", "11"},
      {"a signature decoding to plain text keeps its file, so its uuencode block is found",
       signedHead + "Content-Transfer-Encoding: base64\r\n\r\n"
                    "YmVnaW4gNjQ0IGEudHh0DQojODYpQw0KYA0KZW5kDQo=\r\n--s--\r\n",
       "10:smime.p7s|15:a.txt|16:smime.eml", "001"},
      {"a signature in another encoding keeps its file",
       signedHead + "Content-Transfer-Encoding: quoted-printable\r\n\r\n=30=82\r\n--s--\r\n",
       "10:smime.p7s|16:smime.eml", "01"},
      {"an opaque signed message",
       "From: a@example.org\r\nContent-Type: application/pkcs7-mime; smime-type=signed-data; "
       "name=smime.p7m\r\nContent-Transfer-Encoding: base64\r\n\r\nMIIBAAAA\r\n",
       "10:smime.p7m", "1"},
      {"the parts of an embedded signed message keep their files",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
       "Content-Type: message/rfc822\r\n\r\n" +
           signedHead + "Content-Transfer-Encoding: base64\r\n\r\nMIIBAAAA\r\n--s--\r\n--b--\r\n",
       "6:rfc822.eml|7:smime.p7s|7:smime.eml", "000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The parse without the option gives the expected record. Its parser has to stay alive through
    // the row, since its files are compared with those of the second parse.
    MimeParser plain(true);
    MailMessage expected;
    ASSERT_EQ(Parse(plain, expected, c.message), kOk);
    for (uint32_t i = 1; i <= expected.parts.Count(); ++i) {
      (void)expected.parts.At(i)->Path(); // a part held in memory gets its file
    }
    // Taken after the loop above, so parts that were held in memory are counted with their files.
    // Both parsers use the same folder, and this number separates the first one's files from the
    // second one's.
    const size_t plainFiles = TempFileCount();
    MimeParser parser(true);
    MailMessage record;
    ASSERT_EQ(Parse(parser, record, c.message, kParseNoSmimePartFiles), kOk);
    EXPECT_EQ(PartList(expected), c.parts);
    EXPECT_EQ(PartList(record), c.parts);
    EXPECT_EQ(record.flags, expected.flags);
    EXPECT_EQ(Utf8Lines(record.textLines), Utf8Lines(expected.textLines));
    // A part without a file still takes its place in this list, so the option does not change when
    // the part file limit is reached.
    EXPECT_EQ(parser.PartFiles().Count(), plain.PartFiles().Count()); // the limit counts them
    std::string withoutFiles;
    size_t files = 0;
    for (uint32_t i = 1; i <= record.parts.Count(); ++i) {
      const MimePartInfo& part = *record.parts.At(i);
      withoutFiles += part.HasNoFile() ? '1' : '0';
      files += part.HasNoFile() ? 0 : 1;
      EXPECT_EQ(Str(part.contentId), Str(expected.parts.At(i)->contentId));
      if (!part.HasNoFile()) {
        EXPECT_EQ(FileBytes(Str(part.Path())), FileBytes(Str(expected.parts.At(i)->Path())));
      }
    }
    EXPECT_EQ(withoutFiles, c.withoutFiles);
    // By now the loop has asked for the path of each part that has a file, so parts held in memory
    // are on disk too and the sum is exact.
    EXPECT_EQ(TempFileCount(), plainFiles + files);
  }
  EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(ParserTest, EmbeddedMessageGetsNoWholeCopy) {
  MimeParser parser(true);
  MailMessage record;
  ASSERT_EQ(
      Parse(parser, record,
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
            "Content-Type: message/rfc822\r\n\r\nContent-Type: multipart/mixed; boundary=c\r\n"
            "\r\n--c\r\nContent-Type: image/gif; name=i.gif\r\n\r\nGIF\r\n--c--\r\n--b--\r\n",
            kParseWholeMessage),
      kOk);
  // There is one whole-message copy, for the outer message, although the embedded one is parsed
  // too. The image inside the embedded message has kind 7, where the same part of an outer message
  // has kind 0.
  EXPECT_EQ(PartList(record), "6:rfc822.eml|7:i.gif|11:message.eml");
  EXPECT_EQ(record.embeddedDepth, 1);
  // The embedded message, its image and the whole-message copy each count as one part file.
  EXPECT_EQ(parser.PartFiles().Count(), 3u);
}

TEST_F(ParserTest, Failures) {
  MimeParser parser(true);
  MailMessage record;
  // The record starts with old content to show that it is cleared even when the message file
  // cannot be opened.
  record.subject = WideString(u"stale");
  int32_t counter = 0;
  const uint64_t options = 0;
  // Called directly because Parse would first write the message, and this case needs a file that
  // is missing.
  EXPECT_EQ(ParseMessageFile(parser, SPath("missing.eml"), record, &counter, false, &options),
            kStatusOpenMessage);
  EXPECT_EQ(counter, 0);
  EXPECT_TRUE(record.subject.IsEmpty());

  // A temporary folder that takes no new file: the walk stops, the parse says so, no file stays.
  std::filesystem::remove_all(Path("tmp"));
  const std::string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                              "Content-Type: image/gif; name=i.gif\r\n\r\nGIF\r\n--b--\r\n";
  // The second pass asks for the whole-message copy as well. The status must still be the one of
  // the walk, and no copy may appear among the parts.
  for (const uint64_t bits : {uint64_t{0}, uint64_t{kParseWholeMessage}}) {
    SCOPED_TRACE(bits);
    MimeParser failing(true);
    MailMessage failed;
    EXPECT_EQ(Parse(failing, failed, message, bits), kStatusWalkCreateFile);
    EXPECT_EQ(failed.parts.Count(), 0u);
    EXPECT_EQ(failing.PartFiles().Count(), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("tmp")));
}

TEST_F(ParserTest, ResourceLimits) {
  // Two Deflate parts against a budget for one and a half: the second one stops the walk.
  const std::string encoded = Fixture("deflate_base64.txt");
  // The fixture is a piece of a larger multipart, so the text is cut before its "--frontier"
  // boundary line. What remains still ends its last line, and the next "--b" starts on a line of
  // its own.
  const std::string deflate = encoded.substr(0, encoded.find("--frontier"));
  const std::string inflated = Fixture("text.bin");
  const std::string part = "--b\r\nContent-Type: text/x-log; name=l.txt\r\n"
                           "Content-Transfer-Encoding: Deflate-Base64\r\n\r\n" +
                           deflate;
  {
    // The inner block ends this parser before the second half of the test, where the folder is
    // expected to hold exactly the 3 files of the other parser.
    MimeParser parser(true);
    // The budget is shared by the parts of one parser. The first part uses two thirds of it, and
    // the remaining third is half of what the second part needs.
    parser.SetInflateLimit(inflated.size() * 3 / 2);
    MailMessage record;
    EXPECT_EQ(
        Parse(parser, record,
              "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + part + part + "--b--\r\n"),
        kStatusInflateLimit);
    ASSERT_EQ(record.parts.Count(), 1u);
    EXPECT_EQ(FileBytes(Str(record.parts.At(1)->Path())), inflated);
    EXPECT_EQ(TempFileCount(), 1u); // the cut second part is not kept
  }
  // Part files are counted across embedded messages.
  const std::string attachment = "--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n";
  MimeParser parser(true);
  // The two images and the embedded message use up the limit of 3, so the image inside the
  // embedded message would be the fourth and stops the parse. The parts already stored stay in the
  // record.
  parser.SetPartFileLimit(3);
  MailMessage record;
  EXPECT_EQ(Parse(parser, record,
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + attachment + attachment +
                      "--b\r\nContent-Type: message/rfc822\r\n\r\n"
                      "Content-Type: multipart/mixed; boundary=c\r\n\r\n--c\r\n"
                      "Content-Type: image/gif\r\n\r\nGIF\r\n--c--\r\n--b--\r\n"),
            kStatusSizeLimit);
  EXPECT_EQ(PartList(record), "0:unknown.gif|0:unknown.gif|6:rfc822.eml");
  EXPECT_EQ(TempFileCount(), 3u);
}

// A parser that deletes its part files keeps the HTML body and small base64 parts of binary
// bytes in memory: the part file is written the first time a reader asks for the path (from any
// thread), under a temporary-file name, and deleted with the parser's other part files.
TEST_F(ParserTest, SmallPartsGetTheirFileOnFirstUse) {
  const auto base64Part = [](const std::string& type, const std::string& bytes) {
    SharedString encoded;
    (void)Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), encoded);
    return "--b\r\nContent-Type: " + type + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Str(encoded) + "\r\n";
  };
  // The length of 15 is given with the bytes, as for the GIF below, which holds zero bytes. The
  // bytes above 0x7f after the first line keep the part from counting as plain ASCII, which would
  // need its file at once.
  const std::string pdf = std::string("%PDF-1.4\n%\xc7\xec\x8f\xa2\n", 15);
  // 15 bytes more than may stay in memory.
  const std::string large = pdf + std::string(kMaxPartBytesInMemory, '\x80');
  const std::string html = "<html><body><p>Hello</p></body></html>";
  const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00", 12);

  struct Case {
    const char* label;
    std::string part;
    std::string bytes;      // what the part file holds
    size_t filesAfterParse; // 1 when the part needed its file at once
    int32_t fileType;
  };

  // Three things force the file during the parse: a size above the memory limit, a signature whose
  // probe has to read the file, and plain ASCII content in which a uuencoded block is looked for.
  // The others stay in memory, and a content of two bytes is too short to probe, hence
  // kFileTypeNoFile.
  const Case cases[] = {
      {"binary part", base64Part("application/pdf; name=r.pdf", pdf), pdf, 0, kFileTypeUnknown},
      {"HTML body", "--b\r\nContent-Type: text/html\r\n\r\n" + html + "\r\n", html, 0,
       kFileTypeUnknown},
      {"too few bytes to probe", base64Part("application/octet-stream", "\xff\xfe"), "\xff\xfe", 0,
       kFileTypeNoFile},
      {"GIF signature: the probe reads the file", base64Part("image/gif", gif), gif, 1,
       kFileTypeUnknown},
      {"plain ASCII (uuencode looked for)", base64Part("application/octet-stream", "abcdef"),
       "abcdef", 1, kFileTypeUnknown},
      {"large part", base64Part("application/pdf; name=l.pdf", large), large, 1, kFileTypeUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string message =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + c.part + "--b--\r\n";
    {
      MimeParser parser(true);
      MailMessage record;
      ASSERT_EQ(Parse(parser, record, message), kOk);
      ASSERT_EQ(record.parts.Count(), 1u);
      // A copy by value, so the test also covers that copies and the record lead to one and the
      // same file.
      const MimePartInfo copy = *record.parts.At(1);
      EXPECT_EQ(copy.fileType, c.fileType);
      EXPECT_FALSE(copy.HasNoFile());
      // Has to come before the first call of Path(), since that call may create the file.
      EXPECT_EQ(TempFileCount(), c.filesAfterParse);
      EXPECT_EQ(parser.PartFiles().Count(), 1u); // it counts towards the limit either way
      // Several readers at once, through copies of the record: one file.
      std::vector<SharedString> paths(4);
      std::vector<std::thread> readers;
      for (SharedString& path : paths) {
        // Each thread writes to its own element of the vector, and the elements are read after the
        // joins, so the one thing shared is the part whose file is being made.
        readers.emplace_back([&copy, &path] { path = copy.Path(); });
      }
      for (std::thread& reader : readers) {
        reader.join();
      }
      for (const SharedString& path : paths) {
        EXPECT_EQ(Str(path), Str(record.parts.At(1)->Path()));
      }
      EXPECT_EQ(TempFileCount(), 1u);
      EXPECT_EQ(FileBytes(Str(paths[0])), c.bytes);
    }
    EXPECT_EQ(TempFileCount(), 0u) << "the parser's destruction leaves no file";
    // A parser that leaves its part files writes them all during the parse.
    MimeParser keeping(false);
    // A parser made with false does not delete its files, so nothing may wait in memory: the file
    // has to exist before anyone asks for its path.
    MailMessage record;
    ASSERT_EQ(Parse(keeping, record, message), kOk);
    EXPECT_EQ(TempFileCount(), 1u);
    EXPECT_EQ(Str(*keeping.PartFiles().At(1)), Str(record.parts.At(1)->Path()));
    // This parser would leave its file behind, and the next row expects exact counts in the
    // folder.
    keeping.DeletePartFiles();
  }
  // A part never asked for gets no file, also not after the clean-up.
  MimeParser parser(true);
  MailMessage record;
  ASSERT_EQ(Parse(parser, record,
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n" +
                      base64Part("application/pdf", pdf) + "--b--\r\n"),
            kOk);
  // After the clean-up a part that was still in memory answers with an empty path and creates
  // nothing. A reader therefore has to ask for the path while the part files are still kept.
  parser.DeletePartFiles();
  EXPECT_TRUE(record.parts.At(1)->Path().IsEmpty());
  EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(ParserTest, HeadersOnly) {
  MimeParser parser(true);
  MailMessage record;
  ASSERT_EQ(Parse(parser, record,
                  "Subject: s\r\nContent-Type: multipart/signed; "
                  "protocol=application/pkcs7-signature; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n",
                  kParseWholeMessage, true),
            kOk);
  EXPECT_TRUE(record.textLines.IsEmpty());
  // The type is a multipart/signed with an S/MIME protocol, which would set 0x80000 in a full
  // parse. With headers only the content type is not classified, and the body without a closing
  // boundary sets no flag either.
  EXPECT_EQ(record.flags, 0u);
  ASSERT_EQ(record.parts.Count(), 1u); // the whole-message copy is still made
  EXPECT_EQ(record.parts.At(1)->kind, kPartWholeMessage);
}

TEST_F(ParserTest, CharsetsAndSubjectRepair) {
  struct Case {
    const char* label;
    std::string message;
    const char* wantSubject;
    int32_t wantHeader;
    int32_t wantText;
  };

  // In the first row the raw subject bytes make the header charset ISO-8859-1, yet the text is
  // read as UTF-8 because the body declares it, so c3 a9 becomes one "é". The repair changes the
  // subject and not the recorded header charset. In the last row nothing is declared, and the byte
  // e9 in the body turns the text charset from US-ASCII to ISO-8859-1.
  const Case cases[] = {
      {"8-bit subject read in the body's charset",
       "Subject: \xc3\xa9t\xc3\xa9\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nok\r\n", "été",
       kCharsetIso8859_1, kCharsetUtf8},
      {"ASCII everywhere", "Subject: plain\r\n\r\nok\r\n", "plain", kCharsetUsAscii,
       kCharsetUsAscii},
      {"text charset from the content", "Subject: plain\r\n\r\n\xe9t\xe9\r\n", "plain",
       kCharsetUsAscii, kCharsetIso8859_1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser(true);
    MailMessage record;
    ASSERT_EQ(Parse(parser, record, c.message), kOk);
    EXPECT_EQ(Utf8(record.subject), c.wantSubject);
    EXPECT_EQ(record.headerCharset, c.wantHeader);
    EXPECT_EQ(record.textCharset, c.wantText);
  }
}

TEST_F(ParserTest, CarriedHeaders) {
  MimeParser parser(true);
  MailMessage record;
  ASSERT_EQ(Parse(parser, record,
                  "Received: from a\r\nSubject: s\r\nreferences: <r>\r\nX-Keep: 1\r\n"
                  "Thread-Index: t\r\n\r\n"),
            kOk);
  StringArray extra;
  // Written in lower case on purpose: the message has "X-Keep", so the match must not depend on
  // letter case.
  extra.Append(SharedString("x-keep"));
  record.CollectCarriedHeaders(extra);
  std::vector<std::string> names;
  for (uint32_t i = 1; i <= record.carriedHeaders.Count(); ++i) {
    names.push_back(Str(record.carriedHeaders.At(i)->name));
  }
  // The names keep the spelling and the order of the message. Subject is missing because it is
  // neither among the carried fields nor in the extra list, while Received, references and
  // Thread-Index are carried without being asked for.
  EXPECT_EQ(JoinedLines(names), "Received|references|X-Keep|Thread-Index");
}

} // namespace
} // namespace brask
