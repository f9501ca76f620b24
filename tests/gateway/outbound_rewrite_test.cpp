// The edits of a delivered outbound message: the header edits of the copy path (backscatter
// marker, automatic replies, receipts, header rules, subject tags, pre-processing field), the
// message written anew (TNEF and HTML removal, disclaimers, DKIM signing read back by
// python3-dkim and python3's email package), messages that are never rewritten (no From for
// DKIM, signed mail and disclaimers, a parse that did not read the whole message) and the output
// recipients.
#include "config/config_keys.h"
#include "mailformat/mime_parser.h"
#include "pipeline/message_tests.h"
#include "pipeline/outbound_rewrite.h"
#include "pipeline/outbound_worker.h"
#include "pipeline/processing_private.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "processing_fixture.h"
#include "rewritten_message.h"
#include "tests/mailformat/golden_ref.h"
#include "tests/mailformat/run_program.h"

namespace brask {
namespace {

// The trailing slash lets the tests append a plain file name, such as a golden ref or
// read_output.py.
const std::string kRewriteFixtures = std::string(BRASK_FIXTURES) + "/gateway/outbound_rewrite/";
// The same path goes into the signing rules and to read_output.py, so the signature is checked
// against the key that made it.
const std::string kDkimKey = std::string(BRASK_FIXTURES) + "/mailformat/dkim_sign/key.pem";

// A message of an internal sender with the extra header lines and the body.
std::string RewriteMessage(const std::string& extraHeader, const std::string& subject = "Offer",
                           const std::string& from = "From: Alice <alice@corp.test>\r\n") {
  // The parameter from is a whole header line with its CRLF, so an empty string drops the field
  // altogether. extraHeader is placed directly before MIME-Version, so each line in it must bring
  // its own CRLF, or it would run into the next field. The address in the Received line is the
  // peer address that Run sets.
  return "Received: from pc.corp.test (pc.corp.test [10.0.0.5])\r\n"
         "\tby gate.corp.test; Sun, 13 Dec 2026 10:00:00 +0000\r\n" +
         from +
         "To: bob@ext.test\r\n"
         "Subject: " +
         subject +
         "\r\n"
         "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\n"
         "Message-ID: <m1@corp.test>\r\n" +
         extraHeader +
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n"
         "\r\n"
         "Hello Bob,\r\n"
         "this is the offer.\r\n";
}

// Holds the same text as a plain and an HTML part, so a disclaimer has two places to go, and HTML
// removal still leaves a readable part behind.
const std::string kOutboundHtml =
    "From: Alice <alice@corp.test>\r\n"
    "To: bob@ext.test\r\n"
    "Subject: Offer\r\n"
    "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\n"
    "Message-ID: <m2@corp.test>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt-1\"\r\n"
    "\r\n"
    "--alt-1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Hello Bob, the offer.\r\n"
    "--alt-1\r\n"
    "Content-Type: text/html; charset=us-ascii\r\n"
    "\r\n"
    "<html><body><p>Hello Bob, the <b>offer</b>.</p></body></html>\r\n"
    "--alt-1--\r\n";

// A detached signature covers the exact bytes of the first part, so a disclaimer added there would
// make it invalid. That is why this message is expected to come out byte for byte.
const std::string kSignedMessage = "From: Alice <alice@corp.test>\r\n"
                                   "To: bob@ext.test\r\n"
                                   "Subject: Signed offer\r\n"
                                   "Message-ID: <m3@corp.test>\r\n"
                                   "MIME-Version: 1.0\r\n"
                                   "Content-Type: multipart/signed; "
                                   "protocol=\"application/pkcs7-signature\"; "
                                   "micalg=sha-256; boundary=\"sig-1\"\r\n"
                                   "\r\n"
                                   "--sig-1\r\n"
                                   "Content-Type: text/plain; charset=us-ascii\r\n"
                                   "\r\n"
                                   "Signed text.\r\n"
                                   "--sig-1\r\n"
                                   "Content-Type: application/pkcs7-signature; name=smime.p7s\r\n"
                                   "Content-Transfer-Encoding: base64\r\n"
                                   "Content-Disposition: attachment; filename=smime.p7s\r\n"
                                   "\r\n"
                                   "MIIBsignaturebytes\r\n"
                                   "--sig-1--\r\n";

// A multipart message whose boundary never appears: the parser cannot read its structure.
const std::string kOutboundBroken = "From: Alice <alice@corp.test>\r\n"
                                    "To: bob@ext.test\r\n"
                                    "Subject: Offer\r\n"
                                    "MIME-Version: 1.0\r\n"
                                    "Content-Type: multipart/alternative; boundary=\"never\"\r\n"
                                    "\r\n"
                                    "--other\r\n"
                                    "Content-Type: text/html\r\n"
                                    "\r\n"
                                    "<p>part of a structure that was cut</p>\r\n";

using Checks = std::function<void(OutboundMessageState&)>;

// What a run leaves for the expectations. It outlives the gateway, which Run destroys before it
// returns, so the tests look at these values and not at spool files.
struct RunResult {
  OutboundMessageState state;
  bool delivered = false;
  // Stays -1 when the edit step decides against delivery, since no output is written then; output
  // stays empty as well.
  int status = -1;
  std::string input;
  std::string output;
};

// Run drives the editing steps directly, without the worker's own processing loop, so that a test
// can step in between decision and edit. ReadBack then has a separate implementation judge the
// written bytes.
class OutboundRewriteTest : public ProcessingTest {
protected:
  // Parses the message as the outbound worker does, makes the decisions, lets checks set the
  // answers of the checks, edits the message and writes the output.
  void Run(const std::vector<std::string>& ini, const std::string& text, RunResult& result,
           const Checks& checks = nullptr, const char* sender = "alice@corp.test",
           const std::vector<const char*>& recipients = {"bob@ext.test"}) {
    // Each run prepares a gateway of its own and destroys it at the end, so one test can call Run
    // several times with different settings.
    GatewayServer& gateway = Prepare(ini);
    SpoolMessage entry = Received("MSG00001", sender, recipients, 3, text);
    entry.peer.SetAddress(Address("10.0.0.5"));
    result.input = text;
    OutboundWorker worker(&gateway, entry);
    OutboundMessageState& state = result.state;
    const ConfigStore& config = GatewayServer::Config();
    state.verbose = true;
    state.fullParse = true;
    // Has to come before the header lookup below, which uses the field name held in
    // state.preProcessingHeader.
    state.honourMask =
        ReadHonourMask(config, keyname::OutboundHonorPreProcHdr, state.preProcessingHeader);
    MimeParser parser(true);
    state.parseStatus = ParseReceivedMessage(worker, entry, parser, state.message, true, 0);
    // With a mask of 0 the incoming field is not looked up, and state.preProcessing keeps its
    // initial value.
    if (state.honourMask != 0) {
      state.preProcessing = GetHeaderNumber(state.message, state.preProcessingHeader);
    }
    // The sender address and the automatic-reply flag are taken from the parsed message, so both
    // lines must follow the parse and precede the decisions.
    state.fromAddress = FirstFromAddress(state.message);
    state.autoReply = IsAutoSubmittedMessage(gateway.autoReplySubjects, state.message);
    state.learning.personal = true;
    OutboundEditContext context{gateway, config, worker, entry, state};
    // The decisions are made before the callback runs, so what a test sets there is not
    // overwritten by them and is what the edit step sees.
    DecideOutboundEdits(context);
    if (checks) {
      checks(state);
    }
    // False means there is nobody left to deliver to, as in the last run of OutputRecipients. The
    // write and the checks on the output file are skipped then.
    result.delivered = EditOutboundMessage(context);
    if (result.delivered) {
      result.status = WriteOutboundOutput(context);
      EXPECT_EQ(result.status, 0);
      // Copied into the result now, because the tests look at it after Destroy.
      result.output = ReadPathBytes(state.outputPath.CStr());
      // The output is a new name in "MSG-OUT"; the received file stays until the hand-off.
      EXPECT_NE(std::string(state.outputPath.CStr()).find("MSG-OUT"), std::string::npos);
      EXPECT_EQ(ReadPathBytes(entry.messagePath.CStr()), text);
    }
    Destroy();
  }

  // python3-dkim's verdict and the text parts python3's email package reads.
  static std::vector<std::string> ReadBack(const std::string& output) {
    // The process id keeps test programs that run at the same time from overwriting each other's
    // file.
    const std::string path = "/tmp/brask-outbound-rewrite-" + std::to_string(getpid()) + ".eml";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before python3 opens it.
    std::ofstream(path, std::ios::binary) << output;
    std::istringstream lines(
        RunProgram({"/usr/bin/python3", kRewriteFixtures + "read_output.py", kDkimKey, path}));
    std::remove(path.c_str());
    std::vector<std::string> result;
    // One entry per printed line: the tests expect the DKIM verdict at index 0 and one text part
    // at each later index.
    for (std::string line; std::getline(lines, line);) {
      result.push_back(line);
    }
    return result;
  }
};

// Header edits made while the received file is copied, and messages copied unchanged.
TEST_F(OutboundRewriteTest, CopyPathHeaderEdits) {
  // ref and counts work together: a golden file compares the whole output, counts checks single
  // texts, and a case with neither demands the received bytes. A null ref beside counts therefore
  // checks the counts alone.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::string text;
    const char* ref; // golden output; nullptr: the received bytes unchanged
    const char* sender;
    std::vector<std::pair<std::string, int>> counts; // texts of the output and how often
  };

  const std::string autoSubmitted = "Auto-Submitted: auto-replied\r\n";
  // Shared by three cases: with an empty sender nothing is added, with a sender Return-Receipt-To
  // is completed, and with the removal setting both fields go.
  const std::string receipt = "Disposition-Notification-To: <alice@corp.test>\r\n";
  // The header rule case shows how names are matched. The rule "x-secret" removes "X-SECRET:
  // first" despite the different case, together with its tab-indented second line, while
  // "X-Secretary" stays because the whole name must match, not its beginning. "X-Tag:" shows that
  // a rule may also carry the colon. In the last case 6 becomes 7: the scanned flag adds the bit
  // of value 1, and the count of 1 for "X-PreProc:" proves the old field was replaced and not
  // joined by a second one.
  const Case cases[] = {
      {"backscatter marker added once",
       {"InboundBlockBCKS=1"},
       RewriteMessage(""),
       "bcks_added.ref",
       "alice@corp.test",
       {{"X-BRASK-BCKS: auto\r\n", 1}}},
      {"a message with the marker is copied unchanged",
       {"InboundBlockBCKS=1"},
       RewriteMessage("X-BRASK-BCKS: auto\r\n"),
       nullptr,
       "alice@corp.test",
       {}},
      {"automatic reply gets both fields",
       {},
       RewriteMessage("", "Out of Office: until Monday"),
       "auto_reply.ref",
       "alice@corp.test",
       {{"Auto-Submitted: auto-generated\r\n", 1},
        {"X-Auto-Response-Suppress: DR, OOF, AutoReply \r\n", 1}}},
      {"an existing Auto-Submitted field is kept alone",
       {},
       RewriteMessage(autoSubmitted),
       nullptr,
       "alice@corp.test",
       {{"Auto-Submitted:", 1}, {"X-Auto-Response-Suppress: DR, OOF, AutoReply \r\n", 1}}},
      {"receipt completion needs a sender",
       {"OutboundAddRR=1"},
       RewriteMessage(receipt),
       nullptr,
       "",
       {}},
      {"receipt completion",
       {"OutboundAddRR=1"},
       RewriteMessage(receipt),
       "receipt_added.ref",
       "alice@corp.test",
       {{"Disposition-Notification-To:", 1}, {"Return-Receipt-To: <alice@corp.test>\r\n", 1}}},
      {"receipt removal",
       {"OutboundRemoveRR=1"},
       RewriteMessage(receipt + "Return-Receipt-To: <alice@corp.test>\r\n"),
       nullptr,
       "alice@corp.test",
       {{"Disposition-Notification-To:", 0}, {"Return-Receipt-To:", 0}}},
      {"header rules: added lines, removals by name with continuation lines, originating address",
       {"OutboundHeader=:::X-Company: Corp", "OutboundHeaderDel=:::x-secret",
        "OutboundHeaderDel=:::X-Tag:", "OutboundRemoveHeaderXOriginatingIP=1"},
       RewriteMessage(
           "X-SECRET: first\r\n\tcontinued\r\nX-Tag: t\r\nX-Originating-IP: [10.0.0.5]\r\n"
           "X-Secretary: stays\r\n"),
       "header_rules.ref",
       "alice@corp.test",
       {{"X-SECRET", 0},
        {"continued", 0},
        {"X-Tag", 0},
        {"X-Originating-IP", 0},
        {"X-Secretary: stays\r\n", 1}}},
      {"own subject tag removed",
       {"OutboundSMTPRemoveMarkSubject=1", "InboundMarkSubjOnForward=1",
        "InboundBayesMarkSubj=[BAYES]"},
       RewriteMessage("", "Re: offer [BAYES]"),
       nullptr,
       "alice@corp.test",
       {{"Subject: Re: offer\r\n", 1}, {"[BAYES]", 0}}},
      {"pre-processing field replaces an incoming one",
       {"PreProcHdr=X-PreProc", "OutboundAddPreProcHdr=1", "OutboundHonorPreProcHdr=2"},
       RewriteMessage("X-PreProc: 6\r\n"),
       nullptr,
       "alice@corp.test",
       {{"X-PreProc: 7\r\n", 1}, {"X-PreProc:", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r;
    // The virus scan reported the message as scanned (bit 1 of the pre-processing field).
    Run(
        c.ini, c.text, r, [](OutboundMessageState& state) { state.edits.scanned = true; },
        c.sender);
    // None of these edits may ask for the message to be written anew; they are all made while the
    // file is copied.
    EXPECT_FALSE(r.state.edits.rewrite);
    // A count of 0 asserts that the text is gone, and a count of 1 also catches a field that was
    // added twice.
    for (const auto& [text, count] : c.counts) {
      EXPECT_EQ(Occurrences(r.output, text), count) << text;
    }
    if (c.ref != nullptr) {
      ExpectMatchesRef(kRewriteFixtures + c.ref, r.output);
    } else if (c.counts.empty()) {
      // Equal bytes alone would not show that no edit was planned, so the flag is checked too.
      EXPECT_EQ(r.output, r.input);
      EXPECT_FALSE(r.state.edits.headerEdits);
    }
  }
}

// The subject alone makes this message an automatic reply. Running the setting both ways shows
// that NotifyNever comes from the setting and not from the reply detection.
TEST_F(OutboundRewriteTest, AutomaticRepliesRequestNoDeliveryReports) {
  for (const bool never : {true, false}) {
    SCOPED_TRACE(never);
    RunResult r;
    Run({std::string("OutboundDSNNeverOnOFO=") + (never ? "1" : "0")},
        RewriteMessage("", "AutoReply: away"), r, nullptr, "alice@corp.test",
        {"bob@ext.test", "carol@ext.test"});
    // Stops the test here if the list is short, because the loop below reads both positions.
    ASSERT_EQ(r.state.outputRecipients.Count(), 2u);
    // RecipientArray counts from 1, so the valid positions are 1 to Count().
    for (uint32_t i = 1; i <= 2; ++i) {
      EXPECT_EQ((r.state.outputRecipients.At(i)->dsnFlags & EnvelopeRecipient::NotifyNever) != 0,
                never);
    }
  }
}

// Three runs with the same address rule: a recipient list already reduced by the discard, an
// address hit without the discard, and a discard that leaves nobody.
TEST_F(OutboundRewriteTest, OutputRecipients) {
  // Copies the addresses into plain strings, so that lists can be compared in one step, including
  // their order.
  const auto addresses = [](const RecipientArray& recipients) {
    std::vector<std::string> list;
    for (uint32_t i = 1; i <= recipients.Count(); ++i) {
      list.emplace_back(recipients.At(i)->address.CStr());
    }
    return list;
  };
  const std::vector<std::string> ini = {"OutboundBlockToAddress=*@blocked.test"};
  // With the per-recipient discard the outcome has left the kept recipients in the list.
  const auto discarded = [](OutboundMessageState& s) {
    s.edits.discardRecipients = true;
    s.outputRecipients.Clear();
  };
  RunResult kept;
  Run(ini, RewriteMessage(""), kept,
      [](OutboundMessageState& s) {
        // Plays the result of the discard by hand: bob is kept and eve is missing. If the edit
        // step refilled the list from the envelope, eve would show up again in the expectation
        // below.
        s.edits.discardRecipients = true;
        s.outputRecipients.Clear();
        EnvelopeRecipient bob;
        bob.address = "bob@ext.test";
        static_cast<void>(s.outputRecipients.Append(bob));
      },
      "alice@corp.test", {"bob@ext.test", "eve@blocked.test"});
  EXPECT_EQ(addresses(kept.state.outputRecipients), std::vector<std::string>{"bob@ext.test"});
  EXPECT_EQ(std::string(kept.state.outputSender.address.CStr()), "alice@corp.test");

  // An address hit without the discard keeps every envelope recipient.
  RunResult hit;
  // The test puts nothing into the list here, yet both envelope recipients are expected in the
  // output, the blocked one included.
  Run(ini, RewriteMessage(""), hit, [](OutboundMessageState& s) { s.edits.addressHit = true; },
      "alice@corp.test", {"bob@ext.test", "eve@blocked.test"});
  EXPECT_EQ(addresses(hit.state.outputRecipients),
            (std::vector<std::string>{"bob@ext.test", "eve@blocked.test"}));

  // Marks the place in the log from which the following count starts, so the two earlier runs
  // cannot add to it.
  MarkLog();
  RunResult none;
  Run(ini, RewriteMessage(""), none, discarded, "alice@corp.test", {"eve@blocked.test"});
  EXPECT_FALSE(none.delivered);
  EXPECT_EQ(LinesWith("Every recipient of the message was discarded").size(), 1u);
}

// TNEF removal keeps the unpacked attachments; a message written anew for another reason keeps
// its TNEF part and not the unpacked copies.
TEST_F(OutboundRewriteTest, TnefRemovalAndReassembly) {
  // The added lines end without a blank line, so they join the fixture's own header and give it
  // the sender, recipient and Message-ID used here.
  std::string tnef =
      ReadPathBytes(std::string(BRASK_FIXTURES) + "/mailformat/tnef/mail_two_attachments.eml");
  tnef =
      "From: Alice <alice@corp.test>\r\nTo: bob@ext.test\r\nMessage-ID: <t1@corp.test>\r\n" + tnef;
  RunResult removed;
  Run({"OutboundRemoveTNEF=1"}, tnef, removed);
  EXPECT_TRUE(removed.state.removeTnef);
  EXPECT_TRUE(removed.state.edits.rewrite);
  // Both the content type and the usual file name are searched for, so a part that was merely
  // renamed or relabelled would still be found.
  EXPECT_EQ(Occurrences(removed.output, "ms-tnef"), 0);
  EXPECT_EQ(Occurrences(removed.output, "winmail.dat"), 0);
  ExpectMatchesRef(kRewriteFixtures + "tnef_removed.ref", Normalized(removed.output));

  RunResult kept;
  Run({"OutboundAssembleAll=1"}, tnef, kept);
  EXPECT_FALSE(kept.state.removeTnef);
  EXPECT_TRUE(kept.state.edits.reassembleAll);
  EXPECT_EQ(Occurrences(kept.output, "application/ms-tnef"), 1);
  ExpectMatchesRef(kRewriteFixtures + "tnef_kept.ref", Normalized(kept.output));
  // The pre-processing bit of the reassembly.
  EXPECT_EQ(kept.state.edits.preProcessingValue & kPreProcessReassembly, kPreProcessReassembly);
}

// Disclaimers in the text and HTML parts and the DKIM signature, read back by python3.
TEST_F(OutboundRewriteTest, DisclaimerAndDkimSignatureReadBack) {
  // Written before Run because the disclaimer rule refers to the file by its bare name.
  Put("discl.txt", "-- \r\nCorp Ltd, 1 Main Street\r\n");
  const std::vector<std::string> ini = {"OutboundDisclaimer=*@corp.test:*:discl.txt",
                                        "OutboundDKIMSign=*@corp.test:*:" + kDkimKey + ":golden"};
  MarkLog();
  RunResult r;
  Run(ini, kOutboundHtml, r);
  EXPECT_TRUE(r.state.edits.rewrite);
  // The log line names the key by its file name, although the rule holds the full path.
  EXPECT_EQ(LinesWith(" DKIM: Sign using key.pem").size(), 1u);
  const std::vector<std::string> read = ReadBack(r.output);
  // The verdict, the text part and the HTML part: the three entries that are read by index below.
  ASSERT_GE(read.size(), 3u);
  // A DKIM signature includes a hash of the body, so a pass together with the disclaimers found
  // below shows that signing came after they were added.
  EXPECT_EQ(read[0], "dkim: pass");
  EXPECT_NE(read[1].find("text/plain: Hello Bob, the offer.|"), std::string::npos) << read[1];
  EXPECT_NE(read[1].find("Corp Ltd, 1 Main Street"), std::string::npos) << read[1];
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(read[2].rfind("text/html: ", 0), 0u) << read[2];
  EXPECT_NE(read[2].find("Corp Ltd, 1 Main Street"), std::string::npos) << read[2];
  // No pre-processing field is configured in this run, so none may be written.
  EXPECT_EQ(Occurrences(r.output, "X-PreProc"), 0);

  // Without HTML removal's text made from it, the text part alone carries the disclaimer.
  RunResult plain;
  // The same two rules again, now with HTML removal, so the difference in the output comes from
  // that setting.
  Run({ini[0], ini[1], "OutboundRemoveHTML=1"}, kOutboundHtml, plain);
  EXPECT_TRUE(plain.state.removeHtml);
  const std::vector<std::string> readPlain = ReadBack(plain.output);
  // Exactly the verdict and one text part; a third entry would mean that an HTML part or a second
  // text had survived.
  ASSERT_EQ(readPlain.size(), 2u);
  EXPECT_EQ(readPlain[0], "dkim: pass");
  EXPECT_NE(readPlain[1].find("Corp Ltd, 1 Main Street"), std::string::npos) << readPlain[1];
  EXPECT_EQ(Occurrences(plain.output, "text/html"), 0);
}

// Messages that a rule would have rewritten but that stay as they came.
TEST_F(OutboundRewriteTest, MessagesThatAreNotRewritten) {
  Put("discl.txt", "Corp Ltd\r\n");
  // Both patterns are wildcards, so the rule applies to every message here and a missing signature
  // cannot be blamed on a rule that did not match.
  const std::string dkimRule = "OutboundDKIMSign=*:*:" + kDkimKey + ":golden";

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::string text;
    const char* line; // a log line expected once
  };

  // Each case has a rule that would normally cause a rewrite and one obstacle. DKIM requires the
  // From field to be signed, so a message without it cannot be signed. The signed message would
  // lose its valid signature. The broken one meets both rules, but writing it anew from an
  // incomplete parse could lose content.
  const Case cases[] = {
      {"DKIM rule for a message without From",
       {dkimRule},
       RewriteMessage("", "Offer", ""),
       " DKIM: Sign not possible without a From: in the message"},
      {"signed message gets no disclaimer",
       {"OutboundDisclaimer=*:*:discl.txt", "OutboundAssembleSMIME=1"},
       kSignedMessage,
       nullptr},
      {"incomplete parse",
       {"OutboundDisclaimer=*:*:discl.txt", dkimRule},
       kOutboundBroken,
       "The message could not be read completely"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set anew for every case, so the expected line is counted in this run alone.
    MarkLog();
    RunResult r;
    Run(c.ini, c.text, r);
    EXPECT_FALSE(r.state.edits.rewrite);
    EXPECT_EQ(r.output, r.input);
    // An empty key path shows that no signature was prepared, in addition to the output being
    // unchanged.
    EXPECT_TRUE(r.state.message.dkimKeyPath.IsEmpty());
    if (c.line != nullptr) {
      EXPECT_EQ(LinesWith(c.line).size(), 1u) << c.line;
    }
  }
}

// The worker hands the edited copy to delivery and removes the received message.
TEST_F(OutboundRewriteTest, WorkerDeliversTheEditedCopy) {
  GatewayServer& gateway = Prepare({"InboundBlockBCKS=1"});
  const SpoolMessage entry = Received("MSG00001", "alice@corp.test",
                                      {"bob@ext.test", "carol@ext.test"}, 3, RewriteMessage(""));
  {
    // The inner block destroys the worker before the spool directories are examined.
    OutboundWorker worker(&gateway, entry);
    EXPECT_EQ(worker.ProcessOutboundMessage(), 1);
  }
  EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
  const std::vector<std::string> written = Files("MSG-OUT", ".TXT");
  // Exactly one message file, which also protects the access to written[0] below.
  ASSERT_EQ(written.size(), 1u);
  const std::string output = ReadFile("MSG-OUT/" + written[0]);
  EXPECT_EQ(Occurrences(output, "X-BRASK-BCKS: auto\r\n"), 1);
  // Compares from the first blank line to the end: the marker went into the header, and the body
  // is untouched with nothing appended.
  EXPECT_EQ(output.substr(output.find("\r\n\r\n")), "\r\n\r\nHello Bob,\r\nthis is the offer.\r\n");
  // A single string with both addresses: the two recipients share one control file and one copy of
  // the message, and are not split into two deliveries.
  EXPECT_EQ(ControlFileRecipients(Path("MSG-OUT"), kSpoolDirectionOutgoing),
            std::vector<std::string>{"bob@ext.test carol@ext.test"});
}

} // namespace
} // namespace brask
