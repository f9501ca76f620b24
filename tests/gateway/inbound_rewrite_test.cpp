// The rewrite of a delivered inbound message: subject marks, the copy with header edits, the
// message written anew after a content removal, the status fields, the message flag, the
// pre-processing field and the removal of status fields that a sender forged.
#include "mailformat/mime_parser.h"
#include "pipeline/inbound_rewrite.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "processing_fixture.h"
#include "rewritten_message.h"
#include "tests/mailformat/golden_ref.h"

namespace brask {
namespace {

// Most tests build their input by editing this text at fixed places: they insert before the first
// "Received:", "From:" or "MIME-Version" and replace "Subject: Offer". Those strings must stay in
// it, because find would otherwise return npos and insert or replace would throw. A changed byte
// also reaches the copies that are compared with the golden files.
const char kInboundPlain[] = "Received: from mx.ext.test (mx.ext.test [192.0.2.1])\r\n"
                             "\tby gate.corp.test; Sun, 13 Dec 2026 10:00:00 +0000\r\n"
                             "From: Alice <alice@ext.test>\r\n"
                             "To: bob@corp.test\r\n"
                             "Subject: Offer\r\n"
                             "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\n"
                             "Message-ID: <m1@ext.test>\r\n"
                             "MIME-Version: 1.0\r\n"
                             "Content-Type: text/plain; charset=us-ascii\r\n"
                             "\r\n"
                             "Hello Bob,\r\n"
                             "this is the offer.\r\n";

// The string "text/html" stands here once, in the header of the second part. The removal test can
// therefore search the whole output for it and take its absence as proof that the part is gone.
const char kInboundHtml[] = "Received: from mx.ext.test (mx.ext.test [192.0.2.1])\r\n"
                            "\tby gate.corp.test; Sun, 13 Dec 2026 10:00:00 +0000\r\n"
                            "From: Alice <alice@ext.test>\r\n"
                            "To: bob@corp.test\r\n"
                            "Subject: Offer\r\n"
                            "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\n"
                            "Message-ID: <m2@ext.test>\r\n"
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

// A multipart message whose boundary never appears: the parser cannot read its structure.
const char kInboundBroken[] = "From: Alice <alice@ext.test>\r\n"
                              "To: bob@corp.test\r\n"
                              "Subject: Offer\r\n"
                              "MIME-Version: 1.0\r\n"
                              "Content-Type: multipart/alternative; boundary=\"never-seen\"\r\n"
                              "\r\n"
                              "--other\r\n"
                              "Content-Type: text/html\r\n"
                              "\r\n"
                              "<p>part of a structure that was cut</p>\r\n";

// BRASK_FIXTURES is a macro that expands to a string literal. Wrapping it in std::string first
// makes the following + join strings.
std::string FixturePath(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/gateway/inbound_rewrite/" + name;
}

// The header block of a message text (up to the first empty line).
std::string HeaderOf(const std::string& text) {
  // Adding 2 keeps the CRLF that ends the last field, so a search for a full line such as "X-All:
  // yes\r\n" also matches when that field comes last. The text must contain an empty line: npos +
  // 2 wraps around to 1, which would leave one character.
  return text.substr(0, text.find("\r\n\r\n") + 2);
}

using Earlier = std::function<void(InboundMessageState&)>;

// What a run leaves: the state and the message that goes to "MSG-OUT" (the received file when
// the rewrite wrote none).
struct RewriteResult {
  // The state belongs to the result and not to Run, so a test can still check flags such as
  // reassemble after the gateway of the run has been destroyed.
  InboundMessageState state;
  std::string output;
  bool written = false;
};

// Run hands its result back through a reference because gtest's ASSERT macros compile only in
// functions that return void. Every call prepares its own gateway with its own settings, which
// lets a test loop over table rows without one row's configuration reaching the next.
class InboundRewriteTest : public ProcessingTest {
protected:
  // Parses the message as the inbound worker does, lets setup play the earlier phases, runs the
  // rewrite and writes the output.
  void Run(const std::vector<std::string>& ini, const std::string& text, const Earlier& setup,
           RewriteResult& result, uint32_t entryFlags = 0, const char* peer = "192.0.2.1") {
    GatewayServer& gateway = Prepare(ini);
    SpoolMessage entry = Received("MSG00001", "alice@ext.test", {"bob@corp.test"}, 3, text);
    entry.flags = entryFlags;
    entry.tlsCipher = "TLS_AES_256_GCM_SHA384";
    // The peer address decides whether status fields already in the message are kept, so the test
    // of forged fields passes another address than the default.
    entry.peer.SetAddress(Address(peer));
    InboundWorker worker(&gateway, entry);
    InboundMessageState& state = result.state;
    MimeParser parser(true);
    int32_t nesting = 0;
    const uint64_t options = 0;
    // The parse status goes into the state along with the parsed message. The test with the broken
    // multipart body sets nothing else that tells of the damage, so the rewrite must learn of it
    // from this parse.
    state.parseStatus =
        ParseMessageFile(parser, entry.messagePath, state.message, &nesting, false, &options);
    state.deliver = true;
    // Setup has to run after the parse. Some setups overwrite parsed values such as
    // message.subject or message.receiptRequested, and a later parse would put the values from the
    // file back.
    setup(state);
    // The context ties together the gateway, worker, entry and state of this run. The rewrite and
    // the output step must get the same context, since the first leaves its decisions in the state
    // and the second acts on them.
    InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
    RewriteInboundMessage(context);
    // A failed ASSERT leaves Run but not the calling test, which then goes on with an empty output
    // and reports further failures.
    ASSERT_EQ(WriteInboundOutput(context), 0);
    result.written = !state.outputFile.IsEmpty();
    // With no output file the received file is read instead, so a test can make the same checks on
    // the output whether or not a copy was made. The bytes are in memory before Destroy runs.
    result.output =
        ReadPathBytes(result.written ? state.outputFile.CStr() : entry.messagePath.CStr());
    Destroy();
  }
};

// Raises reasons with their action codes, as the checks and the decision leave them (the
// block-list reason with its service and listed address).
Earlier Raised(std::vector<std::pair<int32_t, int32_t>> reasons, int32_t deciding = 0) {
  // The lambda captures both values by copy because it is called long after Raised has returned
  // and its parameters are gone.
  return [reasons, deciding](InboundMessageState& state) {
    state.slsService = "bl.example.test";
    state.slsListed = "192.0.2.1";
    // A reason number serves as the index into both arrays, so the order of the pairs given to
    // Raised is lost here. {sls, subj} and {subj, sls} leave the same state.
    for (const auto& [reason, action] : reasons) {
      state.reasons[static_cast<size_t>(reason)] = 1;
      state.decision.actions[static_cast<size_t>(reason)] = action;
      // The spam flag is set only inside the loop, so an empty list of reasons leaves it as it
      // was.
      state.decision.spam = true;
    }
    // Zero means that no single reason decided. The deciding reason and the outcome then keep
    // their earlier values, even though reasons are raised.
    if (deciding != 0) {
      state.decision.decidingReason = deciding;
      state.decision.outcome = InboundOutcome::kReason;
    }
  };
}

// Rows without an earlier phase name this function because Run calls setup unconditionally, and
// calling an empty std::function throws.
void Nothing(InboundMessageState& /*state*/) {
}

TEST_F(InboundRewriteTest, SubjectMarks) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    Earlier setup;
    // How the message arrived is a property of the spool entry and not of the state, so the TLS
    // rows pass their flag here and need no setup.
    uint32_t entryFlags;
    const char* subjectLine; // the one Subject line of the output
    const char* ref;         // golden output, or nullptr
    bool reassembled = false;
  };

  // Without a general mark each marked reason adds its own tag: two reasons give "[subj][sls]",
  // and the user pattern "s*" matches both and gives "{S}{S}". A general mark appears once however
  // many reasons there are, so the same two reasons give "SPAM: Offer". Action 8 is marked only
  // when a general mark is set, and action 6 follows InboundMarkSubjOnForward.
  const Case cases[] = {
      {"table order puts subj before sls",
       {},
       Raised({{kReasonBlockList, 5}, {kReasonSubject, 7}}),
       0,
       "Subject: Offer [subj][sls]\r\n",
       "copy_subj_sls.ref"},
      {"the same message written anew",
       {"InboundAssembleAll=1"},
       Raised({{kReasonBlockList, 5}, {kReasonSubject, 7}}),
       0,
       "Subject: Offer [subj][sls]\r\n",
       "reassembled_subj_sls.ref",
       true},
      {"the general mark on the left",
       {"InboundMarkGeneral=SPAM:", "InboundMarkSubjRight=0"},
       Raised({{kReasonBlockList, 5}, {kReasonSubject, 7}}),
       0,
       "Subject: SPAM: Offer\r\n",
       nullptr},
      {"the general mark also for a reason with action 8",
       {"InboundMarkGeneral=SPAM:", "InboundMarkSubjRight=0"},
       Raised({{kReasonSubject, 8}}),
       0,
       "Subject: SPAM: Offer\r\n",
       nullptr},
      {"TLS alone",
       {"InboundMarkSubjTransferTLS=1"},
       Nothing,
       SpoolMessage::ReceivedOverTls,
       "Subject: Offer [tls]\r\n",
       nullptr},
      {"TLS mark excluded for the sender",
       {"InboundMarkSubjTransferTLS=1", "InboundExclMarkSubjTransferTLSFromAddress=*@ext.test"},
       Nothing,
       SpoolMessage::ReceivedOverTls,
       "Subject: Offer\r\n",
       nullptr},
      {"reason 15 has the mark of reason 14",
       {},
       Raised({{kReasonHeuristic2, 7}}),
       0,
       "Subject: Offer [heur]\r\n",
       nullptr},
      {"action 6 marked with InboundMarkSubjOnForward",
       {"InboundMarkSubjOnForward=1"},
       Raised({{kReasonSubject, 6}}),
       0,
       "Subject: Offer [subj]\r\n",
       nullptr},
      {"action 6 unmarked without it",
       {"InboundMarkSubjOnForward=0"},
       Raised({{kReasonSubject, 6}}),
       0,
       "Subject: Offer\r\n",
       nullptr},
      {"action 8 without the general mark",
       {},
       Raised({{kReasonSubject, 8}}),
       0,
       "Subject: Offer\r\n",
       nullptr},
      {"per-user mark replaces the configured one",
       {"InboundUserMarkSubject=bob@corp.test:s*:{S}"},
       Raised({{kReasonSubject, 7}, {kReasonBlockList, 5}}),
       0,
       "Subject: Offer {S}{S}\r\n",
       nullptr},
      {"no reason and no mark: no copy is made", {}, Nothing, 0, "Subject: Offer\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RewriteResult result;
    Run(c.ini, kInboundPlain, c.setup, result, c.entryFlags);
    // Counting the fields catches an output that holds the new subject but has kept the old one
    // beside it, which the search for the expected line would miss.
    EXPECT_EQ(Occurrences(result.output, "Subject:"), 1);
    // The expected line ends in CRLF, so an extra tag after the expected ones makes the search
    // fail.
    EXPECT_NE(result.output.find(c.subjectLine), std::string::npos) << result.output;
    EXPECT_EQ(result.state.reassemble, c.reassembled);
    if (c.ref != nullptr) {
      // A message written anew passes through Normalized before the comparison, while a copy is
      // compared as it was written.
      ExpectMatchesRef(FixturePath(c.ref),
                       c.reassembled ? Normalized(result.output) : result.output);
    }
  }
}

TEST_F(InboundRewriteTest, SubjectThatHoldsTheTags) {
  struct Case {
    const char* label;
    const char* subject;
    const char* subjectLine;
  };

  // The rewrite looks for the joined tag text as a whole and not tag by tag. "Offer [subj][sls]"
  // contains it and stays. "Offer [subj]" does not, so the full text is added after a blank and
  // "[subj]" appears twice.
  const Case cases[] = {
      {"the whole tag text: left alone", "Offer [subj][sls]", "Subject: Offer [subj][sls]\r\n"},
      {"one of two tags: both again", "Offer [subj]", "Subject: Offer [subj] [subj][sls]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = kInboundPlain;
    // 14 is the length of "Subject: Offer", 9 characters for the name, colon and blank plus 5 for
    // the value. The CRLF after it stays in place.
    text.replace(text.find("Subject: Offer"), 14, std::string("Subject: ") + c.subject);
    RewriteResult result;
    Run({}, text, Raised({{kReasonSubject, 7}, {kReasonBlockList, 5}}), result);
    EXPECT_EQ(Occurrences(result.output, "Subject:"), 1);
    EXPECT_NE(result.output.find(c.subjectLine), std::string::npos) << result.output;
  }
}

TEST_F(InboundRewriteTest, MarkSubjectKeepsLongAndForeignSubjectsWhole) {
  const std::u16string longSubject(600, u'\u00e9');
  const WideString subject(longSubject.c_str());
  const WideString marked = MarkSubject(subject, WideString(u"[subj]"), true);
  // 600 characters of subject, one joining blank and 6 for "[subj]" make 607. The sum shows that a
  // long subject is neither cut nor folded by the marking.
  EXPECT_EQ(marked.Length(), 607);
  EXPECT_TRUE(WideSlice(marked).StartsWith(WideSlice(subject)));
  // Blanks at the end of both the mark and the subject are dropped and one blank joins them, so
  // "T:  " and "Offer  " become "T: Offer". The last argument, false, puts the mark on the left.
  EXPECT_EQ(std::u16string(MarkSubject(WideString(u"Offer  "), WideString(u"T:  "), false).Data()),
            u"T: Offer");
}

TEST_F(InboundRewriteTest, HtmlRemovedIsWrittenAnew) {
  RewriteResult result;
  // No setting asks for reassembly here. The removed HTML alone must lead to it, because a copy
  // with header edits would still carry the HTML part.
  Run(
      {}, kInboundHtml, [](InboundMessageState& state) { state.htmlRemoved = true; }, result);
  EXPECT_TRUE(result.state.reassemble);
  // The blank before the CRLF belongs to the expected value: the note is written with a blank
  // after it, as in the X-Brask-Spam and X-Brask-Excl fields.
  EXPECT_NE(result.output.find("X-Brask-Format: html-removed \r\n"), std::string::npos);
  EXPECT_NE(result.output.find("Subject: Offer [html-removed]\r\n"), std::string::npos);
  EXPECT_EQ(result.output.find("text/html"), std::string::npos);
  ExpectMatchesRef(FixturePath("reassembled_html_removed.ref"), Normalized(result.output));
}

TEST_F(InboundRewriteTest, BrokenStructureIsCopiedNotRewritten) {
  RewriteResult result;
  // Both triggers for reassembly are present, the setting and the HTML removal, and the unreadable
  // structure must overrule both. The note and the tag for the removal must be missing too, since
  // the HTML part is still in the message.
  Run(
      {"InboundAssembleAll=1"}, kInboundBroken,
      [](InboundMessageState& state) { state.htmlRemoved = true; }, result);
  EXPECT_FALSE(result.state.reassemble);
  EXPECT_TRUE(result.state.formatNotes.IsEmpty());
  EXPECT_TRUE(result.state.tagText.IsEmpty());
  const std::string body(kInboundBroken);
  // The piece starts at the CRLF that ends the last header field, so it covers the empty line and
  // the whole body. Comparing it with the end of the output leaves the header free to change.
  const std::string after = body.substr(body.find("\r\n\r\n"));
  // This must stop the test before the next line, where the subtraction of unsigned sizes would
  // wrap around and substr would throw.
  ASSERT_GE(result.output.size(), after.size());
  EXPECT_EQ(result.output.substr(result.output.size() - after.size()), after);
}

TEST_F(InboundRewriteTest, MessageFlagText) {
  struct Case {
    const char* label;
    int32_t spfResult;
    const char* want;
  };

  // Both flag settings are on and the message came over TLS, so two texts compete for one field.
  // The SPF text is "SPF " followed by the comment from the state; the TLS text ends in the cipher
  // name that Run puts in the entry.
  const Case cases[] = {
      {"SPF pass wins over TLS", 3, "X-Message-Flag: SPF pass (example)\r\n"},
      {"SPF neutral leaves the TLS text", 2,
       "X-Message-Flag: Secure message transmission using TLS_AES_256_GCM_SHA384\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RewriteResult result;
    Run(
        {"InboundXMessageFlagTLS=1", "InboundXMessageFlagSPF=1"}, kInboundPlain,
        [&c](InboundMessageState& state) {
          state.spfResult = c.spfResult;
          state.spfComment = c.spfResult == 3 ? "pass (example)" : "neutral (example)";
        },
        result, SpoolMessage::ReceivedOverTls);
    EXPECT_NE(result.output.find(c.want), std::string::npos) << result.output;
    EXPECT_EQ(Occurrences(result.output, "X-Message-Flag:"), 1);
    // Received-SPF is written for both results, so a neutral result loses only its place in the
    // flag field.
    EXPECT_NE(result.output.find("Received-SPF: "), std::string::npos);
  }
}

TEST_F(InboundRewriteTest, StatusFields) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    Earlier setup;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    const char* ref;
  };

  // The block list is both the raised and the deciding reason, so the outcome is set as well. The
  // action number is then the one difference between the first two rows.
  const auto withSls = [](int32_t action) {
    return Raised({{kReasonBlockList, action}}, kReasonBlockList);
  };
  // Actions 5 and 7 both mark the subject, so the rows differ only in the status fields. In the
  // header rules the blank patterns of ":::X-All: yes" match this message, the pattern for
  // other.test does not, and the matching lines come out in the order of the settings.
  const Case cases[] = {
      {"action 5 keeps the block-list and spam fields",
       {"InboundSpamHeader=X-Spam-Flag: YES"},
       withSls(5),
       {"X-Brask-SLS-Service: bl.example.test\r\n", "X-Brask-SLS-IP: 192.0.2.1\r\n",
        "X-Brask-Spam: sls \r\n", "X-Spam-Flag: YES\r\n", "Subject: Offer [sls]\r\n"},
       {},
       "copy_action5.ref"},
      {"action 7 suppresses them",
       {"InboundSpamHeader=X-Spam-Flag: YES"},
       withSls(7),
       {"Subject: Offer [sls]\r\n"},
       {"X-Brask-SLS-Service:", "X-Brask-SLS-IP:", "X-Brask-Spam:", "X-Spam-Flag:"},
       "copy_action7.ref"},
      {"DKIM 101 gives no field and no flag",
       {"InboundXMessageFlagDKIM=1"},
       [](InboundMessageState& state) { state.dkimStatus = 101; },
       {},
       {"X-Brask-DKIM-Status:", "X-Message-Flag:"},
       nullptr},
      {"DKIM pass",
       {"InboundXMessageFlagDKIM=1"},
       [](InboundMessageState& state) { state.dkimStatus = 0; },
       {"X-Brask-DKIM-Status: dkim=pass (good signature)\r\n",
        "X-Message-Flag: DKIM-Status: dkim=pass (good signature)\r\n"},
       {},
       nullptr},
      {"Bayes and heuristic values, exclusion tags, SURBL",
       {"InboundBayes=1", "InboundBlockHeur=1"},
       [](InboundMessageState& state) {
         state.bayes = true;
         state.bayesValue = 87;
         state.heuristicPoints = 12;
         state.exclusionTags = "spf ";
         state.surblDomain = "listed.example.test";
       },
       {"X-Brask-Bayes: 87\r\n", "X-Brask-Heuristic: 12\r\n", "X-Brask-Excl: spf \r\n",
        "X-Brask-SURBL: listed.example.test\r\n"},
       {},
       nullptr},
      {"pre-processing field after a scan of a message written anew",
       {"InboundAddPreProcHdr=1", "PreProcHdr=X-Pre", "InboundAssembleAll=1"},
       [](InboundMessageState& state) {
         // Both values are set, one for the decision to scan and one for the scan having run. With
         // this same state a copied message gets the value 1 in the later pre-processing test,
         // while this one, written anew, gets 5.
         state.decision.virusScan = true;
         state.scanned = true;
       },
       {"\r\nX-Pre: 5\r\n"},
       {},
       nullptr},
      {"receipt requests dropped from the copy",
       {"InboundRemoveRR=1"},
       [](InboundMessageState& state) { state.message.receiptRequested = 1; },
       {},
       {"Disposition-Notification-To:"},
       nullptr},
      {"automatic reply fields",
       {},
       [](InboundMessageState& state) { state.message.subject = u"Out of Office: Offer"; },
       {"Auto-Submitted: auto-generated\r\n", "X-Auto-Response-Suppress: DR, OOF, AutoReply \r\n"},
       {},
       nullptr},
      {"header rule lines; blank patterns match any message",
       {"InboundHeader=:*@ext.test::X-Checked: yes", "InboundHeader=:::X-All: yes",
        "InboundHeader=:*@other.test::X-Other: yes"},
       Nothing,
       {"X-Checked: yes\r\nX-All: yes\r\n"},
       {"X-Other:"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = kInboundPlain;
    // Every row gets this field, not just the one about receipts, so the input behind the golden
    // files of this test contains it too.
    text.insert(text.find("MIME-Version"), "Disposition-Notification-To: alice@ext.test\r\n");
    RewriteResult result;
    Run(c.ini, text, c.setup, result);
    // Only the header is searched, so text in the body can neither satisfy an expected line nor
    // break an absent one.
    const std::string header = HeaderOf(result.output);
    for (const std::string& line : c.present) {
      EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
    }
    for (const std::string& line : c.absent) {
      EXPECT_EQ(header.find(line), std::string::npos) << line << "\n" << header;
    }
    if (c.ref != nullptr) {
      ExpectMatchesRef(FixturePath(c.ref), result.output);
    }
  }
}

TEST_F(InboundRewriteTest, ForgedStatusFieldsLeaveTheCopy) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool forgedStays;
  };

  const Case cases[] = {
      {"an outside peer's field goes", {}, false},
      {"a trusted gateway's field stays", {"InboundHonorPreProcHdrIP=127.0.1.0/24"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = kInboundPlain;
    // The inserted DKIM value ends right after "pass", unlike the "dkim=pass (good signature)"
    // that the gateway writes, so the check below cannot take one for the other.
    text.insert(text.find("MIME-Version"),
                "X-Brask-DKIM-Status: dkim=pass\r\nReceived-SPF: pass (forged)\r\n");
    RewriteResult result;
    Run(c.ini, text, Raised({{kReasonSubject, 7}}), result, 0, "127.0.1.2");
    EXPECT_EQ(result.output.find("X-Brask-DKIM-Status: dkim=pass\r\n") != std::string::npos,
              c.forgedStays)
        << result.output;
    // The incoming Received-SPF stays in both rows: the removal that drops the DKIM status field
    // does not extend to it.
    EXPECT_NE(result.output.find("Received-SPF: pass (forged)\r\n"), std::string::npos);
  }
}

// RFC 7208 section 9.1: this gateway's Received-SPF is prepended, above the Received fields and
// above a Received-SPF the sender wrote, whether the message is copied or written anew.
TEST_F(InboundRewriteTest, ReceivedSpfGoesOnTopOfTheHeader) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool wantReassembled;
  };

  const Case cases[] = {
      {"copy with header edits", {}, false},
      {"written anew", {"InboundAssembleAll=1"}, true},
  };
  const std::string ours =
      "Received-SPF: fail (domain of alice@ext.test does not designate 192.0.2.1 as permitted "
      "sender)\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = kInboundPlain;
    // The foreign field goes between Received and From, so it already stands below Received in the
    // input.
    text.insert(text.find("From:"), "Received-SPF: pass (forged)\r\n");
    RewriteResult result;
    Run(
        c.ini, text,
        [](InboundMessageState& state) {
          state.spfResult = 4;
          state.spfComment = "fail (domain of alice@ext.test does not designate 192.0.2.1 as "
                             "permitted sender)";
        },
        result);
    EXPECT_EQ(result.state.reassemble, c.wantReassembled);
    // rfind with position 0 can match only at the very start, which makes this a test that the
    // output begins with the field.
    EXPECT_EQ(result.output.rfind(ours, 0), 0u) << result.output;
    const size_t received = result.output.find("Received: from mx.ext.test");
    const size_t forged = result.output.find("Received-SPF: pass (forged)\r\n");
    ASSERT_NE(received, std::string::npos) << result.output;
    ASSERT_NE(forged, std::string::npos) << result.output;
    // The two incoming fields must keep their order, so the header reads: the gateway's result,
    // Received, then the sender's Received-SPF.
    EXPECT_LT(received, forged) << result.output;
    EXPECT_EQ(Occurrences(result.output, "Received-SPF:"), 2);
  }
}

TEST_F(InboundRewriteTest, IncomingPreProcessingFieldGivesWayToOurs) {
  std::string text = kInboundPlain;
  text.insert(text.find("Received:"), "X-Pre: 7\r\n");
  RewriteResult result;
  // Reassembly is switched off so that the field is replaced within a copy. The incoming value 7
  // differs from the expected 1, which shows whose field is left.
  Run(
      {"InboundAddPreProcHdr=1", "PreProcHdr=X-Pre", "InboundAssembleAll=0"}, text,
      [](InboundMessageState& state) {
        state.decision.virusScan = true;
        state.scanned = true;
      },
      result);
  EXPECT_EQ(Occurrences(result.output, "X-Pre:"), 1);
  EXPECT_NE(result.output.find("X-Pre: 1\r\n"), std::string::npos) << result.output;
}

// What python3's email package reads from a message file: the decoded subject on the first
// line, then the largest number of fields of one name (case ignored).
std::string PythonReading(const std::string& path) {
  // The script is passed inside double quotes for the shell, so its own strings use single quotes.
  // The path is added without quotes and must therefore contain no blanks or shell characters.
  const std::string command =
      "python3 -c \"import collections, email, email.policy, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
      "c = collections.Counter(k.lower() for k in m.keys())\n"
      "print(str(m['subject']))\n"
      "print(max(c.values()))\" " +
      path;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return "";
  }
  std::string text;
  char buffer[4096];
  // The read repeats until fread returns 0, because a pipe may deliver the output in several
  // pieces.
  for (size_t n = 0; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, n);
  }
  pclose(pipe);
  return text;
}

TEST_F(InboundRewriteTest, LongForeignSubjectReadBackByPythonEmail) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool reassembled;
  };

  const Case cases[] = {
      {"copy with header edits", {}, false},
      {"written anew", {"InboundAssembleAll=1"}, true},
  };
  const std::string text = ReadPathBytes(FixturePath("long_subject.eml"));
  const std::string original = PythonReading(FixturePath("long_subject.eml"));
  // An empty text means that python3 could not be started or printed nothing. Stopping here keeps
  // that from looking like an error in the rewrite.
  ASSERT_FALSE(original.empty());
  // The subject ends in a blank, which the mark on the right replaces.
  std::string subject = original.substr(0, original.find('\n'));
  // For a subject of blanks only, find_last_not_of returns npos, and npos + 1 is 0, so the whole
  // string is erased as intended.
  subject.erase(subject.find_last_not_of(' ') + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RewriteResult result;
    Run(c.ini, text, Raised({{kReasonSubject, 7}, {kReasonBlockList, 5}}), result);
    EXPECT_EQ(result.state.reassemble, c.reassembled);
    Put("output.eml", result.output);
    // The decoded subject must come back whole with the tags behind it. The 1 says that no field
    // name occurs twice, so a second Subject field would turn it into 2.
    EXPECT_EQ(PythonReading(Path("output.eml")), subject + " [subj][sls]\n1\n");
  }
}

// "InboundAssembleAll" writes a message anew only where the secure-mail step allows it (not for a
// DKIM signature or an S/MIME envelope without their switches, nor for a calendar part).
TEST_F(InboundRewriteTest, ReassemblyFollowsTheSecureMailStepsDecision) {
  const std::string text = ReadPathBytes(FixturePath("long_subject.eml"));
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "allowed" : "not allowed");
    RewriteResult result;
    // The other reassembly tests never set reassemblyAllowed and still see the message written
    // anew, so they depend on its default permitting that.
    Run(
        {"InboundAssembleAll=1"}, text,
        [allowed](InboundMessageState& state) { state.reassemblyAllowed = allowed; }, result);
    EXPECT_EQ(result.state.reassemble, allowed);
  }
}

TEST_F(InboundRewriteTest, ThreadTopicFromSubject) {
  struct Case {
    const char* subject;
    const char* topic;
  };

  // The rows fit one rule: the first 8 characters are skipped, then the text between the next " -
  // " and the one after it is taken, or the whole rest if there is none. "Order - 12345 - Shop"
  // leaves "12345 - Shop" and so "Shop"; "exactly8" has 8 characters and leaves nothing.
  const Case cases[] = {
      {"Order - 12345 - Shop", "Shop"},
      {"Bestellung 4711 - Lampe - Versand", "Lampe"},
      {"short", ""},
      {"exactly8", ""},
      {"12345678plain topic", "plain topic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    // EXPECT_STREQ tells a null pointer from an empty string, so a subject without a topic must
    // give "" and not null.
    EXPECT_STREQ(ThreadTopicFromSubject(SharedString(c.subject)).CStr(), c.topic);
  }
}

} // namespace
} // namespace brask
