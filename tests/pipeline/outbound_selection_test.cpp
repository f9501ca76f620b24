// The outbound selections: the disclaimer's text and HTML edits, the S/MIME certificate choice
// (rules, control header, VOID marker, wildcard search with the stored "db-" files, names that
// must stay inside the certificate folder), the DKIM key choice, the removal of subject tags and
// the recipient test of the outbound delivery-status check.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "foundation/log.h"
#include "pipeline/outbound_selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/logging_home.h"
#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// Appears as the four-digit prefix "0003: " of the expected log lines, so both have to be changed
// together.
constexpr uint32_t kSelectionThread = 3;

// Copies the list into standard strings, so that whole bodies can be compared in one check.
// Positions in these lists begin at 1 and the last one equals Count(), hence the inclusive loop
// bound.
std::vector<std::u16string> U16Lines(const WideStringArray& list) {
  std::vector<std::u16string> lines;
  for (uint32_t position = 1; position <= list.Count(); ++position) {
    lines.push_back(U16(*list.At(position)));
  }
  return lines;
}

// Keeps the order of the texts, which matters because the rule lists are parallel: the entries at
// one position of the sender, recipient and value lists form one rule.
StringArray TextArray(std::initializer_list<const char*> texts) {
  StringArray list;
  for (const char* text : texts) {
    list.Append(SharedString(text));
  }
  return list;
}

// ---- AppendDisclaimer ---------------------------------------------------------------------------

using DisclaimerTest = LoggingHomeTest;

// Each row runs one rule that applies to everyone and compares the complete bodies, the resulting
// charset and the log line, so an edit in the wrong place shows up as well as a missing one.
TEST_F(DisclaimerTest, TextAndHtmlEdits) {
  struct Case {
    const char* label;
    std::vector<const char16_t*> text;
    std::vector<const char16_t*> html;
    bool hasHtml;
    // Set when the caller is going to drop the HTML part. The HTML lines must then stay as they
    // are, and the log names the plain text part only.
    bool noHtml;
    int32_t charset;
    std::vector<const char16_t*> textDisclaimer;
    std::vector<std::u16string> wantText;
    std::vector<std::u16string> wantHtml;
    int32_t wantCharset;
    std::string wantLog;
  };

  // The 1 is the position of the rule that applied, counted from 1.
  const std::string both = "0003: Discl: Adding 1 to HTML and plain text part";
  const std::string textOnly = "0003: Discl: Adding 1 to plain text part";
  // In the second row the tags are cut in one pass: "</bo</body>dy>" loses the inner tag and the
  // "</body>" formed by the rest stays. "</body" without its bracket is no tag, and the blank line
  // stays because text follows it. A blank separator goes before the text disclaimer, even in an
  // empty body, unless the body ends or the disclaimer begins with a blank line. A us-ascii body
  // moves to iso-8859-1 if that can hold the disclaimer, as with an umlaut, and to utf-8
  // otherwise, as with the euro sign.
  const std::vector<Case> cases = {
      {"closing tags cut, blank end lines dropped, body closed again",
       {u"Hello"},
       {u"<html><body>", u"Thanks</body></html>", u"", u"  "},
       true,
       false,
       kCharsetUtf8,
       {u"-- ", u"Disclaimer"},
       {u"Hello", u"", u"-- ", u"Disclaimer"},
       {u"<html><body>", u"Thanks", u"<p>Disclaimer</p>", u"</body>", u"</html>"},
       kCharsetUtf8,
       both},
      {"upper-case tag cut, the rest stays in place",
       {},
       {u"<p>x</p>", u"</BODY> end", u"</bo</body>dy>", u"</body", u"   ", u"a</HtMl>b"},
       true,
       false,
       kCharsetUtf8,
       {u"D"},
       {u"", u"D"},
       {u"<p>x</p>", u" end", u"</body>", u"</body", u"   ", u"ab", u"<p>Disclaimer</p>",
        u"</body>", u"</html>"},
       kCharsetUtf8,
       both},
      {"a body ending with a blank line gets no second separator",
       {u"Hello", u""},
       {},
       false,
       false,
       kCharsetUtf8,
       {u"D"},
       {u"Hello", u"", u"D"},
       {},
       kCharsetUtf8,
       textOnly},
      {"a body ending with spaces only counts as blank",
       {u"Hello", u"  "},
       {},
       false,
       false,
       kCharsetUtf8,
       {u"D"},
       {u"Hello", u"  ", u"D"},
       {},
       kCharsetUtf8,
       textOnly},
      {"a disclaimer beginning with a blank line gets no separator",
       {u"Hello"},
       {},
       false,
       false,
       kCharsetUtf8,
       {u"", u"D"},
       {u"Hello", u"", u"D"},
       {},
       kCharsetUtf8,
       textOnly},
      {"us-ascii with an umlaut becomes iso-8859-1",
       {u"Hello"},
       {},
       false,
       false,
       kCharsetUsAscii,
       {u"Gr\u00FC\u00DFe"},
       {u"Hello", u"", u"Gr\u00FC\u00DFe"},
       {},
       kCharsetIso8859_1,
       textOnly},
      {"us-ascii with a euro sign becomes utf-8",
       {u"Hello"},
       {},
       false,
       false,
       kCharsetUsAscii,
       {u"5 \u20AC"},
       {u"Hello", u"", u"5 \u20AC"},
       {},
       kCharsetUtf8,
       textOnly},
      {"us-ascii with a plain disclaimer stays us-ascii",
       {u"Hello"},
       {},
       false,
       false,
       kCharsetUsAscii,
       {u"D"},
       {u"Hello", u"", u"D"},
       {},
       kCharsetUsAscii,
       textOnly},
      {"another charset is kept",
       {u"Hello"},
       {},
       false,
       false,
       kCharsetIso8859_15,
       {u"5 \u20AC"},
       {u"Hello", u"", u"5 \u20AC"},
       {},
       kCharsetIso8859_15,
       textOnly},
      {"HTML part being removed stays untouched",
       {u"Hello"},
       {u"<p>Thanks</body>"},
       true,
       true,
       kCharsetUtf8,
       {u"D"},
       {u"Hello", u"", u"D"},
       {u"<p>Thanks</body>"},
       kCharsetUtf8,
       textOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The sink keeps collecting over the rows; without this the log check would also see the lines
    // of earlier rows.
    sink_.Clear();
    MailMessage message;
    for (const char16_t* line : c.text) {
      message.textLines.Append(WideString(line));
    }
    for (const char16_t* line : c.html) {
      message.htmlLines.Append(WideString(line));
    }
    // The flag comes from the row and is not derived from the HTML lines, so both have to be
    // filled in for a message with an HTML part.
    message.flags = c.hasHtml ? uint32_t{kMessageHasHtml} : 0U;
    message.textCharset = c.charset;
    // One entry per rule, and each entry is itself a list of lines. Text and HTML rows have to be
    // filled at the same positions as the pattern lists.
    WideTextRowArray textRows;
    WideTextRowArray htmlRows;
    WideStringArray disclaimer;
    for (const char16_t* line : c.textDisclaimer) {
      disclaimer.Append(WideString(line));
    }
    textRows.Append(disclaimer);
    htmlRows.Append(WideList({u"<p>Disclaimer</p>"}));
    OutboundSelectionSettings settings;
    settings.verboseDisclaimer = true;
    // The single blank entry in both pattern lists makes the rule apply to any sender and
    // recipient, so the table depends on the edits alone.
    EXPECT_TRUE(AppendDisclaimer(message, Entry("192.0.2.1", "p", "a@example.org", {"b@x.test"}),
                                 TextArray({""}), TextArray({""}), textRows, htmlRows, c.noHtml,
                                 settings, kSelectionThread));
    EXPECT_EQ(U16Lines(message.textLines), c.wantText);
    EXPECT_EQ(U16Lines(message.htmlLines), c.wantHtml);
    EXPECT_EQ(message.textCharset, c.wantCharset);
    EXPECT_EQ(sink_.Lines(), std::vector<std::string>{c.wantLog});
  }
}

// Rows that do get the disclaimer stand next to those that do not, so that one changed condition
// explains the difference, such as the same kind of reply with and without suppression.
TEST_F(DisclaimerTest, WhenNoDisclaimerIsAdded) {
  struct Case {
    const char* label;
    const char* sender;
    std::vector<const char*> recipients;
    StringArray senderPatterns;
    const char16_t* subject;
    bool suppressOnReply;
    bool verbose;
    bool want;
    std::vector<std::string> wantLog;
  };

  // A reply or forward is recognised by a colon close to the start of the subject, whatever the
  // letters before it: it is the third character in "AW:" and the fourth in "Fwd:", while the
  // sixth in "Offer:" is too far. A blank sender and an empty rule list end quietly even when
  // verbose; only a search through existing rules that finds nothing is logged.
  const std::vector<Case> cases = {
      {"reply prefix with suppression",
       "a@example.org",
       {"b@x.test"},
       TextArray({"*"}),
       u"AW: Offer",
       true,
       false,
       false,
       {}},
      {"colon as sixth character is no prefix",
       "a@example.org",
       {"b@x.test"},
       TextArray({"*"}),
       u"Offer: new",
       true,
       false,
       true,
       {}},
      {"forward with nothing behind the colon",
       "a@example.org",
       {"b@x.test"},
       TextArray({"*"}),
       u"Fwd:",
       true,
       false,
       false,
       {}},
      {"reply prefix without suppression",
       "a@example.org",
       {"b@x.test"},
       TextArray({"*"}),
       u"RE: Offer",
       false,
       false,
       true,
       {}},
      {"blank sender", "", {"b@x.test"}, TextArray({"*"}), u"Offer", false, true, false, {}},
      {"no rules", "a@example.org", {"b@x.test"}, StringArray(), u"Offer", false, true, false, {}},
      {"no rule applies",
       "a@other.test",
       {"b@x.test"},
       TextArray({"example.org"}),
       u"Offer",
       false,
       true,
       false,
       {"0003: Discl: Unable to find a match"}},
      {"no rule applies, not verbose",
       "a@other.test",
       {"b@x.test"},
       TextArray({"example.org"}),
       u"Offer",
       false,
       false,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sink_.Clear();
    MailMessage message;
    message.subject = WideString(c.subject);
    message.textLines.Append(WideString(u"Hello"));
    // The recipients are in a vector, so the entry starts without them and they are appended one
    // by one below.
    SpoolMessage entry = Entry("192.0.2.1", "p", c.sender, {});
    for (const char* recipient : c.recipients) {
      entry.recipients.Append(EnvelopeRecipient(SharedString(recipient)));
    }
    WideTextRowArray textRows;
    textRows.Append(WideList({u"D"}));
    WideTextRowArray htmlRows;
    htmlRows.Append(WideList({u"<p>D</p>"}));
    // One blank recipient pattern for each sender pattern keeps the two lists equally long and
    // leaves the decision to the sender. With no sender patterns both lists stay empty, which is
    // the "no rules" row.
    StringArray recipientPatterns;
    for (uint32_t i = 0; i < c.senderPatterns.Count(); ++i) {
      recipientPatterns.Append(SharedString());
    }
    OutboundSelectionSettings settings;
    settings.disclaimerSuppressOnReply = c.suppressOnReply;
    settings.verboseDisclaimer = c.verbose;
    EXPECT_EQ(AppendDisclaimer(message, entry, c.senderPatterns, recipientPatterns, textRows,
                               htmlRows, false, settings, kSelectionThread),
              c.want);
    // Three lines are "Hello", the blank separator and "D". A refused disclaimer must leave the
    // one original line.
    EXPECT_EQ(message.textLines.Count(), c.want ? 3U : 1U);
    EXPECT_EQ(sink_.Lines(), c.wantLog);
  }
}

// ---- SelectSmimeCertificate ---------------------------------------------------------------------

class SmimeCertificateTest : public LoggingHomeTest {
protected:
  // An override replaces the base version, so the preparation done by the logging fixture has to
  // be called explicitly before the files are added.
  void SetUp() override {
    LoggingHomeTest::SetUp();
    std::filesystem::create_directories(Path("CERT"));
    // Jane has both an own and a stored "db-" file, which shows that the own one is tried first.
    // Bob has only a stored file, which makes the fallback visible.
    Put("CERT/jane@example.org.pem", "x");
    Put("CERT/db-jane@example.org.pem", "x");
    Put("CERT/db-bob@example.com.pem", "x");
    Put("CERT/named.pem", "x");
    // Really exists one level above the certificate folder. A control header with "../outside.pem"
    // is therefore refused for its name, not because the file is missing.
    Put("outside.pem", "x");
    // A folder with the name of a certificate file: a mere test for existence would select it.
    std::filesystem::create_directories(Path("CERT/folder.pem"));
    // A relative name must not be found in the working folder either.
    std::filesystem::current_path(dir_);
  }

  // Passed with its closing slash, like the folder part of the paths built by Cert.
  SharedString Folder() const { return SPath("CERT/"); }

  // The full path in the form in which both the result and the log lines must show it.
  std::string Cert(const std::string& name) const { return Path("CERT/" + name); }
};

// Follows the choice from the control header over the rules to the wildcard search. The log is
// compared line by line, so the order of the steps is tested along with the result.
TEST_F(SmimeCertificateTest, Selection) {
  struct Case {
    const char* label;
    SmimeCertPurpose purpose;
    const char* sender;
    std::vector<const char*> recipients;
    std::string ruleCert;                  // the one rule's certificate entry ("*", "*")
    std::vector<std::string> headerValues; // X-Cert fields in order
    // Switches only the second step of the wildcard search, the one for the "db-" file.
    bool useDbCert;
    std::string wantPath; // "" nothing selected
    std::vector<std::string> wantLog;
  };

  // The purpose decides the prefix of each log line.
  const std::string sign = "0003: Cert-Sign: ";
  const std::string crypt = "0003: Cert-Crypt: ";
  const std::vector<Case> cases = {
      {"wildcard for signing finds the sender's own file",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "*",
       {},
       true,
       Cert("jane@example.org.pem"),
       {sign + "Found match at pos 1", sign + "Search certificate using wildcard",
        sign + "Search for certificate file " + Cert("jane@example.org.pem"),
        sign + "Found certificate file " + Cert("jane@example.org.pem")}},
      {"wildcard for encryption falls back to the stored file of the first recipient",
       SmimeCertPurpose::Encryption,
       "jane@example.org",
       {"bob@example.com", "jane@example.org"},
       "*",
       {},
       true,
       Cert("db-bob@example.com.pem"),
       {crypt + "Found match at pos 1", crypt + "Search certificate using wildcard",
        crypt + "Search for certificate file " + Cert("bob@example.com.pem"),
        crypt + "Search for certificate file " + Cert("db-bob@example.com.pem"),
        crypt + "Found certificate file " + Cert("db-bob@example.com.pem")}},
      {"stored files are not searched when switched off",
       SmimeCertPurpose::Encryption,
       "jane@example.org",
       {"bob@example.com"},
       "*anything",
       {},
       false,
       "",
       {crypt + "Found match at pos 1", crypt + "Search certificate using wildcard",
        crypt + "Search for certificate file " + Cert("bob@example.com.pem")}},
      {"void marker in capitals",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "!!VOID-CERTIFICATE!!",
       {},
       true,
       "",
       {sign + "Found match at pos 1", sign + "Found VOID certificate"}},
      {"void marker from the control header",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "named.pem",
       {"!!void-certificate!!"},
       true,
       "",
       {sign + "Found VOID certificate"}},
      {"blank certificate entry selects nothing quietly",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "",
       {},
       true,
       "",
       {sign + "Found match at pos 1"}},
      {"named file in the folder",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "named.pem",
       {},
       true,
       Cert("named.pem"),
       {sign + "Found match at pos 1", sign + "Found certificate file " + Cert("named.pem")}},
      {"full path in a rule",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       Path("outside.pem"),
       {},
       true,
       Path("outside.pem"),
       {sign + "Found match at pos 1", sign + "Found certificate file " + Path("outside.pem")}},
      {"rule naming a missing file",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "missing.pem",
       {},
       true,
       "",
       {sign + "Found match at pos 1"}},
      {"a folder is no certificate file",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "folder.pem",
       {},
       true,
       "",
       {sign + "Found match at pos 1"}},
      {"control header names a file of the folder; blank fields are passed over",
       SmimeCertPurpose::Encryption,
       "jane@example.org",
       {"bob@example.com"},
       "*",
       {"  ", "named.pem", "other.pem"},
       true,
       Cert("named.pem"),
       {crypt + "Found certificate file " + Cert("named.pem")}},
      {"control header with a full path outside the folder",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "named.pem",
       {Path("outside.pem")},
       true,
       "",
       {sign +
        "Certificate name of the control header is not a file name of the certificate folder: " +
        Path("outside.pem")}},
      {"control header climbing out of the folder",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "named.pem",
       {"../outside.pem"},
       true,
       "",
       {sign +
        "Certificate name of the control header is not a file name of the certificate folder: "
        "../outside.pem"}},
      {"control header naming a file only outside the folder",
       SmimeCertPurpose::Signing,
       "jane@example.org",
       {"bob@example.com"},
       "named.pem",
       {"outside.pem"},
       true,
       "",
       {}},
      {"wildcard control header with a recipient that could leave the folder",
       SmimeCertPurpose::Encryption,
       "jane@example.org",
       {"../../outside@example.org"},
       "named.pem",
       {"*"},
       true,
       "",
       {crypt + "Search certificate using wildcard",
        crypt + "No certificate search for the unusable address ../../outside@example.org"}},
      {"no recipients: no rule applies",
       SmimeCertPurpose::Encryption,
       "jane@example.org",
       {},
       "*",
       {},
       true,
       "",
       {crypt + "Unable to find a match"}},
      {"blank envelope sender",
       SmimeCertPurpose::Signing,
       "",
       {"bob@example.com"},
       "named.pem",
       {"named.pem"},
       true,
       "",
       {}},
  };
  // The whole selection runs anew for each row on the same files, which stay unchanged, so the
  // rows do not depend on each other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sink_.Clear();
    SpoolMessage entry = Entry("192.0.2.1", "p", c.sender, {});
    for (const char* recipient : c.recipients) {
      entry.recipients.Append(EnvelopeRecipient(SharedString(recipient)));
    }
    MailMessage message;
    // A field with another name whose value is an existing certificate file. It comes first in the
    // message, so a search that ignored field names would pick it up.
    HeaderField other;
    ASSERT_TRUE(other.SplitFirstLine(SharedString("Subject: named.pem")));
    message.headerFields.Append(other);
    for (const std::string& value : c.headerValues) {
      HeaderField field;
      // Written in lower case while the call below passes "X-Cert", so the name has to match
      // without regard to case. A failed ASSERT leaves the whole test, not just this row.
      ASSERT_TRUE(field.SplitFirstLine(SharedString(("x-cert: " + value).c_str())));
      message.headerFields.Append(field);
    }
    // Two rules, so that the three passes run: the second applies only to other senders.
    StringArray certs = TextArray({"named.pem"});
    // Position 1 is the front of the list, so the row's entry becomes the first rule and
    // "named.pem" moves to the second, next to the pattern "other.test".
    certs.InsertAt(1, SharedString(c.ruleCert.c_str()));
    OutboundSelectionSettings settings;
    settings.verboseSmimeCert = true;
    settings.smimeUseDbCert = c.useDbCert;
    // A marker to tell "left alone" from "set to empty": when nothing is selected, the caller's
    // path must keep its old value.
    SharedString path("untouched");
    const bool got = SelectSmimeCertificate(
        c.purpose, entry, message, TextArray({"example.org", "other.test"}), TextArray({"", ""}),
        certs, SharedString("X-Cert"), Folder(), settings, kSelectionThread, path);
    // The return value and the path have to agree: true exactly when the row expects a path.
    EXPECT_EQ(got, !c.wantPath.empty());
    EXPECT_EQ(std::string(path.CStr()), c.wantPath.empty() ? "untouched" : c.wantPath);
    EXPECT_EQ(sink_.Lines(), c.wantLog);
  }
}

// The void marker in the header would stop the selection if the field were read, so getting Jane's
// certificate proves that it was passed over.
TEST_F(SmimeCertificateTest, QuietWithoutVerboseAndHeaderIgnoredWithoutItsName) {
  SpoolMessage entry = Entry("192.0.2.1", "p", "jane@example.org", {"bob@example.com"});
  MailMessage message;
  HeaderField field;
  ASSERT_TRUE(field.SplitFirstLine(SharedString("X-Cert: !!void-certificate!!")));
  message.headerFields.Append(field);
  // Left at its defaults: logging of the selection is off and the search for stored files is on.
  OutboundSelectionSettings settings;
  SharedString path;
  // No control header name configured: the field is not looked at, the rule decides.
  EXPECT_TRUE(SelectSmimeCertificate(SmimeCertPurpose::Signing, entry, message, TextArray({""}),
                                     TextArray({""}), TextArray({"*"}), SharedString(), Folder(),
                                     settings, kSelectionThread, path));
  EXPECT_EQ(std::string(path.CStr()), Cert("jane@example.org.pem"));
  // The wildcard search ran and found a file, yet nothing may be logged without the verbose
  // setting.
  EXPECT_TRUE(sink_.Lines().empty());
}

// ---- SelectDkimKey ------------------------------------------------------------------------------

using DkimKeyTest = LoggingHomeTest;

// A rule's key file is tried as a name inside the DKIM folder or as a full path, and a key is
// selected only if the file is there.
TEST_F(DkimKeyTest, Selection) {
  std::filesystem::create_directories(Path("DKIM"));
  Put("DKIM/mail.key", "k");
  // Lies outside the DKIM folder, so it can be reached by its full path only.
  Put("own.key", "k");

  struct Case {
    const char* label;
    const char* sender;
    std::string keyFile;
    std::string wantPath;
    std::string wantParameter;
  };

  // The parameter is set as soon as a rule applies, even if the key file is blank or missing and
  // the result is false. A caller must therefore go by the return value and not by a filled
  // parameter. If no rule applies or the sender is blank, both outputs stay untouched.
  const std::vector<Case> cases = {
      {"key in the folder", "a@example.org", "mail.key", Path("DKIM/mail.key"), "sel=mail"},
      {"key by full path", "a@example.org", Path("own.key"), Path("own.key"), "sel=mail"},
      {"missing key file: parameter set, no key", "a@example.org", "gone.key", "", "sel=mail"},
      {"blank key file", "a@example.org", "", "", "sel=mail"},
      {"no rule applies", "a@other.test", "mail.key", "", "untouched"},
      {"blank sender", "", "mail.key", "", "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both outputs start with a marker, because they are not set under the same conditions and
    // each has to be checked for being left alone.
    SharedString path("untouched");
    SharedString parameter("untouched");
    const bool got =
        SelectDkimKey(Entry("192.0.2.1", "p", c.sender, {"b@x.test"}), TextArray({"example.org"}),
                      TextArray({""}), TextArray({c.keyFile.c_str()}), TextArray({"sel=mail"}),
                      SPath("DKIM/"), path, parameter);
    EXPECT_EQ(got, !c.wantPath.empty());
    EXPECT_EQ(std::string(path.CStr()), c.wantPath.empty() ? "untouched" : c.wantPath);
    EXPECT_EQ(std::string(parameter.CStr()), c.wantParameter);
  }
}

// ---- RemoveSubjectTags --------------------------------------------------------------------------

TEST(RemoveSubjectTagsTest, Tags) {
  struct Case {
    const char* label;
    StringArray tags;
    // Chooses the end of the subject at which tags are looked for: true the right end, false the
    // left. Tags at the other end stay.
    bool markRight;
    const char16_t* subject;
    // Tells whether a tag was cut, not whether the subject changed: "  Offer  " is trimmed to
    // "Offer" and still gives false.
    bool want;
    std::u16string wantSubject;
  };

  // From "RE: Offer [subj][sls]" the tag "[sls]" goes first and "[subj]", now at the end, after
  // it. One tag can be cut repeatedly: " [x] [X] " ends up empty. The ANSI tag's byte DC is a
  // capital U umlaut and must match the small one in the subject. Its literal is split in two
  // because "b" and "e" are hexadecimal digits and would be read as part of the escape. With an
  // empty list not even the trimming takes place.
  const std::vector<Case> cases = {
      {"both tags cut from the end, last first", TextArray({"[subj]", "[sls]"}), true,
       u"RE: Offer [subj][sls]", true, u"RE: Offer"},
      {"tags at the end stay when marks go to the start", TextArray({"[subj]", "[sls]"}), false,
       u"RE: Offer [subj][sls]", false, u"RE: Offer [subj][sls]"},
      {"tags at the start, case ignored", TextArray({"[subj]", "[sls]"}), false,
       u"  [SLS] [Subj]  Offer ", true, u"Offer"},
      {"a tag inside the subject stays", TextArray({"[sls]"}), true, u"[sls] Offer", false,
       u"[sls] Offer"},
      {"tag with leading white space compared without it", TextArray({" [spam]"}), true,
       u"Offer [spam]", true, u"Offer"},
      {"blank tag ignored", TextArray({"   ", "[x]"}), true, u"Offer [x]", true, u"Offer"},
      {"the whole subject is a tag", TextArray({"[x]"}), true, u" [x] [X] ", true, u""},
      {"ANSI tag against a wide subject",
       TextArray({"[\xDC"
                  "ber]"}),
       true, u"Offer [\u00FCBER]", true, u"Offer"},
      {"no tag matches: the subject is still trimmed", TextArray({"[x]"}), true, u"  Offer  ",
       false, u"Offer"},
      {"empty list leaves the subject alone", StringArray(), true, u"  Offer [x] ", false,
       u"  Offer [x] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The function edits the subject in place, so each row needs its own copy, and the text is
    // checked after the call.
    WideString subject(c.subject);
    EXPECT_EQ(RemoveSubjectTags(c.tags, subject, c.markRight), c.want);
    EXPECT_EQ(U16(subject), c.wantSubject);
  }
}

// ---- DsnCheckAppliesToRecipients ----------------------------------------------------------------

TEST(DsnCheckAppliesToRecipientsTest, Recipients) {
  struct Case {
    const char* label;
    StringArray patterns;
    std::vector<const char*> recipients;
    bool want;
  };

  const std::vector<Case> cases = {
      {"empty list applies to everyone", StringArray(), {"a@x.test"}, true},
      {"blank entries apply to everyone", TextArray({"", "  "}), {"a@x.test"}, true},
      {"a recipient matches", TextArray({"example.org"}), {"a@x.test", "b@example.org"}, true},
      {"no recipient matches", TextArray({"example.org"}), {"a@x.test"}, false},
      {"wildcard pattern", TextArray({"b*@*.org"}), {"bob@example.org"}, true},
      {"no recipients", TextArray({"example.org"}), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecipientArray recipients;
    for (const char* recipient : c.recipients) {
      recipients.Append(EnvelopeRecipient(SharedString(recipient)));
    }
    EXPECT_EQ(DsnCheckAppliesToRecipients(c.patterns, recipients), c.want);
  }
}

using OutboundSelectionSettingsTest = TempHomeTest;

// ---- Settings -----------------------------------------------------------------------------------

TEST_F(OutboundSelectionSettingsTest, DefaultsAndValues) {
  // Both values are the opposite of their defaults, so a key that is not read would be noticed:
  // VerboseDisclaimer goes from off to on, InboundMarkSubjRight from on to off.
  Put("brask.ini", "[Settings]\r\nVerboseDisclaimer=1\r\nInboundMarkSubjRight=0\r\n");
  // Creating the store does not read the file. That is why the defaults can be checked first
  // although the file already exists.
  ConfigStore store(SPath("brask.ini"));
  // The keys are registered before the first read, which takes their defaults from the store.
  RegisterConfigKeysOn(store);
  const OutboundSelectionSettings defaults = OutboundSelectionSettings::FromConfig(store);
  EXPECT_FALSE(defaults.verboseDisclaimer);
  EXPECT_FALSE(defaults.disclaimerSuppressOnReply);
  EXPECT_FALSE(defaults.verboseSmimeCert);
  EXPECT_TRUE(defaults.smimeUseDbCert);
  EXPECT_TRUE(defaults.markSubjectRight);
  // A failed load would leave the defaults in place and make the checks below misleading, so the
  // test stops here in that case.
  ASSERT_TRUE(store.Load());
  // The settings are taken from the store a second time, because the loaded values are wanted now.
  const OutboundSelectionSettings loaded = OutboundSelectionSettings::FromConfig(store);
  EXPECT_TRUE(loaded.verboseDisclaimer);
  // The field is fed by the key InboundMarkSubjRight; the two names differ, so a search for one
  // does not find the other.
  EXPECT_FALSE(loaded.markSubjectRight);
}

} // namespace
} // namespace brask
