// Delivery status notifications: the RFC 3464 fields byte for byte, the three MIME forms and the
// return options as golden files (read back by python3's email package), the report texts and
// the failures that write nothing; the forward report, the status report and the mail-loop
// information laid out the same way.
#include "delivery/dsn_message.h"
#include "delivery/dsn_report.h"
#include "delivery/status_texts.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mailformat/golden_ref.h"
#include "tests/mailformat/writer_fixture.h"

namespace brask {
namespace {

constexpr const char* kDsnPlainMessage = "From: Jane Doe <jane@example.org>\r\n"
                                         "To: bob@example.com\r\n"
                                         "Subject: Quarterly report\r\n"
                                         "Date: Mon, 2 Mar 2026 08:00:00 +0100\r\n"
                                         "Message-ID: <a1@example.org>\r\n"
                                         "\r\n"
                                         "Hello Bob,\r\n"
                                         "the figures follow.\r\n";

// Its sole text part is HTML and its second part is a PDF attachment, so one message serves two
// return options: leaving out attachments, and making plain text where the message has none of its
// own.
constexpr const char* kMultipartMessage = "From: jane@example.org\r\n"
                                          "To: bob@example.com\r\n"
                                          "Subject: With attachment\r\n"
                                          "Date: Mon, 2 Mar 2026 08:00:00 +0100\r\n"
                                          "Mime-Version: 1.0\r\n"
                                          "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                                          "\r\n"
                                          "--b1\r\n"
                                          "Content-Type: text/html; charset=us-ascii\r\n"
                                          "\r\n"
                                          "<html><body><p>Only HTML here.</p></body></html>\r\n"
                                          "--b1\r\n"
                                          "Content-Type: application/pdf; name=\"a.pdf\"\r\n"
                                          "Content-Disposition: attachment; filename=\"a.pdf\"\r\n"
                                          "Content-Transfer-Encoding: base64\r\n"
                                          "\r\n"
                                          "JVBERi0xLjQK\r\n"
                                          "--b1--\r\n";

// The written file with every generated Message-ID (process id, thread and time in its local
// part) replaced by "<ID@host>", so that golden files repeat from run to run.
std::string StableBytes(const SharedString& path) {
  std::string bytes = TestHome::ReadFileBytes(Str(path));
  const std::string field = "Message-ID: <";
  // Resuming at at + 1 stays correct although the replacement changes the length of the string:
  // only bytes behind the matched field name are altered, so the next match still lies after at.
  for (size_t at = bytes.find(field); at != std::string::npos; at = bytes.find(field, at + 1)) {
    const size_t start = at + field.size();
    const size_t sign = bytes.find('@', start);
    // The '@' must come before the closing '>'. Without this check an id that has no '@' would be
    // replaced up to an '@' somewhere later in the file, swallowing the lines between. If no '>'
    // follows at all, find returns npos, which is greater than sign, and the id is still replaced.
    if (sign != std::string::npos && bytes.find('>', start) > sign) {
      bytes.replace(start, sign - start, "ID");
    }
  }
  return bytes;
}

// Shared ground for the notification tests. The format and the address limit are set through free
// functions and not held in the fixture, so a value set by one test would carry over into the next
// if TearDown did not put it back.
class DsnTest : public WriterMessageTest {
protected:
  void TearDown() override {
    SetDsnFormat(kDsnFormatGroupware);
    // Five is the limit the address lists are checked against: the forward report below expects
    // five of its six From addresses.
    SetDsnMaxAddressDisplay(5);
    WriterMessageTest::TearDown();
  }

  // Keeps the order of the addresses and does not remove duplicates; an empty list gives an empty
  // array.
  static RecipientArray Recipients(const std::vector<const char*>& addresses) {
    RecipientArray list;
    for (const char* address : addresses) {
      list.Append(EnvelopeRecipient(SharedString(address)));
    }
    return list;
  }

  // The delivery-status lines of one failed recipient with a transcript.
  static WideStringArray StatusLines() {
    // Both Append functions add to the same array, so the order of the calls is the order of the
    // blocks: the fields of the message first, then those of the recipient. The golden files of
    // the failed reports depend on it.
    WideStringArray lines;
    // The client host and the date are filled in here, while the field test below leaves both
    // empty. The two tests together cover the block with and without these optional values.
    AppendPerMessageDsnFields(lines, "", "gw.example.org", "client.example.org",
                              "Mon, 2 Mar 2026 08:00:01 +0100");
    StringArray transcript;
    transcript.Append("550-5.1.1 No such user");
    transcript.Append("550 5.1.1 bob@example.com unknown");
    AppendPerRecipientDsnFields(lines, "bob@example.com", "rfc822;bob@example.com", "failed",
                                "5.1.1", WideString(u"Bad destination mailbox address"),
                                "mx.example.com", transcript, "", "");
    return lines;
  }
};

// Two recipients show the two sources of the diagnostic text. The first has a transcript, which is
// quoted under the type smtp; the second has none, so the line is put together from the status
// code and its description under the program's own type.
TEST_F(DsnTest, DeliveryStatusFieldsByteForByte) {
  // The name given here comes back with "X-" in front, as "X-Brask" in the last Diagnostic-Code
  // line.
  SetDsnDiagnosticType("Brask");
  WideStringArray lines;
  // Empty arguments leave their field out instead of writing an empty one: the last two add no
  // line to the expected block. The Date line comes from no argument, so the expected 09:05:07
  // depends on the time the test environment provides.
  AppendPerMessageDsnFields(lines, "env-17", "gw.example.org", "", "");
  StringArray transcript;
  transcript.Append("550-5.1.1 The email account that you tried to reach does not exist.");
  // A blank transcript line must be dropped. Three entries go in and two continuation lines come
  // out, each with a leading space that folds it into the Diagnostic-Code field; an empty line
  // there would end the recipient's block too early.
  transcript.Append("   ");
  transcript.Append("550 5.1.1 Please check the address.");
  AppendPerRecipientDsnFields(lines, "bob@example.com", "rfc822;bob@example.com", "failed", "5.1.1",
                              WideString(u"Bad destination mailbox address"), "mx.example.com",
                              transcript, "", "");
  // The empty original recipient and remote host drop the Original-Recipient and Remote-MTA lines,
  // leaving four fields for carol where bob has six and his two transcript lines.
  AppendPerRecipientDsnFields(lines, "carol@example.com", "", "failed", "5.1.1",
                              WideString(u"Bad destination mailbox address"), "", StringArray(), "",
                              "");
  // Each block, the last one included, ends with an empty line. That line is what separates the
  // message fields from a recipient and one recipient from the next.
  const std::vector<std::string> want = {
      "Date: Mon, 2 Mar 2026 09:05:07 +0100",
      "Original-Envelope-Id: env-17",
      "Reporting-MTA: dns; gw.example.org",
      "",
      "Final-Recipient: rfc822; bob@example.com",
      "Original-Recipient: rfc822;bob@example.com",
      "Remote-MTA: dns; mx.example.com",
      "Action: failed",
      "Status: 5.1.1",
      "Diagnostic-Code: smtp;",
      " 550-5.1.1 The email account that you tried to reach does not exist.",
      " 550 5.1.1 Please check the address.",
      "",
      "Final-Recipient: rfc822; carol@example.com",
      "Action: failed",
      "Status: 5.1.1",
      "Diagnostic-Code: X-Brask; 5.1.1 Bad destination mailbox address",
      "",
  };
  EXPECT_EQ(Utf8Lines(lines), want);
}

// Every case is checked twice: byte for byte against its reference file, and by its part structure
// as an independent parser sees it. The second check catches a reference file that was recorded
// from malformed MIME.
TEST_F(DsnTest, FormsAndReturnOptionsGolden) {
  SetDsnDiagnosticType("Brask");
  home_.Write("parts/plain.eml", kDsnPlainMessage);
  home_.Write("parts/multi.eml", kMultipartMessage);
  const SharedString plain(home_.Path("parts/plain.eml").c_str());
  const SharedString multi(home_.Path("parts/multi.eml").c_str());

  struct Case {
    const char* label;
    const char* ref;
    int32_t format;
    DsnOptions options;
    bool multipart;
    // One line per part, indented below its container: content type, file name or "-", then "*"
    // for the text parts and "-" for the others.
    std::string wantTree;
  };

  const std::string head = "From: System Administrator|postmaster@gw.example.org\n"
                           "To: |jane@example.org\n";
  // The trees alone do not tell all cases apart. "Without attachments" and "plain text" expect the
  // same tree, because message/rfc822 is listed as a single leaf; what was removed or converted
  // inside it shows only in the reference file. The Notes case asks for the groupware format and
  // still expects the message/delivery-status part of the RFC form.
  const Case cases[] = {
      {"default form 2, whole message", "failed_format2", kDsnFormatGroupware, 0, false,
       "multipart/report\n  text/plain|-|*\n  message/xdelivery-status|delivery-status.txt|-\n"
       "  text/plain|message-header.txt|*\n  message/rfc822|-|-\n"},
      {"form 2, header block only: still message/rfc822", "failed_format2_headers",
       kDsnFormatGroupware, kDsnReturnHeadersOnly, false,
       "multipart/report\n  text/plain|-|*\n  message/xdelivery-status|delivery-status.txt|-\n"
       "  text/plain|message-header.txt|*\n  message/rfc822|-|-\n"},
      {"form 1, header block only: text/rfc822-headers", "failed_format1_headers", kDsnFormatReport,
       kDsnReturnHeadersOnly, false,
       "multipart/report\n  text/plain|-|*\n  message/delivery-status|-|-\n"
       "  text/plain|message-header.txt|*\n  text/rfc822-headers|-|*\n"},
      {"form 0: plain multipart/mixed", "failed_format0", kDsnFormatPlain, 0, false,
       "multipart/mixed\n  text/plain|-|*\n  text/plain|delivery-status.txt|*\n"
       "  text/plain|message-header.txt|*\n  message/rfc822|-|-\n"},
      {"Notes rule: RFC form whatever the format", "failed_notes", kDsnFormatGroupware,
       kDsnNotesRule | kDsnReturnHeadersOnly, false,
       "multipart/report\n  text/plain|-|*\n  message/delivery-status|-|-\n"
       "  text/plain|message-header.txt|*\n  text/rfc822-headers|-|*\n"},
      {"without attachments", "failed_no_attachments", kDsnFormatReport,
       kDsnReturnWithoutAttachments, true,
       "multipart/report\n  text/plain|-|*\n  message/delivery-status|-|-\n"
       "  text/plain|message-header.txt|*\n  message/rfc822|-|-\n"},
      {"plain text of an HTML-only message", "failed_plain_text", kDsnFormatReport,
       kDsnPlainTextReturn, true,
       "multipart/report\n  text/plain|-|*\n  message/delivery-status|-|-\n"
       "  text/plain|message-header.txt|*\n  message/rfc822|-|-\n"},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetDsnFormat(c.format);
    // Options, code, status and path are local to each pass, so nothing a call may store in them
    // reaches the next case, and the table itself can stay const.
    DsnOptions options = c.options;
    int32_t code = kStatusPermanentProblem;
    SharedString status("5.1.1");
    SharedString path;
    StringArray transcript;
    transcript.Append("550 5.1.1 bob@example.com unknown");
    ASSERT_TRUE(BuildFailedReport(EnvelopeRecipient("postmaster@gw.example.org"),
                                  Recipients({"jane@example.org"}), RecipientArray(), code, status,
                                  transcript, WideStringArray(), Recipients({"bob@example.com"}),
                                  c.multipart ? multi : plain, kMailer, kMachine, StatusLines(),
                                  MimePartArray(), path, options));
    ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/delivery/" + c.ref + ".ref",
                     StableBytes(path));
    // The paths are collected so that all notifications can be read back in one call after the
    // loop, in the order of the table.
    paths.push_back(Str(path));
  }
  const std::vector<std::string> readBack = ReadBack(paths, true);
  // Has to be an ASSERT: the loop below uses the index of a result to look up its case, which
  // holds only if there is one result for each file.
  ASSERT_EQ(readBack.size(), std::size(cases));
  for (size_t i = 0; i < readBack.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    // The subject is the same for all cases, since it is built from status 5.1.1 and its
    // description and depends on neither the format nor the return options.
    EXPECT_EQ(readBack[i], head +
                               "Subject: Non delivery report: 5.1.1 (Bad destination "
                               "mailbox address)\n" +
                               cases[i].wantTree);
  }
  // Only the notifications stay in the spool folder: every temporary copy is gone.
  EXPECT_EQ(FilesIn(home_.Path("MSG-OUT")).size(), std::size(cases));
  EXPECT_TRUE(FilesIn(context_->GetTempFolder().CStr()).empty());
}

TEST_F(DsnTest, ReportBodies) {
  // Seven To addresses, more than the display limit of 5, with the list folded over two header
  // lines, and a subject of 200 characters: both the address list and the subject are longer than
  // a report should show in full.
  home_.Write("parts/seven.eml",
              "From: Jane Doe <jane@example.org>\r\n"
              "To: a@example.com, b@example.com, c@example.com, d@example.com,\r\n"
              " e@example.com, f@example.com, g@example.com\r\n"
              "Subject: " +
                  std::string(200, 's') +
                  "\r\n"
                  "Date: Mon, 2 Mar 2026 08:00:00 +0100\r\n\r\nbody\r\n");
  home_.Write("parts/sole.eml", kDsnPlainMessage);

  struct Case {
    const char* label;
    const char* ref;
    const char* message;
    const char* dsnTo;
    DsnOptions options;
    bool relayed;
  };

  const Case cases[] = {
      {"seven To addresses, mail from, long subject", "body_seven", "parts/seven.eml",
       "other@example.org", 0, false},
      {"sole recipient, same sender in other case", "body_sole", "parts/sole.eml",
       "JANE@EXAMPLE.ORG", 0, false},
      {"repeated problems", "body_repeated", "parts/seven.eml", "jane@example.org",
       kDsnRepeatedProblem, false},
      {"relayed", "body_relayed", "parts/sole.eml", "jane@example.org", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetDsnFormat(kDsnFormatReport);
    // Returning just the header block in every case keeps the message body out of the reference
    // files, which are here for the report text.
    DsnOptions options = c.options | kDsnReturnHeadersOnly;
    int32_t code = 0;
    SharedString status("5.1.2"); // a description of three lines
    SharedString path;
    const SharedString message(home_.Path(c.message).c_str());
    const RecipientArray reported = Recipients({"bob@example.com"});
    bool written = false;
    // A relayed report tells of success, so the status changes to the 2.x.x class. Its builder
    // takes neither an error code nor a transcript, which is why the two calls cannot share one
    // argument list.
    if (c.relayed) {
      status = "2.0.2";
      written =
          BuildRelayedReport(EnvelopeRecipient("postmaster@gw.example.org"), Recipients({c.dsnTo}),
                             RecipientArray(), status, reported, message, kMailer, kMachine,
                             WideStringArray(), MimePartArray(), path, options);
    } else {
      written = BuildFailedReport(EnvelopeRecipient("postmaster@gw.example.org"),
                                  Recipients({c.dsnTo}), RecipientArray(), code, status,
                                  StringArray(), WideStringArray(), reported, message, kMailer,
                                  kMachine, WideStringArray(), MimePartArray(), path, options);
    }
    ASSERT_TRUE(written);
    ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/delivery/" + c.ref + ".ref",
                     StableBytes(path));
  }
}

// Each call has one thing wrong: first an empty sender with a message that exists, then a valid
// sender with a message file that does not. A failure thus points to one condition.
TEST_F(DsnTest, NothingWrittenWithoutSenderOrMessage) {
  home_.Write("parts/plain.eml", kDsnPlainMessage);
  int32_t code = 0;
  SharedString status;
  SharedString path;
  DsnOptions options = 0;
  EXPECT_FALSE(BuildFailedReport(EnvelopeRecipient(""), Recipients({"jane@example.org"}),
                                 RecipientArray(), code, status, StringArray(), WideStringArray(),
                                 Recipients({"bob@example.com"}),
                                 SharedString(home_.Path("parts/plain.eml").c_str()), kMailer,
                                 kMachine, WideStringArray(), MimePartArray(), path, options));
  EXPECT_FALSE(BuildFailedReport(EnvelopeRecipient("postmaster@gw.example.org"),
                                 Recipients({"jane@example.org"}), RecipientArray(), code, status,
                                 StringArray(), WideStringArray(), Recipients({"bob@example.com"}),
                                 SharedString(home_.Path("parts/gone.eml").c_str()), kMailer,
                                 kMachine, WideStringArray(), MimePartArray(), path, options));
  // A returned copy that cannot be made leaves no temporary header copy behind.
  SharedString content;
  SharedString header;
  // The plain text option needs a converted copy of the message, so the missing file is met while
  // the copy is being prepared.
  options = kDsnPlainTextReturn;
  EXPECT_FALSE(PrepareReturnedContent(SharedString(home_.Path("parts/gone.eml").c_str()), kMailer,
                                      kMachine, content, header, options));
  EXPECT_TRUE(content.IsBlank());
  EXPECT_TRUE(header.IsBlank());
  // Covers all three calls above, since nothing in this test is expected to write to the spool
  // folder.
  EXPECT_TRUE(FilesIn(home_.Path("MSG-OUT")).empty());
  EXPECT_TRUE(FilesIn(context_->GetTempFolder().CStr()).empty());
}

TEST_F(DsnTest, StatusReportWithoutMessageIsPlainText) {
  WideStringArray body;
  body.Append(WideString(u"Status of the gateway"));
  SharedString path;
  DsnOptions options = 0;
  // The empty message path is what makes this a status report: with nothing to return, the mail is
  // a single text/plain part without a multipart container, and the subject is used as given.
  ASSERT_TRUE(BuildDsnMessage("postmaster@gw.example.org", Recipients({"admin@example.org"}),
                              RecipientArray(), WideString(u"Status report"), body, "", kMailer,
                              kMachine, WideStringArray(), MimePartArray(), path, options));
  const std::vector<std::string> readBack = ReadBack({Str(path)}, true);
  ASSERT_EQ(readBack.size(), 1U);
  EXPECT_EQ(readBack[0], "From: System Administrator|postmaster@gw.example.org\n"
                         "To: |admin@example.org\nSubject: Status report\ntext/plain|-|*\n");
}

// Ends after a header line and not with the empty line that closes the header, so that a Subject
// can still be added. The From list mixes a plain name, bare addresses and a quoted name, to show
// how each is displayed.
constexpr const char* kSixSenders =
    "From: One <a1@example.org>, a2@example.org, \"Three\" <a3@example.org>,\r\n"
    " a4@example.org, a5@example.org, a6@example.org\r\n"
    "To: Bob <bob@example.com>, carol@example.com\r\n"
    "Cc: dave@example.com\r\n"
    "Date: Mon, 2 Mar 2026 08:00:00 +0100\r\n"
    "Mime-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n";

// The filtered message of the forward reports: six From addresses, a subject of 200 characters
// and an attachment.
std::string SixSenderMessage() {
  // The Subject must come before the first empty line, or it would become part of the body.
  return std::string(kSixSenders) + "Subject: " + std::string(200, 'x') +
         "\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nHello\r\n--b1\r\n"
         "Content-Type: application/pdf; name=\"a.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"a.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";
}

// The first text/plain part of a written mail, decoded by python3's email package, lines ending
// in LF.
std::string FirstTextPart(const SharedString& path) {
  // Starts at -1 so that the check below cannot pass on a status that was not set. The script
  // undoes the transfer encoding and falls back to cp1252 where the part names no charset. The
  // parts are walked in file order, so the report text is found ahead of message-header.txt;
  // without a text/plain part next() raises an error and the exit status is not 0.
  int status = -1;
  const std::string text =
      RunCommand("python3 -c \"import email,sys\n"
                 "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                 "p=next(x for x in m.walk() if x.get_content_type()=='text/plain')\n"
                 "sys.stdout.write(p.get_payload(decode=True).decode(p.get_content_charset() or "
                 "'cp1252').replace('\\r',''))\" " +
                     Str(path),
                 &status);
  EXPECT_EQ(status, 0) << text;
  return text;
}

// The format is set to the RFC report form, yet the expected tree is multipart/mixed with no
// delivery-status part: a forwarded message has not failed, so there is no recipient status to
// report.
TEST_F(DsnTest, ForwardReportGolden) {
  home_.Write("parts/filtered.eml", SixSenderMessage());
  SetDsnFormat(kDsnFormatReport);
  WideStringArray info;
  info.Append(WideString(u"Matched rule: attachment type"));
  SharedString path;
  DsnOptions options = kDsnReturnWithoutAttachments;
  ASSERT_TRUE(BuildForwardReport(
      EnvelopeRecipient("postmaster@gw.example.org"), Recipients({"admin@example.org"}), 2, "5.7.1",
      info, Recipients({"bob@example.com", "zoe@example.net"}),
      SharedString(home_.Path("parts/filtered.eml").c_str()), kMailer, kMachine, path, options));
  ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/delivery/forward_report.ref", StableBytes(path));
  const std::vector<std::string> readBack = ReadBack({Str(path)}, true);
  ASSERT_EQ(readBack.size(), 1U);
  EXPECT_EQ(readBack[0], "From: System Administrator|postmaster@gw.example.org\n"
                         "To: |admin@example.org\n"
                         "Subject: Forward report: 5.7.1 (Delivery not authorized)\n"
                         "multipart/mixed\n  text/plain|-|*\n"
                         "  text/plain|message-header.txt|*\n  message/rfc822|-|-\n");
  const std::string bytes = FirstTextPart(path);
  EXPECT_NE(bytes.find(" From:\tOne <a1@example.org>\n\ta2@example.org\n\tThree "
                       "<a3@example.org>\n\ta4@example.org\n\ta5@example.org\n\n"),
            std::string::npos)
      << "five of six From addresses";
  // The line end right after the 120th x proves the cut: a subject of 200 characters left whole
  // would have another x at that place.
  EXPECT_NE(bytes.find(" Subj:\t" + std::string(120, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(bytes.find("a6@example.org\n"), std::string::npos);
}

TEST_F(DsnTest, ForwardReportReasons) {
  home_.Write("parts/plain.eml", kDsnPlainMessage);

  struct Case {
    const char* label;
    const char* status;
    DsnOptions options;
    std::string wantSubject;
    std::string wantReason;
  };

  // Read from ErrorText for the same code 2 that is passed to the builder, so the expected text
  // follows the table of error texts instead of repeating it.
  const std::string codeText = Str(ErrorText(2));
  // How the status is chosen: a well-formed code is kept, with a fixed phrase if it has no
  // description (5.8.1). A malformed one keeps its class and gets zeros, so 5.x.1 becomes 5.0.0.
  // With no code and the repeated-problem option it is 4.0.0, the temporary class. The last two
  // take their reason from the error code.
  const Case cases[] = {
      {"described code", "5.7.1", 0, "Forward report: 5.7.1 (Delivery not authorized)",
       "Reason: Delivery not authorized\n"},
      {"well-formed code without description", "5.8.1", 0,
       "Forward report: 5.8.1 (No ESC description available)",
       "Reason: No ESC description available\n"},
      {"malformed code", "5.x.1", 0, "Forward report: 5.0.0 (" + codeText + ")",
       "Reason: " + codeText + "\n"},
      {"no code, expired message", "", kDsnRepeatedProblem,
       "Forward report: 4.0.0 (" + codeText + ")", "Reason: " + codeText + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path;
    DsnOptions options = c.options;
    ASSERT_TRUE(BuildForwardReport(
        EnvelopeRecipient("postmaster@gw.example.org"), Recipients({"admin@example.org"}), 2,
        c.status, WideStringArray(), Recipients({"bob@example.com"}),
        SharedString(home_.Path("parts/plain.eml").c_str()), kMailer, kMachine, path, options));
    EXPECT_NE(StableBytes(path).find("Subject: " + c.wantSubject + "\r\n"), std::string::npos);
    const std::string text = FirstTextPart(path);
    // The reason must follow the introduction after two empty lines and nothing else, which also
    // shows that an empty info array adds no text of its own.
    EXPECT_NE(text.find("forwarded to you.\n\n\n" + c.wantReason), std::string::npos) << text;
  }
  SharedString path;
  DsnOptions options = 0;
  EXPECT_FALSE(BuildForwardReport(
      EnvelopeRecipient("postmaster@gw.example.org"), Recipients({"admin@example.org"}), 2, "5.7.1",
      WideStringArray(), Recipients({"bob@example.com"}),
      SharedString(home_.Path("parts/gone.eml").c_str()), kMailer, kMachine, path, options));
  // Each case wrote one file, so an equal count means that the call with the missing message left
  // nothing in the spool folder.
  EXPECT_EQ(FilesIn(home_.Path("MSG-OUT")).size(), std::size(cases)) << "nothing more written";
}

TEST_F(DsnTest, LoopInformationGolden) {
  WideStringArray info;
  info.Append(WideString(u"From:\tjane@example.org"));
  info.Append(WideString(u"To:\tbob@example.com"));
  // An empty entry is a line of the body like the others; it separates the addresses from the list
  // of messages.
  info.Append(WideString());
  info.Append(WideString(u"2026-03-02 09:05:07 Re: Re: Out of office"));
  SharedString path;
  DsnOptions options = 0;
  ASSERT_TRUE(BuildLoopInfoReport(EnvelopeRecipient("postmaster@gw.example.org"),
                                  Recipients({"admin@example.org", "noc@example.org"}), info,
                                  kMailer, kMachine, path, options));
  ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/delivery/loop_info.ref", StableBytes(path));
  const std::vector<std::string> readBack = ReadBack({Str(path)}, true);
  ASSERT_EQ(readBack.size(), 1U);
  // Both recipients stand in one To line, joined by "; " in the read-back form. The subject is the
  // one that StatusReportSubjectInEachLanguage expects for English.
  EXPECT_EQ(readBack[0], "From: System Administrator|postmaster@gw.example.org\n"
                         "To: |admin@example.org; |noc@example.org\n"
                         "Subject: Status report: braskgate 1.0 on gw.example.org\n"
                         "text/plain|-|*\n");
}

// Whole subjects are compared because more than the words changes: French has a space before the
// colon, and each language has its own word between program and host.
TEST_F(DsnTest, StatusReportSubjectInEachLanguage) {
  struct Case {
    const char* label;
    uint32_t language;
    const char16_t* want;
  };

  const Case cases[] = {
      {"English", kLanguageEnglish, u"Status report: braskgate 1.0 on gw.example.org"},
      {"German", kLanguageGerman, u"Statusbericht: braskgate 1.0 auf gw.example.org"},
      {"French", kLanguageFrench, u"Rapport d'\u00E9tat : braskgate 1.0 sur gw.example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetCurrentLanguage(c.language);
    // EXPECT and not ASSERT, so that a wrong subject does not leave the test before the language
    // is set back.
    EXPECT_EQ(Utf8(FormatStatusReportSubject(kMailer, kMachine)), Utf8(WideString(c.want)));
  }
  // TearDown does not restore the language, so it is done here; otherwise later tests in the same
  // process would get French texts.
  SetCurrentLanguage(kLanguageEnglish);
}

} // namespace
} // namespace brask
