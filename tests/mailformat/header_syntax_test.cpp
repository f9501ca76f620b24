// Parameter lists, comments, boundaries, transfer-encoding codes and the content-type table.
#include "foundation/path_helpers.h"
#include "mailformat/header_field.h"
#include "mailformat/header_syntax.h"
#include "mailformat/name_value_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brask {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns the list into plain pairs that gtest can compare and print. The list counts from 1, so the
// loop includes Count() itself.
Pairs PairsOf(const NameValueList& list) {
  Pairs pairs;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    pairs.emplace_back(list.At(i)->name.CStr(), list.At(i)->value.CStr());
  }
  return pairs;
}

// The pairs of a Content-Type value read the way the parser reads a field.
Pairs ParseValue(const std::string& value) {
  // The value takes the way of a real header: one raw line becomes a field, the array finds the
  // field without regard to case, and its parameters fill the list.
  HeaderFieldArray fields;
  StringArray raw;
  raw.Append(SharedString(("Content-Type: " + value).c_str()));
  fields.Append(HeaderField::FromRawLines(raw));
  NameValueList pairs;
  fields.GetParameters(TextSlice::FromCString("content-type"), pairs);
  return PairsOf(pairs);
}

TEST(ParameterList, ItemsQuotesAndComments) {
  struct Case {
    const char* label;
    const char* value;
    Pairs want;
  };

  // An item without an equals sign, such as the media type, becomes a name with an empty value.
  // Semicolons split only outside quotes, so "a;b=c" stays whole. A quote left open keeps its mark
  // and takes in the text after it. Names keep their case and their repeats, so a and A are two
  // entries.
  const Case cases[] = {
      {"quoted boundary holding a semicolon",
       "multipart/mixed; boundary=\"a;b=c\"",
       {{"multipart/mixed", ""}, {"boundary", "a;b=c"}}},
      {"comment with an escaped closing parenthesis",
       "text/plain (a comment \\) still comment) ; charset=us-ascii",
       {{"text/plain", ""}, {"charset", "us-ascii"}}},
      {"nested comments and a leading comment",
       "(lead (nested)) text/html; (x) charset = \"utf-8\"",
       {{"text/html", ""}, {"charset", "utf-8"}}},
      {"parenthesis inside quotes is kept",
       "application/pdf; name=\"report (final).pdf\"",
       {{"application/pdf", ""}, {"name", "report (final).pdf"}}},
      {"empty items are dropped", "a;; ;b=1;", {{"a", ""}, {"b", "1"}}},
      {"value with single quotes", "x; y='z'", {{"x", ""}, {"y", "z"}}},
      {"unterminated quote runs to the end",
       "x; name=\"open; rest",
       {{"x", ""}, {"name", "\"open; rest"}}},
      {"repeated names are all kept", "x; a=1; A=2", {{"x", ""}, {"a", "1"}, {"A", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ParseValue(c.value), c.want);
  }
}

TEST(ParameterList, SeveralFieldsAddUpAndRawItemsAreKept) {
  // Two Content-Type fields in different case with another field between them: the lookup must
  // join the first and the third and pass over X-Other.
  HeaderFieldArray fields;
  for (const char* line :
       {"Content-Type: text/plain; charset=x", "X-Other: a=b", "content-type: format=flowed"}) {
    StringArray raw;
    raw.Append(SharedString(line));
    fields.Append(HeaderField::FromRawLines(raw));
  }
  NameValueList pairs;
  StringArray items;
  items.Append(SharedString("stale"));
  // The name carries its colon here and has none in the other calls; both forms must find the
  // field. The stale item must be gone afterwards, hence the count of 3.
  fields.ParseParameters(TextSlice::FromCString("Content-Type:"), pairs, items);
  EXPECT_EQ(PairsOf(pairs), (Pairs{{"text/plain", ""}, {"charset", "x"}, {"format", "flowed"}}));
  ASSERT_EQ(items.Count(), 3U);
  // Raw items keep the blank after the semicolon, while the pairs have it trimmed.
  EXPECT_STREQ(items.At(2)->CStr(), " charset=x");

  StringArray values;
  fields.CollectValues(TextSlice::FromCString("content-type"), values);
  ASSERT_EQ(values.Count(), 2U);
  EXPECT_STREQ(values.At(2)->CStr(), "format=flowed");
}

TEST(ParameterList, StopsAfterTheItemLimit) {
  std::string text;
  for (int i = 0; i < kMaxParameterItems + 50; ++i) {
    text += "p" + std::to_string(i) + "=v;";
  }
  NameValueList pairs;
  StringArray items;
  ParseTagList(TextSlice(text.data(), static_cast<int32_t>(text.size())), pairs, items);
  EXPECT_EQ(pairs.Count(), static_cast<uint32_t>(kMaxParameterItems));
  // Names begin at p0, so the last of 1000 kept items is p999. The literal ties the test to that
  // limit: a change of kMaxParameterItems needs a change here.
  EXPECT_STREQ(pairs.Last()->name.CStr(), "p999");
}

TEST(ParameterList, DkimTagList) {
  NameValueList pairs;
  StringArray items;
  // The fold puts CR LF and a tab in front of b, and the lookup of b works only if they are
  // dropped. The blank inside "abc def" belongs to the value and stays.
  ParseTagList(TextSlice::FromCString("v=1; a=rsa-sha256; d=example.org; s=sel;\r\n\tb=abc def"),
               pairs, items);
  SharedString value;
  EXPECT_TRUE(pairs.GetValue(TextSlice::FromCString("d"), value));
  EXPECT_STREQ(value.CStr(), "example.org");
  EXPECT_TRUE(pairs.GetValue(TextSlice::FromCString("b"), value));
  EXPECT_STREQ(value.CStr(), "abc def");
}

TEST(SkipCommentsAndSpace, StopsWhereTheTextBegins) {
  struct Case {
    const char* label;
    std::string text;
    std::string wantRest;
  };

  // In the zero-byte row the cursor passes the 3 bytes before the zero and stops on it, with 6 of
  // the 9 left, although the comment is still open.
  const Case cases[] = {
      {"spaces and a comment", "  (c) \tvalue", "value"},
      {"escaped parenthesis does not open", "(a \\( b) v", "v"},
      {"unclosed comment eats the rest", "(never closed", ""},
      {"zero byte inside a comment stops", std::string("(ab\0cd) v", 9), std::string("\0cd) v", 6)},
      {"no comment", "value (c)", "value (c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TextSlice cursor(c.text.data(), static_cast<int32_t>(c.text.size()));
    SkipCommentsAndSpace(cursor);
    // Built from pointer and length, since reading up to a zero byte would cut the rest short.
    EXPECT_EQ(std::string(cursor.pointer, static_cast<size_t>(cursor.length)), c.wantRest);
  }
}

TEST(NameValueList, AssignmentsValuesAndPrefixes) {
  NameValueList list;
  list.AddAssignment(TextSlice::FromCString("  charset   =   \"utf-8\"  "));
  list.AddAssignment(TextSlice::FromCString("text/plain"));
  // Both layers of quotes come off, the double pair and the single pair inside it.
  list.AddAssignment(TextSlice::FromCString("name = \"'quoted twice'\""));
  list.AddAssignment(TextSlice::FromCString("empty =   "));
  EXPECT_EQ(
      PairsOf(list),
      (Pairs{{"charset", "utf-8"}, {"text/plain", ""}, {"name", "quoted twice"}, {"empty", ""}}));
  // A name with an empty value is reported as not found, just like a missing one, and the old text
  // must be cleared.
  SharedString value("stale");
  EXPECT_FALSE(list.GetValue(TextSlice::FromCString("empty"), value));
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_FALSE(list.GetValue(TextSlice::FromCString("missing"), value));
  // The list holds positions 1 to 4, so 0 and 5 lie just outside it.
  EXPECT_FALSE(list.ValueAt(0, value));
  EXPECT_FALSE(list.ValueAt(5, value));
  // The prefix search ignores case and returns a position, 2 for text/plain. IndexOf wants the
  // whole name, so "charse" gives 0, which means not found.
  EXPECT_EQ(list.FindNamePrefix(TextSlice::FromCString("TEXT/")), 2U);
  EXPECT_EQ(list.IndexOf(TextSlice::FromCString("charse")), 0U);
}

TEST(NameValueList, Boundary) {
  struct Case {
    const char* label;
    const char* value; // the Content-Type value
    bool want;
    const char* wantBoundary;
  };

  // The single quotes around x"y z come off first; the double quote left inside then ends the
  // boundary, which leaves x. A boundary that is blank or made of quotes alone counts as missing.
  const Case cases[] = {
      {"plain", "multipart/mixed; boundary=abc", true, "abc"},
      {"quoted with blanks inside", "multipart/mixed; boundary=\"a b c\"", true, "a b c"},
      {"quote left inside: cut at it", "multipart/mixed; boundary='x\"y z'", true, "x"},
      {"missing", "multipart/mixed", false, ""},
      {"blank", "multipart/mixed; boundary=\"  \"", false, ""},
      {"only quotes", "multipart/mixed; boundary='\"\"'", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HeaderFieldArray fields;
    StringArray raw;
    raw.Append(SharedString((std::string("Content-Type: ") + c.value).c_str()));
    fields.Append(HeaderField::FromRawLines(raw));
    NameValueList pairs;
    fields.GetParameters(TextSlice::FromCString("Content-Type"), pairs);
    SharedString boundary;
    EXPECT_EQ(pairs.GetBoundary(boundary), c.want);
    EXPECT_STREQ(boundary.CStr(), c.wantBoundary);
  }
}

TEST(TransferEncoding, Codes) {
  struct Case {
    const char* value;
    int32_t want;
  };

  // An unknown or empty name gets code 1, the same as 7bit, and so does "base": a part of a known
  // name isn't enough. Case doesn't matter, and a comment after the name is ignored.
  const Case cases[] = {
      {"BASE64", 3},
      {"quoted-printable", 2},
      {"7bit", 1},
      {"8BIT", 5},
      {"binary", 8},
      {"x-uuencode", 4},
      {"uuencode", 4},
      {"x-uue", 4},
      {"deflate-8bit", 6},
      {"Deflate-Base64", 7},
      {"gzip", 1},
      {"", 1},
      {"base64 (comment)", 3},
      {"base", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    HeaderFieldArray fields;
    StringArray raw;
    raw.Append(SharedString((std::string("Content-Transfer-Encoding: ") + c.value).c_str()));
    fields.Append(HeaderField::FromRawLines(raw));
    NameValueList pairs;
    fields.GetParameters(TextSlice::FromCString("Content-Transfer-Encoding"), pairs);
    EXPECT_EQ(TransferEncodingCode(pairs), c.want);
  }
}

TEST(ContentTypeTable, BothDirections) {
  struct Case {
    const char* label;
    std::string path;
    const char* wantType;
  };

  // The first row with the extension wins, so the order of the table matters. Only the last part
  // of the path is searched for a dot, and a path too long to split gets the default type even
  // though it ends in .pdf.
  const Case cases[] = {
      {"pdf in capitals: the first row", "/tmp/REPORT.PDF", "application/acrobat"},
      {"vcs: the third row, not the later text/plain", "cal.vcs", "text/x-vcalendar"},
      {"upper-case row", "clip.ivf", "video/x-ivf"},
      {"last row", "a.zip", "application/x-zip-compressed"},
      {"no extension", "/tmp/README", "application/octet-stream"},
      {"unknown extension", "a.unknownext", "application/octet-stream"},
      {"dot in the folder only", "/tmp/a.b/c", "application/octet-stream"},
      {"path too long to split", "/" + std::string(kMaxPathChars, 'a') + ".pdf",
       "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(ContentTypeForFile(SharedString(c.path.c_str())).CStr(), c.wantType);
  }

  struct Reverse {
    const char* contentType;
    const char* wantExtension;
  };

  const Reverse reverse[] = {
      {"text/plain", "asm"},          {"image/jpeg", "jpe"}, {"application/pdf", "pdf"},
      {"APPLICATION/ACROBAT", "pdf"}, {"x/unknown", "txt"},  {"message/rfc822", "eml"},
  };
  for (const Reverse& r : reverse) {
    SCOPED_TRACE(r.contentType);
    NameValueList pairs;
    pairs.AddAssignment(TextSlice::FromCString(r.contentType));
    // This name points to another extension, which shows that only the content type counts:
    // x/unknown must give txt, not zip.
    pairs.AddAssignment(TextSlice::FromCString("name=a.zip"));
    EXPECT_STREQ(ExtensionForContentType(pairs).CStr(), r.wantExtension);
  }
}

} // namespace
} // namespace brask
