// Message predicates, the content words and the pre-processing step text.
#include "foundation/process_state.h"
#include "pipeline/message_tests.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// A record with these header fields ("Name: value" lines), flags and subject.
MailMessage Message(std::initializer_list<const char*> fields, uint32_t flags = 0,
                    const char16_t* subject = u"") {
  // Fields keep the order of the list, and a name may occur twice. The flags are taken as given
  // and not derived from the fields, so a row that needs a bulk message has to pass kMessageBulk
  // besides its Precedence field.
  MailMessage message;
  for (const char* line : fields) {
    HeaderField field;
    field.SetRawLines(Patterns({line}));
    message.headerFields.Append(field);
  }
  message.flags = flags;
  message.subject = subject;
  return message;
}

// With the setting off, an S/MIME signature or encryption refuses reassembly. A PGP flag refuses
// it even with the setting on, so in the last row PGP wins over an S/MIME signature that would be
// allowed by itself.
TEST(MessageTests, IsReassemblyAllowed) {
  struct Case {
    const char* label;
    uint32_t flags;
    bool assembleSmime;
    bool want;
  };

  const Case cases[] = {
      {"plain message", 0, false, true},
      {"S/MIME signed with the setting", kMessageSmimeSigned, true, true},
      {"S/MIME signed without it", kMessageSmimeSigned, false, false},
      {"S/MIME encrypted without it", kMessageSmimeEncrypted, false, false},
      {"PGP signed", kMessagePgpSigned, true, false},
      {"PGP encrypted", kMessagePgpEncrypted, true, false},
      {"PGP and S/MIME signed, with the setting", kMessagePgpSigned | kMessageSmimeSigned, true,
       false},
  };
  for (const Case& c : cases) {
    // One EXPECT line serves the whole table, so the label is what tells in a failure report which
    // row broke.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsReassemblyAllowed(c.flags, c.assembleSmime), c.want);
  }
}

TEST(MessageTests, CalendarPartAndStatusReport) {
  MailMessage message;
  EXPECT_FALSE(HasCalendarPart(message));
  MimePartInfo part;
  // A detail other than the calendar one. The part stays in the message, so the last check also
  // shows that the search goes on past a first part that does not match.
  part.detail = 5;
  message.parts.Append(part);
  EXPECT_FALSE(HasCalendarPart(message));
  part.detail = kPartDetailCalendar;
  message.parts.Append(part);
  EXPECT_TRUE(HasCalendarPart(message));

  struct Case {
    const char* label;
    uint32_t flags;
    const char16_t* subject;
    bool want;
  };

  // The words count only at the start and in this case, but the flag is enough without them:
  // "Undeliverable" passes because of kMessageIsReport.
  const Case cases[] = {
      {"subject begins with the words", 0, u"Status report: delivered", true},
      {"lower case does not count", 0, u"status report: delivered", false},
      {"not at the beginning", 0, u"Re: Status report:", false},
      {"a delivery-status report", kMessageIsReport, u"Undeliverable", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsStatusReport(Message({}, c.flags, c.subject)), c.want);
  }
}

TEST(MessageTests, IsAutoSubmittedMessage) {
  // Unlike the status report words above, these are looked for anywhere in the subject and without
  // regard to case. The third entry holds a no-break space, which has to match the same character
  // in the subject.
  const WideStringArray subjects = WideList({u"Status report:", u"Out of Office", u"Lu\u00A0:"});

  struct Case {
    const char* label;
    MailMessage message;
    bool want;
  };

  // The first two rows leave the subject empty, so the header field alone must decide. In the
  // third, "OUT OF office" in the middle of the subject matches the entry "Out of Office".
  const Case cases[] = {
      {"Auto-Submitted, any value", Message({"Auto-Submitted: auto-replied"}), true},
      {"X-Auto-Response-Suppress", Message({"X-Auto-Response-Suppress: All"}), true},
      {"reply words anywhere, any case", Message({}, 0, u"Re: meeting (OUT OF office today)"),
       true},
      {"receipt word with a no-break space", Message({}, 0, u"Lu\u00A0: votre message"), true},
      {"ordinary subject", Message({"Subject: lunch"}, 0, u"lunch"), false},
      {"empty subject", Message({}, 0, u""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsAutoSubmittedMessage(subjects, c.message), c.want);
  }
}

TEST(MessageTests, IsMailingListMessage) {
  const char* bulk = "Precedence: bulk";

  struct Case {
    const char* label;
    MailMessage message;
    bool want;
  };

  // The first two rows carry the same list fields and differ only in the bulk precedence, which is
  // therefore required. Rows with it set both the field and the flag, so the table does not tell
  // which of the two is read. For a list manager without list fields, X-No-Archive must be "yes"
  // and X-Ack "no" as whole values in any case: "YES" passes, "yes please" does not.
  const Case cases[] = {
      {"list fields without bulk precedence",
       Message({"Mailing-List: x", "List-Subscribe: <a>", "List-Unsubscribe: <b>"}), false},
      {"Mailing-List with both list fields",
       Message({bulk, "Mailing-List: x", "List-Subscribe: <a>", "List-Unsubscribe: <b>"},
               kMessageBulk),
       true},
      {"Mailing-List without List-Unsubscribe",
       Message({bulk, "Mailing-List: x", "List-Subscribe: <a>"}, kMessageBulk), false},
      {"Archived-At", Message({bulk, "Archived-At: <u>"}, kMessageBulk), true},
      {"X-Archived-At", Message({bulk, "X-Archived-At: <u>"}, kMessageBulk), true},
      {"bulk alone", Message({bulk}, kMessageBulk), false},
      {"list manager with both list fields",
       Message({bulk, "X-Mailman-Version: 2.1", "List-Subscribe: <a>", "List-Unsubscribe: <b>"},
               kMessageBulk),
       true},
      {"list manager, no archive and no ack",
       Message({bulk, "X-Mailman-Version: 2.1", "X-No-Archive: YES", "X-Ack: No"}, kMessageBulk),
       true},
      {"list manager, ack wanted",
       Message({bulk, "X-Mailman-Version: 2.1", "X-No-Archive: yes", "X-Ack: yes"}, kMessageBulk),
       false},
      {"list manager, value longer than the word",
       Message({bulk, "X-Mailman-Version: 2.1", "X-No-Archive: yes please", "X-Ack: no"},
               kMessageBulk),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsMailingListMessage(c.message), c.want);
  }
}

TEST(MessageTests, GetHeaderNumber) {
  // The score field is there twice with different numbers, so the expected -12 shows that the
  // first field wins and that the text behind the digits is ignored.
  const MailMessage message =
      Message({"X-Spam-Score: -12 points", "X-Spam-Score: 40", "X-Level: high"});

  struct Case {
    const char* name;
    int32_t want;
  };

  // A value without a number and a missing field both give 0, so a caller cannot tell them from a
  // real zero. The lower-case name shows that field names are compared without case.
  const Case cases[] = {{"x-spam-score", -12}, {"X-Level", 0}, {"X-Missing", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetHeaderNumber(message, TextSlice::FromCString(c.name)), c.want);
  }
}

class MessageWordsTest : public ::testing::Test {
protected:
  // The language is shared by the whole process. This runs even after a failed check, so the
  // German set by one test does not reach the next.
  void TearDown() override { SetCurrentLanguage(kLanguageEnglish); }
};

TEST_F(MessageWordsTest, DescribeMessageType) {
  struct Case {
    const char* label;
    uint32_t flags;
    const char* want;
  };

  // The order of the words is fixed by the function: a message both signed and encrypted with PGP
  // gives "encrypted,signed". Of the signature flags, the signed receipt replaces the others
  // instead of being added to them.
  const Case cases[] = {
      {"only a text part", kMessageHasText, "plain text"},
      {"HTML and TNEF", kMessageHasHtml | kMessageHasTnef, "HTML,TNEF"},
      {"signed receipt wins over the other signatures",
       kMessageSmimeSigned | kMessageSmimeOpaque | kMessageSignedReceipt, "signed receipt"},
      {"opaque signed data", kMessageSmimeSigned | kMessageSmimeOpaque, "signed detach"},
      {"PGP signed and encrypted", kMessagePgpSigned | kMessagePgpEncrypted, "encrypted,signed"},
      {"every other word in order",
       kMessageIsPartial | kMessageIsExternalBody | kMessageIsReport | kMessageIncomplete |
           kMessageHasMimeTrack | kMessageDkimSigned | kMessageDomainKeySigned |
           kMessageSmimeInTnef | kMessageMeetingRequest,
       "partial,external body,DSN,corrupt,Notes,DKMI,DomainKey,SMIME,Meeting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(DescribeMessageType(Message({}, c.flags)).CStr(), c.want);
  }
  // Switched only after the table, whose expected words are English.
  SetCurrentLanguage(kLanguageGerman);
  // The result is a byte string, so the umlaut is the single byte FC. The escape ends there
  // because the following "s" is no hexadecimal digit.
  EXPECT_STREQ(DescribeMessageType(Message({}, kMessageHasHtml | kMessageSmimeEncrypted)).CStr(),
               "HTML,verschl\xFCsselt");
  // With no flags at all the text wording is still returned, not an empty string.
  EXPECT_STREQ(DescribeMessageType(Message({})).CStr(), "reiner Text");
}

TEST_F(MessageWordsTest, FormatPreProcessingSteps) {
  struct Case {
    const char* label;
    int32_t mask;
    int32_t value;
    const char* want;
  };

  // Bit 1 is "vir", bit 2 "hist" and bit 4 "rea". The mask gives the list in front and the value
  // the list in parentheses: mask 5 is 1 + 4, hence "vir,rea", and value 6 is 2 + 4, hence
  // "(hist,rea)". The space before the parenthesis stays even when the mask is 0.
  const Case cases[] = {
      {"nothing", 0, 0, ""},
      {"mask 7, value 2", 7, 2, "vir,hist,rea (hist)"},
      {"mask only", 5, 0, "vir,rea"},
      {"value only", 0, 6, " (hist,rea)"},
      {"value without a step bit", 1, 8, "vir )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(FormatPreProcessingSteps(c.mask, c.value).CStr(), c.want);
  }
}

} // namespace
} // namespace brask
