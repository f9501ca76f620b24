// Whole messages from the writer: golden files byte for byte (CR LF and all), every output read
// back by python3's email package (tests/fixtures/mailformat/writer/read_back.py) with the same
// addresses, subject, structure, names and content, and the failures that must leave no file.
#include "config/app_context.h"
#include "foundation/base64.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/digest.h"
#include "foundation/status_codes.h"
#include "mailformat/mime_writer.h"
#include "mailformat/spool_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "golden_ref.h"
#include "tests/config/test_home.h"
#include "tests/foundation/run_command.h"
#include "wide_lines.h"
#include "writer_fixture.h"

namespace brask {
namespace {

// Takes the byte count from the string and not from a terminator, so the zero bytes in the PNG and
// TNEF samples count towards the digest.
std::string Md5(const std::string& bytes) {
  return Str(Md5Hex(bytes.data(), bytes.size()));
}

// The md5 read_back.py prints for a text part: UTF-8, LF line ends, no trailing line ends.
std::string TextMd5(const std::vector<std::u16string>& lines) {
  std::string text;
  for (const std::u16string& line : lines) {
    // The line end is added after the last line too. {"Hello Bob,", "", "the figures are
    // attached."} first ends in an LF, which the loop below removes, while the blank line in the
    // middle stays.
    text += Utf8(WideString::FromChars(line.data(), static_cast<int32_t>(line.size()))) + "\n";
  }
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return Md5(text);
}

// CR LF as LF, trailing line ends removed (as read_back.py reads a part that is not base64).
std::string LfText(std::string text) {
  // Only the CR is erased, so the search goes on at the index that now holds the LF. A CR in front
  // of a CR LF survives: "a\r\r\nb" becomes "a\r\nb".
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

// SpoolFiles looks at the folder itself and not at the paths the writer reports, so a file left
// behind by a failed write is seen even though its path was cleared.
class MimeWriterMessages : public WriterMessageTest {
protected:
  // The files in the spool folder.
  std::vector<std::string> SpoolFiles() const { return FilesIn(home_.Path("MSG-OUT")); }
};

// Runs in two passes. The loop writes a message for each case and compares it with its golden
// file, then one ReadBack call parses the collected paths and the answers are matched to the cases
// by index.
TEST_F(MimeWriterMessages, GoldenFilesAndReadBack) {
  // 3016 bytes (9 + 3000 + 7), nearly all of them outside ASCII and without a CR, so a transfer
  // that changes bytes or line ends alters the md5.
  const std::string pdf = "%PDF-1.4\n" + std::string(3000, '\x9c') + "\n%%EOF\n";
  // The 8 signature bytes hold both a CR LF and a bare LF. Converting line ends in either
  // direction would change the digest expected for the image.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\0');
  const std::string status =
      "Reporting-MTA: dns; gw.example.org\r\n\r\nFinal-Recipient: rfc822; bob@example.com\r\n"
      "Action: failed\r\nStatus: 5.1.1\r\n";
  const std::string headers = "From: bob@example.com\r\nSubject: Lunch\r\n";
  // The equals sign is the escape character of quoted-printable. If the part is written in that
  // encoding, the summary line reads back unchanged only when the sign is escaped as =3D.
  const std::string calendar =
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Review = done.\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n";
  // The explicit length 6 keeps the last byte, which is zero. Without it the string would end
  // after 5 bytes.
  const std::string tnef = std::string("\x78\x9f\x3e\x22\x01\x00", 6) + std::string(90, '\x07');
  const std::string inner = "From: alice@example.net\r\nSubject: Inner\r\n\r\nInner body.\r\n";
  const std::string signature = std::string("\x30\x80\x06\x09\x2a\x86\x48", 7) + "signed";
  // 7 + 6 = 13 signature bytes give 20 base64 characters, short enough to go into signedEntity as
  // a single line.
  SharedString signatureBase64;
  (void)Base64Encode(signature.data(), static_cast<int32_t>(signature.size()), signatureBase64);
  // A complete MIME entity with its own Content-Type header and boundary. The line break before a
  // boundary line belongs to the boundary, so the signed text reads back as "Signed text." with no
  // line end.
  const std::string signedEntity =
      "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
      "micalg=sha-256; boundary=\"inner\"\r\n\r\n--inner\r\nContent-Type: text/plain\r\n\r\n"
      "Signed text.\r\n--inner\r\nContent-Type: application/pkcs7-signature; "
      "name=\"smime.p7s\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      Str(signatureBase64) + "\r\n--inner--\r\n";
  const std::vector<std::u16string> text = {u"Hello Bob,", u"", u"the figures are attached."};
  // The second line begins with a space, which has to survive the encoding because TextMd5 hashes
  // the lines exactly as given here.
  const std::vector<std::u16string> utf8Text = {u"Gr\u00fc\u00dfe aus K\u00f6ln,", u" Jane"};
  const std::vector<std::u16string> html = {u"<html><body>", u"<p>Hello Bob,</p>",
                                            u"<img src=\"cid:chart@example.org\">",
                                            u"</body></html>"};
  // 72 characters, more than the 57 that fit in one encoded word, so the header has to be folded
  // and the reader has to join the words again without losing or adding a space.
  const std::u16string longSubject =
      u"Quartalsbericht f\u00fcr K\u00f6ln: Ums\u00e4tze, Kosten und Ausblick auf das Jahr 2027";

  // HTML lines and the inline image they show.
  auto addHtmlWithChart = [&](MailMessage& m) {
    SetLines(m.htmlLines, html);
    MimePartInfo image = Part(kPartHtmlInline, u"chart.png", png);
    image.contentId = "<chart@example.org>";
    m.parts.Append(image);
  };

  // The golden file and the read-back check different things: the first pins the exact bytes, the
  // second what a separate parser makes of them.
  struct Case {
    std::string label;
    std::string ref;
    uint64_t options;
    // Changes a prepared message just before it is written, so a case states only what differs
    // from the common sender, recipient, subject and text.
    std::function<void(MailMessage&)> build;
    // Header lines come first, then a line for each MIME part, indented by two spaces per level. A
    // leaf reads type|name|md5, with "-" where there is no name or no digest; a multipart
    // container shows only its type.
    std::string wantReadBack;
  };

  const std::string headerLines =
      "From: Jane Doe|jane@example.org\nTo: |bob@example.com\nSubject: Quarterly report\n";
  // Part digests come in two forms. Md5 over the raw bytes is used where CR LF must come back
  // untouched, TextMd5 or LfText where the reader normalizes line ends; choosing the wrong one
  // makes a correct message fail.
  const Case cases[] = {
      {"text only, a crafted display name stays one address", "text_only", 0,
       [&](MailMessage& m) {
         // Unescaped, the double quote would end the quoted name and the CR LF would start a Bcc
         // field. The expected To line still has two addresses, with the CR LF gone and "Bcc:"
         // directly after the comma as part of the name.
         m.to.Append(MailAddress(W(u"Boss\" <boss@corp.example>,\r\nBcc: all@corp.example"),
                                 "carol@example.net"));
         // The dots force quotes around the name in the header. The parser takes them off again,
         // so the expected name has none.
         m.cc.Append(MailAddress(W(u"J. R. Doe"), "jr@example.org"));
       },
       "From: Jane Doe|jane@example.org\n"
       "To: |bob@example.com; Boss\" <boss@corp.example>,Bcc: all@corp.example|carol@example.net\n"
       "Cc: J. R. Doe|jr@example.org\nSubject: Quarterly report\ntext/plain|-|" +
           TextMd5(text) + "\n"},
      {"alternative with a folded subject and utf-8 text", "alternative", 0,
       [&](MailMessage& m) {
         // The expected subject is the unfolded original, which shows that the folding leaves no
         // trace for a reader.
         m.subject = W(longSubject);
         SetLines(m.textLines, utf8Text);
         SetLines(m.htmlLines, html);
       },
       "From: Jane Doe|jane@example.org\nTo: |bob@example.com\nSubject: " + Utf8(W(longSubject)) +
           "\nmultipart/alternative\n  text/plain|-|" + TextMd5(utf8Text) + "\n  text/html|-|" +
           TextMd5(html) + "\n"},
      {"html only", "html_only", 0,
       [&](MailMessage& m) {
         // With the plain text gone the multipart/alternative container is still written, holding
         // the HTML as its only child.
         m.textLines.Clear();
         SetLines(m.htmlLines, html);
       },
       headerLines + "multipart/alternative\n  text/html|-|" + TextMd5(html) + "\n"},
      {"related: an inline image", "related", 0, [&](MailMessage& m) { addHtmlWithChart(m); },
       headerLines + "multipart/related\n  multipart/alternative\n    text/plain|-|" +
           TextMd5(text) + "\n    text/html|-|" + TextMd5(html) + "\n  image/png|chart.png|" +
           Md5(png) + "\n"},
      {"mixed: inline image and attachments", "mixed", 0,
       [&](MailMessage& m) {
         // The inline image is nested with the HTML under multipart/related, while the attachments
         // added below become siblings of that group under multipart/mixed.
         addHtmlWithChart(m);
         MimePartInfo report = Part(kPartAttachment, u"Bericht K\u00f6ln.pdf", pdf);
         // The description does not appear in the read-back lines, so only the golden file covers
         // it.
         report.contentDescription = "Figures";
         m.parts.Append(report);
         // Quotes, backslash and CR LF are dropped from the file name and nothing is put in their
         // place. The spaces on both sides of the backslash remain, hence the two spaces in "say
         // hi  Bcc: x.txt".
         m.parts.Append(Part(kPartAttachment, u"say \"hi\" \\ \r\nBcc: x.txt", "hi\r\n"));
       },
       headerLines +
           "multipart/mixed\n  multipart/related\n    multipart/alternative\n"
           "      text/plain|-|" +
           TextMd5(text) + "\n      text/html|-|" + TextMd5(html) + "\n    image/png|chart.png|" +
           Md5(png) + "\n  application/acrobat|Bericht K\xc3\xb6ln.pdf|" + Md5(pdf) +
           "\n  text/plain|say hi  Bcc: x.txt|" + Md5("hi\r\n") + "\n"},
      {"report", "report", 0,
       [&](MailMessage& m) {
         // A delivery status together with returned headers turns the container into
         // multipart/report. The status part reads back without name or digest, so its content is
         // checked by the golden file alone.
         m.parts.Append(Part(kPartDeliveryStatus, u"status.txt", status));
         m.parts.Append(Part(kPartHeadersOnly, u"headers.txt", headers));
       },
       headerLines + "multipart/report\n  text/plain|-|" + TextMd5(text) +
           "\n  message/delivery-status|-|-\n  text/rfc822-headers|-|" + Md5(LfText(headers)) +
           "\n"},
      {"report with delivery status as attachment", "report_bit37", kWriterOptionStatusAsAttachment,
       [&](MailMessage& m) {
         // The same two parts as in the report case. The option changes the container to
         // multipart/mixed, makes the status a named text/plain attachment that keeps its CR LF,
         // and sends the headers as message/rfc822.
         m.parts.Append(Part(kPartDeliveryStatus, u"status.txt", status));
         m.parts.Append(Part(kPartHeadersOnly, u"headers.txt", headers));
       },
       headerLines + "multipart/mixed\n  text/plain|-|" + TextMd5(text) +
           "\n  text/plain|status.txt|" + Md5(status) + "\n  message/rfc822|-|-\n"},
      {"calendar invitation", "calendar", 0,
       [&](MailMessage& m) {
         MimePartInfo invite = Part(kPartAttachment, u"invite.ics", calendar);
         // The kind says attachment, but this detail makes the part text/calendar. It keeps its
         // file name and is hashed with LF line ends.
         invite.detail = kPartDetailCalendar;
         invite.calendarMethod = "REQUEST";
         m.parts.Append(invite);
       },
       headerLines + "multipart/mixed\n  text/plain|-|" + TextMd5(text) +
           "\n  text/calendar|invite.ics|" + Md5(LfText(calendar)) + "\n"},
      {"receipts and priority 5", "receipt_priority5", 0,
       [&](MailMessage& m) {
         // Receipt request, priority and the extra header line do not show in the read-back, which
         // equals that of a plain text message. Only the golden file can catch a change to them.
         m.receiptRequested = 1;
         m.priority = 5;
         m.extraHeaderLines.Append("X-Brask-Spam: no");
       },
       headerLines + "text/plain|-|" + TextMd5(text) + "\n"},
      {"no own fields without carried ones", "no_own_fields", kWriterOptionNoOwnFields,
       [&](MailMessage& m) {
         // The read-back cannot tell whether the writer added fields of its own. What the option
         // does to the header is pinned by the golden file.
         m.messageId.Clear();
         m.priority = 2;
       },
       headerLines + "text/plain|-|" + TextMd5(text) + "\n"},
      {"carried fields", "carried", 0,
       [&](MailMessage& m) {
         // Two raw lines that form one field: the second begins with a tab, which marks it as a
         // continuation of the first.
         StringArray received;
         received.Append("Received: from mx.example.com");
         received.Append("\tby gw.example.org; Mon, 2 Mar 2026 09:00:00 +0100");
         m.carriedHeaders.Append(HeaderField::FromRawLines(received));
         StringArray tooLong;
         // 8 + 991 = 999 characters, one more than the 998 that RFC 5322 allows in a line without
         // its CR LF.
         tooLong.Append(SharedString(("X-Long: " + std::string(991, 'x')).c_str()));
         m.carriedHeaders.Append(HeaderField::FromRawLines(tooLong));
         StringArray fits;
         // 8 + 990 = 998 characters, exactly at the limit. Together with X-Long this covers both
         // sides of it.
         fits.Append(SharedString(("X-Fits: " + std::string(990, 'y')).c_str()));
         m.carriedHeaders.Append(HeaderField::FromRawLines(fits));
         m.mailer = "Client 2";
         m.priority = 1;
       },
       headerLines + "text/plain|-|" + TextMd5(text) + "\n"},
      {"report with named delivery status", "report_bit4", kWriterOptionHeadersAsMessage,
       [&](MailMessage& m) {
         // Unlike the attachment option, this one keeps multipart/report. The status becomes
         // message/xdelivery-status and carries its file name, and the headers go out as
         // message/rfc822.
         m.parts.Append(Part(kPartDeliveryStatus, u"status.txt", status));
         m.parts.Append(Part(kPartHeadersOnly, u"headers.txt", headers));
       },
       headerLines + "multipart/report\n  text/plain|-|" + TextMd5(text) +
           "\n  message/xdelivery-status|status.txt|-\n  message/rfc822|-|-\n"},
      {"TNEF and an embedded message", "tnef_embedded", 0,
       [&](MailMessage& m) {
         // The TNEF part reads back without a name but with the digest of its raw bytes, and the
         // embedded message shows neither name nor digest.
         m.parts.Append(Part(kPartTnef, u"winmail.dat", tnef));
         m.parts.Append(Part(kPartEmbeddedMessage, u"inner.eml", inner));
       },
       headerLines + "multipart/mixed\n  text/plain|-|" + TextMd5(text) +
           "\n  application/ms-tnef|-|" + Md5(tnef) + "\n  message/rfc822|-|-\n"},
      {"arrived detached-signed: the stored entity is the body", "stored_detached", 0,
       [&](MailMessage& m) {
         // The base text lines do not appear in the expected structure: the stored entity supplies
         // the Content-Type as well as the body, so multipart/signed is the top level.
         m.flags = kMessageSmimeSigned;
         m.parts.Append(Part(kPartSmimeEntity, u"entity.txt", signedEntity));
       },
       headerLines + "multipart/signed\n  text/plain|-|" + Md5("Signed text.") +
           "\n  application/pkcs7-signature|smime.p7s|" + Md5(signature) + "\n"},
      {"arrived opaque-signed", "stored_opaque", 0,
       [&](MailMessage& m) {
         // The part becomes the whole body, so application/x-pkcs7-mime stands at the top level
         // with no multipart around it.
         m.flags = kMessageSmimeSigned | kMessageSmimeOpaque;
         m.parts.Append(Part(kPartSmime, u"smime.p7m", signature));
       },
       headerLines + "application/x-pkcs7-mime|smime.p7m|" + Md5(signature) + "\n"},
      {"arrived encrypted", "stored_encrypted", 0,
       [&](MailMessage& m) {
         // Same part and same read-back as the opaque-signed case; only the flag is different.
         m.flags = kMessageSmimeEncrypted;
         m.parts.Append(Part(kPartSmime, u"smime.p7m", signature));
       },
       headerLines + "application/x-pkcs7-mime|smime.p7m|" + Md5(signature) + "\n"},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path;
    // Has to be an ASSERT: carrying on without a path would shift the later entries against
    // cases[i] in the read-back loop.
    ASSERT_EQ(WriteBuilt(c.build, c.options, path), kOk);
    ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/mailformat/writer/" + c.ref + ".ref",
                     TestHome::ReadFileBytes(Str(path)));
    paths.push_back(Str(path));
  }
  const std::vector<std::string> readBack = ReadBack(paths);
  // Guards the indexing of cases below should the script return more or fewer answers than there
  // are files.
  ASSERT_EQ(readBack.size(), std::size(cases));
  for (size_t i = 0; i < readBack.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(readBack[i], cases[i].wantReadBack);
  }
}

TEST_F(MimeWriterMessages, FailuresLeaveNoFile) {
  struct Case {
    std::string label;
    std::function<void(MailMessage&)> build;
    int want;
  };

  const Case cases[] = {
      {"a part file that is gone",
       [&](MailMessage& m) {
         // A readable attachment stands ahead of the missing one, so the failure must also undo
         // what was written before it.
         m.parts.Append(Part(kPartAttachment, u"a.pdf", "pdf"));
         MimePartInfo gone = MimePartInfo::FromNameAndPath(
             W(u"b.pdf"), SharedString(home_.Path("parts/missing.pdf").c_str()));
         m.parts.Append(gone);
       },
       kStatusWriterOpenFile},
      {"an inline part file that is gone",
       [&](MailMessage& m) {
         MimePartInfo gone = MimePartInfo::FromNameAndPath(
             W(u"chart.png"), SharedString(home_.Path("parts/missing.png").c_str()));
         // Sends the missing file down the inline image path; the expected code is the same as for
         // an attachment.
         gone.kind = kPartHtmlInline;
         m.parts.Append(gone);
       },
       kStatusWriterOpenFile},
      {"encryption asked for with a recipient file that cannot be read",
       [&](MailMessage& m) { m.recipientCertPath = "rcpt.pem"; }, kStatusCreateSmime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MailMessage message = BaseMessage();
    c.build(message);
    MimeWriter writer;
    // Starts out filled, so the check for an empty path proves that the writer clears it on
    // failure and does not merely leave it alone.
    SharedString path("stale");
    EXPECT_EQ(WriteMessageFile(writer, message, kMailer, kMachine, path, "MSG-OUT", nullptr),
              c.want);
    EXPECT_TRUE(path.IsEmpty());
    // The cases share one spool folder, so a file left by one of them would fail the later ones as
    // well.
    EXPECT_TRUE(SpoolFiles().empty());
  }
  MailMessage message = BaseMessage();
  MimeWriter writer;
  SharedString path;
  // A missing spool folder is reported with its own code, different from the one for a part that
  // cannot be opened.
  EXPECT_EQ(WriteMessageFile(writer, message, kMailer, kMachine, path, "NO-SUCH-FOLDER", nullptr),
            kStatusWriterCreateFile);
  EXPECT_TRUE(path.IsEmpty());
}

TEST_F(MimeWriterMessages, SpoolAndTemporaryFolders) {
  MailMessage message = BaseMessage();
  MimeWriter writer;
  SharedString path;
  ASSERT_EQ(WriteMessageFile(writer, message, kMailer, kMachine, path, "MSG-OUT", nullptr), kOk);
  const std::string spooled = Str(path);
  EXPECT_EQ(spooled.rfind(home_.Path("MSG-OUT/MSG"), 0), 0U) << spooled;
  // "MSG" is followed by 9 characters. The last four are ".TXT", which leaves 5 for the part that
  // tells files apart.
  EXPECT_EQ(spooled.size(), home_.Path("MSG-OUT/MSG").size() + 9);
  EXPECT_EQ(spooled.substr(spooled.size() - 4), ".TXT");

  const uint64_t temp = kSpoolOptionTempFolder;
  // The folder name is still passed, but the option overrides it and the file lands in the
  // temporary folder. The option goes in by pointer; nullptr in the other calls means none is
  // given.
  ASSERT_EQ(WriteMessageFile(writer, message, kMailer, kMachine, path, "MSG-OUT", &temp), kOk);
  EXPECT_EQ(Str(path).rfind(Str(context_->GetTempFolder()) + "MSG", 0), 0U) << Str(path);

  // A DKIM key file that cannot be opened: the unsigned file stays and the caller hears so.
  message.dkimKeyPath = "dkim.key";
  // Here a result other than kOk does not mean that there is no file. The path stays set, so a
  // caller has to handle this code apart from the failures that clear it.
  ASSERT_EQ(WriteMessageFile(writer, message, kMailer, kMachine, path, "MSG-OUT", nullptr),
            kStatusDkimOpenFile);
  EXPECT_TRUE(std::filesystem::exists(Str(path)));

  // The result ends in a slash in both cases, so a file name can be appended directly; an empty
  // name gives the home folder itself.
  EXPECT_EQ(Str(SpoolFolderPath("")), home_.Path() + "/");
  EXPECT_EQ(Str(SpoolFolderPath("MSG-IN")), home_.Path("MSG-IN/"));
}

// Pipeline workers write messages at the same time: every file gets its own name and its whole
// content, and the boundaries of different messages never meet.
class MimeWriterConcurrency : public MimeWriterMessages {};

TEST_F(MimeWriterConcurrency, WritersInSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  // One attachment file is shared by the threads, which only read it. Message, writer and path are
  // created anew for each write.
  const SharedString attachment = PartFile("figures.pdf", std::string(5000, 'z'));
  // Sized before the threads start. Each thread appends only to its own inner vector, so no lock
  // is needed.
  std::vector<std::vector<std::string>> written(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The captures by
    // reference stay valid because the threads are joined before the function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        MailMessage message = BaseMessage();
        message.parts.Append(MimePartInfo::FromPath(attachment));
        MimeWriter writer;
        SharedString path;
        // A failed write is not reported here; it leaves the thread's list short, which the size
        // check after the join finds.
        if (WriteMessageFile(writer, message, kMailer, kMachine, path, "MSG-OUT", nullptr) == kOk) {
          written[static_cast<size_t>(t)].push_back(Str(path));
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<std::string> paths;
  std::set<std::string> boundaries;
  std::string first;
  for (const std::vector<std::string>& list : written) {
    EXPECT_EQ(list.size(), static_cast<size_t>(kPerThread));
    for (const std::string& path : list) {
      paths.insert(path);
      const std::string content = TestHome::ReadFileBytes(path);
      const size_t at = content.find("boundary=\"");
      // Without this stop, npos + 10 would wrap round to 9 and the test would take header text for
      // a boundary.
      ASSERT_NE(at, std::string::npos);
      // The marker boundary=" is 10 characters long and a boundary has 39, the length that the
      // Boundaries test of MakeBoundary checks.
      boundaries.insert(content.substr(at + 10, 39));
      // Apart from the boundary every message is the same.
      std::string normalized = content;
      // The pattern is taken from content, which stays unchanged, while normalized is being
      // edited. Resuming at b is enough, since the inserted word cannot contain the 39 characters
      // searched for.
      for (size_t b = normalized.find(content.substr(at + 10, 39)); b != std::string::npos;
           b = normalized.find(content.substr(at + 10, 39), b)) {
        normalized.replace(b, 39, "BOUNDARY");
      }
      if (first.empty()) {
        first = normalized;
      }
      // Compares with == inside EXPECT_TRUE, so a mismatch prints the path and not two whole
      // messages.
      EXPECT_TRUE(normalized == first) << path;
    }
  }
  // A set drops duplicates, so a name used twice would give fewer than 4 * 25 = 100 entries. The
  // same holds for the boundaries.
  EXPECT_EQ(paths.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(boundaries.size(), static_cast<size_t>(kThreads * kPerThread));
  // Counts the folder itself, which also shows that no extra file was left beside the 100
  // messages.
  EXPECT_EQ(SpoolFiles().size(), static_cast<size_t>(kThreads * kPerThread));
}

} // namespace
} // namespace brask
