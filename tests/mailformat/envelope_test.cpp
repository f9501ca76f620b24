// Envelope recipients: the DSN option rules, notification wishes, the RFC 3461 xtext forms of
// the ORCPT, the address split, report permission and the recipient list's address lookup.
#include "mailformat/envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

using R = EnvelopeRecipient;

// Exercises EnvelopeRecipient and RecipientArray through their public fields as well as their
// methods. The option bits in dsnFlags decide which notifications are wanted and whether dsnText
// counts as an ORCPT. The address is split only when Domain is called, which also fills localPart
// and isSplit, so the tests call Domain before they read those. Several tests set fields directly
// to reach states that the setters would prevent or reset.
TEST(EnvelopeRecipient, DsnOptionsExcludeEachOther) {
  struct Case {
    const char* label;
    std::vector<uint32_t> steps;
    uint32_t want;
  };

  // The steps are applied in order and the later of two conflicting options wins. In the second
  // row NEVER removes SUCCESS, then FAILURE removes NEVER; the SUCCESS set at first does not come
  // back, so FAILURE stands alone.
  const Case cases[] = {
      {"NEVER after SUCCESS and DELAY",
       {R::NotifySuccess, R::NotifyDelay, R::NotifyNever},
       R::NotifyNever},
      {"FAILURE after NEVER",
       {R::NotifySuccess, R::NotifyNever, R::NotifyFailure},
       R::NotifyFailure},
      {"SUCCESS, FAILURE and DELAY together",
       {R::NotifySuccess, R::NotifyFailure, R::NotifyDelay},
       R::NotifySuccess | R::NotifyFailure | R::NotifyDelay},
      {"RET=FULL replaces RET=HDRS", {R::RetHeaders, R::RetFull}, R::RetFull},
      {"RET=HDRS replaces RET=FULL", {R::RetFull, R::RetHeaders}, R::RetHeaders},
      {"ORCPT replaces ENVID", {R::HasEnvid, R::HasOrcpt}, R::HasOrcpt},
      {"RET and NOTIFY are independent", {R::RetFull, R::NotifyNever}, R::RetFull | R::NotifyNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    R recipient(SharedString("a@example.org"));
    for (uint32_t bit : c.steps) {
      recipient.SetDsnOption(bit);
    }
    EXPECT_EQ(recipient.dsnFlags, c.want);
  }
}

TEST(EnvelopeRecipient, NotificationWishes) {
  struct Case {
    const char* label;
    uint32_t flags;
    bool wantFailure;
    bool wantSuccess;
  };

  // The failure default holds only while no NOTIFY bit is set. SUCCESS with DELAY therefore turns
  // failure notices off, whereas RET=FULL, which is no NOTIFY bit, leaves the default in force.
  const Case cases[] = {
      {"no NOTIFY: failures only (RFC 3461 default)", 0, true, false},
      {"SUCCESS,DELAY", R::NotifySuccess | R::NotifyDelay, false, true},
      {"DELAY alone", R::NotifyDelay, false, false},
      {"FAILURE,SUCCESS", R::NotifyFailure | R::NotifySuccess, true, true},
      {"NEVER", R::NotifyNever, false, false},
      {"RET only counts as no NOTIFY", R::RetFull, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    R recipient;
    // Written directly, so the methods are tested on exactly these bits, without the exclusion
    // rules of SetDsnOption.
    recipient.dsnFlags = c.flags;
    EXPECT_EQ(recipient.FailureNotificationWanted(), c.wantFailure);
    EXPECT_EQ(recipient.SuccessNotificationWanted(), c.wantSuccess);
  }
}

TEST(EnvelopeRecipient, OrcptXtext) {
  struct Case {
    const char* label;
    std::string xtext;
    std::string wantDecoded;
    std::string wantEncoded;
    bool wantControl;
  };

  // wantEncoded is made from the decoded text, so it can differ from the input. "a+2" has no
  // second hex digit and is kept as it is; encoding then turns its plus into "+2B" and gives
  // "a+2B2". The NUL row states the length 3, because a string built from the bare literal would
  // end after "a".
  const Case cases[] = {
      {"+2B is a plus sign", "rfc822;a+2Bb@example.org", "rfc822;a+b@example.org",
       "rfc822;a+2Bb@example.org", false},
      {"equals sign and space", "rfc822;x+3Dy+20z", "rfc822;x=y z", "rfc822;x+3Dy+20z", false},
      {"lower-case digits decode, upper-case come back", "a+2bb", "a+b", "a+2Bb", false},
      {"plus without two digits is copied", "a+2", "a+2", "a+2B2", false},
      {"plus before a non-digit is copied", "a+zz", "a+zz", "a+2Bzz", false},
      {"plus at the end", "a+", "a+", "a+2B", false},
      {"eight-bit byte", "caf+E9", "caf\xE9", "caf+E9", false},
      {"line feed is a control byte", "a+0Ab", "a\nb", "a+0Ab", true},
      {"DEL is a control byte", "a+7F", "a\x7F", "a+7F", true},
      {"NUL is a control byte", "a+00b", std::string("a\0b", 3), "a+00b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    R recipient(SharedString("a@example.org"));
    // With ENVID set beforehand, the flag check below proves that taking an ORCPT also drops
    // HasEnvid.
    recipient.SetDsnOption(R::HasEnvid);
    recipient.SetOrcptFromXtext(TextSlice(c.xtext.data(), static_cast<int32_t>(c.xtext.size())));
    EXPECT_EQ(Str(recipient.dsnText), c.wantDecoded);
    EXPECT_EQ(recipient.dsnFlags, R::HasOrcpt);
    EXPECT_EQ(Str(recipient.OrcptAsXtext()), c.wantEncoded);
    // The test is on the decoded bytes: "+0A" is made of printable characters, yet it counts as a
    // control byte because it stands for a line feed.
    EXPECT_EQ(recipient.OrcptHasControlBytes(), c.wantControl);
  }
}

TEST(EnvelopeRecipient, OrcptAsXtextWithoutOrcpt) {
  R sender;
  sender.dsnText = SharedString("envid+1");
  sender.SetDsnOption(R::HasEnvid);
  EXPECT_EQ(Str(sender.OrcptAsXtext()), ""); // an ENVID is no ORCPT

  R blank;
  // Blank text comes back unencoded, although a space within other text becomes "+20".
  blank.dsnText = SharedString("  ");
  blank.SetDsnOption(R::HasOrcpt);
  EXPECT_EQ(Str(blank.OrcptAsXtext()), "  "); // blank stays as it is
}

TEST(EnvelopeRecipient, DomainSplitIsRetriedUntilItWorks) {
  // A failed split leaves isSplit at 0, so the next Domain call tries again with whatever the
  // address holds by then.
  R recipient(SharedString("not an address"));
  EXPECT_EQ(Str(recipient.Domain()), "");
  EXPECT_EQ(recipient.isSplit, 0);
  EXPECT_EQ(Str(recipient.localPart), "");

  recipient.address = SharedString("User@Example.org"); // changed without SetAddress
  EXPECT_EQ(Str(recipient.Domain()), "Example.org");
  EXPECT_EQ(Str(recipient.localPart), "User");
  EXPECT_EQ(recipient.isSplit, 1);

  recipient.address = SharedString("other@example.net"); // a done split is kept ...
  EXPECT_EQ(Str(recipient.Domain()), "Example.org");
  recipient.SetAddress(SharedString("other@example.net")); // ... until SetAddress forgets it
  EXPECT_EQ(Str(recipient.Domain()), "example.net");
}

TEST(EnvelopeRecipient, CanReceiveReport) {
  R never(SharedString("n@example.org"));
  never.SetDsnOption(R::NotifyNever);
  R plain(SharedString("p@example.org"));

  struct Case {
    const char* label;
    const char* address;
    std::vector<R> list;
    uint32_t flags;
    bool want;
  };

  // The sender needs a non-blank address and no NOTIFY=NEVER of its own. A single recipient with
  // NEVER also blocks the report, even when another recipient in the list has no such wish.
  const Case cases[] = {
      {"plain sender, empty list", "s@example.org", {}, 0, true},
      {"plain sender, plain list", "s@example.org", {plain}, 0, true},
      {"null sender", "", {plain}, 0, false},
      {"blank sender", "   ", {}, 0, false},
      {"sender with NOTIFY=NEVER", "s@example.org", {}, R::NotifyNever, false},
      {"a recipient with NOTIFY=NEVER", "s@example.org", {plain, never}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    R sender{SharedString(c.address)};
    sender.dsnFlags = c.flags;
    RecipientArray list;
    for (const R& r : c.list) {
      list.Append(r);
    }
    EXPECT_EQ(sender.CanReceiveReport(list), c.want);
  }
}

TEST(RecipientArray, IndexOfAddress) {
  RecipientArray list;
  list.Append(R(SharedString("a@example.org")));
  list.Append(R(SharedString("B@Example.org")));

  struct Case {
    const char* address;
    uint32_t want;
  };

  // Positions count from 1, and 0 means not found, so test the result against 0 before using it as
  // an index. Case is ignored, but the whole address must match: a trailing blank or a missing
  // last letter gives 0.
  const Case cases[] = {
      {"b@example.ORG", 2}, {"a@example.org", 1}, {"a@example.org ", 0}, {"a@example.or", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(list.IndexOfAddress(TextSlice::FromCString(c.address)), c.want);
  }
}

TEST(EnvelopeRecipient, CopyAndClear) {
  // The address is split before the copy is made, so that localPart, domain and isSplit hold
  // values whose copying can be checked.
  R original(SharedString("a@example.org"));
  (void)original.Domain();
  original.SetOrcptFromXtext(TextSlice::FromCString("rfc822;x@example.org"));
  original.SetDsnOption(R::NotifyDelay);
  R copy;
  // Assigns to an existing object, so this tests the assignment operator and not the copy
  // constructor.
  copy = original;
  EXPECT_EQ(Str(copy.address), "a@example.org");
  EXPECT_EQ(Str(copy.localPart), "a");
  EXPECT_EQ(Str(copy.domain), "example.org");
  EXPECT_EQ(copy.isSplit, 1);
  EXPECT_EQ(Str(copy.dsnText), "rfc822;x@example.org");
  EXPECT_EQ(copy.dsnFlags, R::HasOrcpt | R::NotifyDelay);
  R& self = copy;
  // Self-assignment must keep the contents; an operator that emptied its target first would lose
  // the address here.
  copy = self;
  EXPECT_EQ(Str(copy.address), "a@example.org");

  // Clear must also reset isSplit; if it stayed 1, Domain would keep the old split for an address
  // later written straight into the field.
  copy.Clear();
  EXPECT_TRUE(copy.address.IsEmpty());
  EXPECT_TRUE(copy.domain.IsEmpty());
  EXPECT_TRUE(copy.dsnText.IsEmpty());
  EXPECT_EQ(copy.isSplit, 0);
  EXPECT_EQ(copy.dsnFlags, 0u);
}

} // namespace
} // namespace brask
