// The message record: defaults, copies, header and part removal, generated records, addresses.
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "mailformat/mail_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wide_lines.h"

namespace brask {
namespace {

// Checks the message record and its smaller types by filling them in memory and reading their
// public fields back. Field, Part and PartPaths do the shared work: two build elements from plain
// literals, the third turns the part list into strings that can be compared as one value. Arrays
// are addressed from 1, so position 0 is free to mean "not found". Tests with a case table set a
// trace label per row, so that a failing check names its row. No test relies on what another one
// left behind.
HeaderField Field(const std::vector<const char*>& lines) {
  StringArray raw;
  for (const char* line : lines) {
    raw.Append(SharedString(line));
  }
  return HeaderField::FromRawLines(raw);
}

MimePartInfo Part(const char* path, int32_t kind, int32_t detail) {
  MimePartInfo part = MimePartInfo::FromPath(SharedString(path));
  part.kind = kind;
  part.detail = detail;
  return part;
}

// Reads positions 1 to Count() inclusive and copies each path into a std::string, so that
// comparisons go by content and order rather than by pointer.
std::vector<std::string> PartPaths(const MailMessage& message) {
  std::vector<std::string> paths;
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    paths.emplace_back(message.parts.At(i)->Path().CStr());
  }
  return paths;
}

TEST(MailMessage, FreshRecordHasDefaultsAndTheClockTime) {
  // The clock has to be fixed before the record is built, because the record takes its date and
  // time at construction. An override set later would leave the real time in it.
  FixedClock clock(CalendarDate::Of(2026, 12, 12), TimeOfDay::Of(22, 31, 5), 3600);
  ClockOverride use(clock);
  MailMessage message;
  EXPECT_EQ(message.priority, 3);
  EXPECT_EQ(message.headerCharset, 10031);
  EXPECT_EQ(message.textCharset, 10031);
  EXPECT_EQ(message.htmlCharset, 10031);
  EXPECT_EQ(message.flags, 0U);
  EXPECT_TRUE(message.date.Equals(CalendarDate::Of(2026, 12, 12)));
  EXPECT_EQ(message.time.SecondsOfDay(), TimeOfDay::Of(22, 31, 5).SecondsOfDay());
  EXPECT_TRUE(message.headerFields.IsEmpty());
  EXPECT_TRUE(message.parts.IsEmpty());
  EXPECT_TRUE(message.subject.IsEmpty());
}

// Fields of several sorts are first given values that differ from a fresh record, such as priority
// 1 against the default 3, so that one which Reset skips shows up.
TEST(MailMessage, ResetEmptiesAFilledRecord) {
  MailMessage message;
  message.from.Append(MailAddress(SharedString("a@example.org")));
  message.headerFields.Append(Field({"Subject: hi"}));
  message.parts.Append(Part("/tmp/x", 0, 0));
  message.receivedHosts.Append(HostAddresses::FromName(SharedString("mx.example.org")));
  message.subject = u"hi";
  message.dkimKeyPath = "/keys/k.pem";
  message.priority = 1;
  message.flags = kMessageHasHtml;
  message.Reset();
  EXPECT_TRUE(message.from.IsEmpty());
  EXPECT_TRUE(message.headerFields.IsEmpty());
  EXPECT_TRUE(message.parts.IsEmpty());
  EXPECT_TRUE(message.receivedHosts.IsEmpty());
  EXPECT_TRUE(message.subject.IsEmpty());
  EXPECT_TRUE(message.dkimKeyPath.IsEmpty());
  EXPECT_EQ(message.priority, 3);
  EXPECT_EQ(message.flags, 0U);
}

TEST(MailMessage, FindHeaderMatchesTheNameWithOrWithoutColon) {
  MailMessage message;
  message.headerFields.Append(Field({"From: a@example.org"}));
  message.headerFields.Append(Field({"subject: hello"}));
  // A line without a colon gives a field with an empty name. It is here so that the lookups for ""
  // and ":" have something they could wrongly match.
  message.headerFields.Append(Field({"no colon here"}));

  struct Case {
    const char* label;
    const char* name;
    uint32_t want;
  };

  // The result is the position of the field, or 0 for no match. Letter case is ignored and one
  // closing colon is optional, so "Subject:" and "SUBJECT" both find "subject" at position 2. The
  // whole name must agree: "Subj", "Subjects" and "Subject::" give 0.
  const Case cases[] = {
      {"name with colon, other case", "Subject:", 2},
      {"name in capitals", "SUBJECT", 2},
      {"prefix of the name", "Subj", 0},
      {"longer name", "Subjects", 0},
      {"two colons", "Subject::", 0},
      {"empty name never matches", "", 0},
      {"colon alone", ":", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(message.FindHeader(TextSlice::FromCString(c.name)), c.want);
  }
}

TEST(MailMessage, RemoveHeadersKeepsTheOrderOfTheRest) {
  MailMessage message;
  // Matches stand first, in the middle and last, in three spellings. Removing positions 1, 3 and 5
  // moves To to position 1 and Date to 2.
  for (const char* line :
       {"Received: one", "To: x@example.org", "received: two", "Date: now", "RECEIVED: three"}) {
    message.headerFields.Append(Field({line}));
  }
  message.RemoveHeaders(TextSlice::FromCString("Received:"));
  ASSERT_EQ(message.headerFields.Count(), 2U);
  EXPECT_STREQ(message.headerFields.At(1)->name.CStr(), "To");
  EXPECT_STREQ(message.headerFields.At(2)->name.CStr(), "Date");
}

TEST(MailMessage, PartRemovalByKindAndDetail) {
  struct Case {
    const char* label;
    int32_t kind;
    int32_t detail;
    // Selects the call under test. RemovePartsOfKind takes no detail, so the detail column has no
    // effect in those rows.
    bool byKindOnly;
    std::vector<std::string> want;
  };

  // Kind and detail must both match, and kAnyPartValue matches whatever value stands in its place.
  // Kind 0 alone takes /p/plain and /p/cal1, whatever their detail; detail 4 with any kind takes
  // /p/cal1 and /p/cal2; kind 0 with detail 4 takes only /p/cal1.
  const Case cases[] = {
      {"every part", kAnyPartValue, 0, true, {}},
      {"kind 0 only", 0, 0, true, {"/p/cal2", "/p/tnef", "/p/smime"}},
      {"calendar parts of any kind", kAnyPartValue, 4, false, {"/p/plain", "/p/tnef", "/p/smime"}},
      {"kind 0 with detail 4", 0, 4, false, {"/p/plain", "/p/cal2", "/p/tnef", "/p/smime"}},
      {"any kind, any detail", kAnyPartValue, kAnyPartValue, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removal changes the record, so each row starts from a new one with the same five parts.
    MailMessage message;
    message.parts.Append(Part("/p/plain", 0, 0));
    message.parts.Append(Part("/p/cal1", 0, 4));
    message.parts.Append(Part("/p/cal2", 5, 4));
    message.parts.Append(Part("/p/tnef", 2, 0));
    message.parts.Append(Part("/p/smime", 10, 0));
    if (c.byKindOnly) {
      message.RemovePartsOfKind(c.kind);
    } else {
      message.RemovePartsMatching(c.kind, c.detail);
    }
    EXPECT_EQ(PartPaths(message), c.want);
  }
}

TEST(MailMessage, DropSmimePartsClearsOnlyTheSmimeBits) {
  MailMessage message;
  message.parts.Append(Part("/p/sig.p7s", kPartSmime, 0));
  message.parts.Append(Part("/p/doc.pdf", kPartAttachment, 0));
  message.parts.Append(Part("/p/smime.eml", kPartSmimeEntity, 0));
  // Bits to be kept and bits to be cleared are set together. The PGP bits and kMessageSmimeInTnef
  // survive the call; the signed, opaque, encrypted and signed-receipt bits go.
  message.flags = kMessagePgpSigned | kMessageSmimeInTnef | kMessageSmimeSigned |
                  kMessageSmimeOpaque | kMessageSmimeEncrypted | kMessageSignedReceipt |
                  kMessagePgpEncrypted;
  message.DropSmimeParts();
  EXPECT_EQ(message.flags, kMessagePgpSigned | kMessageSmimeInTnef | kMessagePgpEncrypted);
  // Parts of both kinds, kPartSmime and kPartSmimeEntity, are removed, while the ordinary
  // attachment between them stays.
  EXPECT_EQ(PartPaths(message), std::vector<std::string>{"/p/doc.pdf"});
}

TEST(MailMessage, CopiesAreDeepAndCopyBodyLeavesTheHeaderCharset) {
  MailMessage original;
  original.to.Append(MailAddress(u"Ann", SharedString("ann@example.org")));
  original.headerFields.Append(Field({"Subject: one", " two"}));
  original.textLines.Append(WideString(u"body"));
  original.parts.Append(Part("/p/a.txt", 0, 0));
  original.meetingTexts.Append(SharedString("LID_WHERE: room"));
  original.receivedHosts.Append(HostAddresses::FromName(SharedString("relay.example.net")));
  original.messageId = "id@example.org";
  original.flags = kMessageHasText;
  original.headerCharset = 10001;
  original.textCharset = 10002;
  original.htmlCharset = 10003;

  MailMessage copy = MailMessage::CopyFrom(original);
  // Changes go through the copy and the original is read afterwards. If the arrays shared their
  // elements, the original's address would change too.
  copy.to.At(1)->address = "other@example.org";
  // This goes one level deeper: the raw lines inside a header field must also be separate, so the
  // original keeps its 2 lines.
  copy.headerFields.At(1)->rawLines.Append(SharedString(" three"));
  EXPECT_STREQ(original.to.At(1)->address.CStr(), "ann@example.org");
  EXPECT_EQ(original.headerFields.At(1)->rawLines.Count(), 2U);
  EXPECT_STREQ(copy.messageId.CStr(), "id@example.org");
  ASSERT_EQ(copy.receivedHosts.Count(), 1U);
  EXPECT_STREQ(copy.receivedHosts.At(1)->name.CStr(), "relay.example.net");
  EXPECT_EQ(copy.headerCharset, 10001);

  // Assigning a record to itself must keep its contents. An Assign that emptied the target before
  // reading the source would leave no header fields here.
  copy.Assign(copy);
  EXPECT_EQ(copy.headerFields.Count(), 1U);

  MailMessage target;
  // The value differs from both the default 10031 and the source's 10001, so neither a reset nor a
  // copy of the header charset could pass unnoticed. The text and HTML charsets do come from the
  // source.
  target.headerCharset = 10014;
  target.headerFields.Append(Field({"From: x@example.org"}));
  target.CopyBodyFrom(original);
  EXPECT_EQ(target.headerCharset, 10014);
  EXPECT_EQ(target.textCharset, 10002);
  EXPECT_EQ(target.htmlCharset, 10003);
  EXPECT_EQ(target.flags, kMessageHasText);
  EXPECT_EQ(target.headerFields.Count(), 1U);
  EXPECT_EQ(PartPaths(target), std::vector<std::string>{"/p/a.txt"});
  EXPECT_EQ(target.meetingTexts.Count(), 1U);
  EXPECT_EQ(target.textLines.Count(), 1U);
}

TEST(MailMessage, FillGeneratedMakesAddressesPartsAndBody) {
  StringArray to;
  to.Append(SharedString("a@example.org"));
  to.Append(SharedString("b@example.org"));
  StringArray cc;
  cc.Append(SharedString("c@example.org"));
  WideStringArray body;
  body.Append(WideString(u"line 1"));
  StringArray attachments;
  // The attachment is given by its full path, and the part made from it shows only the last
  // component, "report.csv".
  attachments.Append(SharedString("/var/spool/report.csv"));
  MailMessage message;
  message.FillGenerated(SharedString("postmaster@example.org"), to, cc, u"Report", body,
                        attachments);
  ASSERT_EQ(message.from.Count(), 1U);
  EXPECT_STREQ(message.from.At(1)->address.CStr(), "postmaster@example.org");
  EXPECT_EQ(message.from.At(1)->charset, 10031);
  EXPECT_EQ(message.to.Count(), 2U);
  EXPECT_EQ(message.cc.Count(), 1U);
  ASSERT_EQ(message.parts.Count(), 1U);
  EXPECT_EQ(Utf8(message.parts.At(1)->displayName), "report.csv");
  EXPECT_EQ(Utf8(message.subject), "Report");
  EXPECT_EQ(message.textLines.Count(), 1U);
}

TEST(MailMessage, ReplaceTextLinesTakesCopiesUnderTheLock) {
  MailMessage message;
  message.textLines.Create();
  message.textLines.Append(WideString(u"old 1"));
  message.textLines.Append(WideString(u"old 2"));
  WideStringArray lines;
  lines.Append(WideString(u"new"));
  message.ReplaceTextLines(lines);
  // The caller's line is changed after the call. The record must still hold "new", not "new!".
  lines.At(1)->Append(u"!", 1);
  ASSERT_EQ(message.textLines.Count(), 1u);
  EXPECT_TRUE(message.textLines.At(1)->Equals(WideString(u"new"))) << "a copy, not the caller's";
  // Source and target are the same array here, so clearing the target before copying from it would
  // lose the line.
  message.ReplaceTextLines(message.textLines);
  EXPECT_EQ(message.textLines.Count(), 1u) << "replacing by itself changes nothing";
}

// SetRawLines splits the first line at its colon and appends the later lines to the value. It
// returns false when the first line has no colon, yet still sets the fields.
TEST(HeaderField, RawLinesUnfoldIntoTheValue) {
  struct Case {
    const char* label;
    std::vector<const char*> lines;
    bool wantResult;
    const char* wantName;
    const char* wantValue;
  };

  // A single leading tab becomes a space in the value, so "one", " two" and "\tthree" give "one
  // two three", while a run of blanks stays as it is. Without a colon in the first line, its text
  // appears in neither name nor value, and later lines are not searched for a name: "" followed by
  // "X: y" gives an empty name and the value "X: y".
  const Case cases[] = {
      {"space and tab continuations",
       {"Subject: one", " two", "\tthree"},
       true,
       "Subject",
       "one two three"},
      {"blank before the colon is dropped",
       {"To \t: a@example.org  "},
       true,
       "To",
       "a@example.org"},
      {"continuation of several blanks keeps them", {"X: a", "   b"}, true, "X", "a   b"},
      {"empty lines are skipped", {"X: a", "", " b"}, true, "X", "a b"},
      {"no colon: empty name", {"no colon", " more"}, false, "", " more"},
      {"empty first line", {"", "X: y"}, false, "", "X: y"},
      {"value trimmed at the end after unfolding", {"X: a", "\t "}, true, "X", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray raw;
    for (const char* line : c.lines) {
      raw.Append(SharedString(line));
    }
    HeaderField field;
    EXPECT_EQ(field.SetRawLines(raw), c.wantResult);
    EXPECT_STREQ(field.name.CStr(), c.wantName);
    EXPECT_STREQ(field.value.CStr(), c.wantValue);
    // The raw lines are kept in full, including the empty ones left out of the value and those of
    // a field that returned false.
    EXPECT_EQ(field.rawLines.Count(), raw.Count());
  }
}

TEST(HeaderField, FormatAndRawLength) {
  const HeaderField field = Field({"Subject:   Hello", "\tWorld"});
  EXPECT_STREQ(field.Format().CStr(), "Subject: Hello World");
  // The raw length counts characters as received, without line ends: 16 for "Subject:   Hello"
  // with its three spaces and 6 for the tab and "World". Format works from the unfolded value
  // instead, with one space after the colon.
  EXPECT_EQ(field.RawLength(), 16 + 6);
}

TEST(MailAddress, FormatWideAndDisplayOrAddress) {
  struct Case {
    const char* label;
    const char16_t* name;
    const char* address;
    const char* wantFormat;
    const char* wantDisplay;
  };

  // A name that equals the address apart from letter case is left out of the formatted form, but
  // is still shown in its own spelling as the display text. A name of blanks counts as no name in
  // both.
  const Case cases[] = {
      {"name and address", u"Ann Smith", "ann@example.org", "Ann Smith <ann@example.org>",
       "Ann Smith"},
      {"name equal to the address in other case", u"ANN@Example.org", "ann@example.org",
       "ann@example.org", "ANN@Example.org"},
      {"blank name", u"   ", "ann@example.org", "ann@example.org", "ann@example.org"},
      {"no name", u"", "ann@example.org", "ann@example.org", "ann@example.org"},
      {"non-ASCII name", u"J\u00fcrgen", "j@example.org", "J\u00fcrgen <j@example.org>",
       "J\u00fcrgen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const MailAddress address(WideString(c.name), SharedString(c.address));
    EXPECT_EQ(Utf8(address.FormatWide()), c.wantFormat);
    EXPECT_EQ(Utf8(address.DisplayOrAddress()), c.wantDisplay);
  }
}

// The display name keeps the file name's letter case, and the extension does not set the file
// type, which stays 0.
TEST(MimePartInfo, FromPathNamesThePartAfterTheFile) {
  const MimePartInfo part = MimePartInfo::FromPath(SharedString("/var/tmp/parts/Invoice.PDF"));
  EXPECT_EQ(Utf8(part.displayName), "Invoice.PDF");
  EXPECT_STREQ(part.Path().CStr(), "/var/tmp/parts/Invoice.PDF");
  EXPECT_EQ(part.kind, 0);
  EXPECT_EQ(part.detail, 0);
  EXPECT_EQ(part.fileType, 0);
}

TEST(MimePartArray, InsertAtPlacesOrAppends) {
  MimePartArray parts;
  parts.Append(Part("/a", 0, 0));
  parts.Append(Part("/b", 0, 0));
  // A position within the array puts the part there and moves the rest back, giving /first, /a,
  // /b. Position 9 lies past the end and 0 is below the first position; both append, in the order
  // of the calls.
  parts.InsertAt(1, Part("/first", 0, 0));
  parts.InsertAt(9, Part("/last", 0, 0));
  parts.InsertAt(0, Part("/zero", 0, 0));
  std::vector<std::string> paths;
  for (uint32_t i = 1; i <= parts.Count(); ++i) {
    paths.emplace_back(parts.At(i)->Path().CStr());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/first", "/a", "/b", "/last", "/zero"}));
}

} // namespace
} // namespace brask
