// Address lists merged into recipient lists: only valid addresses, no duplicates ignoring case;
// the configured list or its fallback; the recipients a failure or relay notification reports on.
#include "delivery/recipient_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

using R = EnvelopeRecipient;

// Runs the functions that build recipient lists over tables of cases and compares the addresses,
// in order, with the wanted ones. MergeIntoRecipients starts from lists that may already hold
// entries, MergeListOrFallback starts from an empty one and has a second source to turn to, and
// the two Collect functions filter affected recipients by their NOTIFY bits. Every case builds its
// own input and output arrays, so no state passes from one case to the next.
TEST(MergeIntoRecipients, ValidNewAddressesOnly) {
  struct Case {
    const char* label;
    std::vector<const char*> present;
    std::vector<const char*> items;
    std::vector<std::string> want;
  };

  const Case cases[] = {
      {"one address, its upper-case twin and a blank item",
       {},
       {"admin@example.org", "ADMIN@EXAMPLE.ORG", "   "},
       {"admin@example.org"}},
      {"already a recipient", {"Admin@Example.org"}, {"admin@example.org"}, {"Admin@Example.org"}},
      {"invalid items are skipped", {}, {"no address", "a@", "b@example.org"}, {"b@example.org"}},
      {"order kept",
       {"x@example.org"},
       {"b@example.org", "a@example.org"},
       {"x@example.org", "b@example.org", "a@example.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecipientArray recipients;
    for (const char* p : c.present) {
      recipients.Append(EnvelopeRecipient(SharedString(p)));
    }
    StringArray items;
    for (const char* item : c.items) {
      items.Append(SharedString(item));
    }
    MergeIntoRecipients(items, recipients);
    std::vector<std::string> got;
    // RecipientArray is indexed from 1 to Count() inclusive, unlike the zero-based vectors beside
    // it.
    for (uint32_t i = 1; i <= recipients.Count(); ++i) {
      const EnvelopeRecipient& r = *recipients.At(i);
      got.push_back(Str(r.address));
      // The list of wanted addresses says nothing about DSN data, so it is checked here, for
      // entries that were present before as well as for merged ones.
      EXPECT_EQ(r.dsnFlags, 0u);
      EXPECT_TRUE(r.dsnText.IsEmpty());
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(MergeListOrFallback, ListFirstElseFallback) {
  struct Case {
    const char* label;
    std::vector<const char*> list;
    const char* fallback;
    std::vector<std::string> want;
  };

  const Case cases[] = {
      {"the list wins",
       {"ops@example.org", "OPS@example.org"},
       "pm@example.org",
       {"ops@example.org"}},
      {"an empty list gives the fallback", {}, "pm@example.org", {"pm@example.org"}},
      {"a list of unparsable entries gives nothing, not the fallback",
       {"broken", " "},
       "pm@example.org",
       {}},
      {"an unparsable fallback gives nothing", {}, "postmaster", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray list;
    for (const char* item : c.list) {
      list.Append(SharedString(item));
    }
    RecipientArray recipients;
    MergeListOrFallback(list, c.fallback, recipients);
    std::vector<std::string> got;
    for (uint32_t i = 1; i <= recipients.Count(); ++i) {
      got.push_back(Str(recipients.At(i)->address));
    }
    EXPECT_EQ(got, c.want);
    // With no recipient the first address is an empty string; the test of empty() also keeps
    // want[0] from being read when there is none.
    EXPECT_EQ(Str(FirstRecipientAddress(recipients)), c.want.empty() ? "" : c.want[0]);
  }
}

TEST(CollectReportRecipients, ByNotifyOptions) {
  struct Affected {
    const char* address;
    uint32_t flags;
  };

  struct Case {
    const char* label;
    std::vector<Affected> affected;
    std::vector<std::string> wantFailed;
    std::vector<std::string> wantRelayed;
  };

  const Case cases[] = {
      {"no NOTIFY: failures only", {{"a@example.com", 0}}, {"a@example.com"}, {}},
      {"SUCCESS,DELAY: no failure notice",
       {{"a@example.com", R::NotifySuccess | R::NotifyDelay}},
       {},
       {"a@example.com"}},
      {"NEVER: neither", {{"a@example.com", R::NotifyNever}}, {}, {}},
      {"FAILURE,SUCCESS: both, order kept",
       {{"b@example.com", R::NotifyFailure | R::NotifySuccess},
        {"a@example.com", R::NotifyFailure}},
       {"b@example.com", "a@example.com"},
       {"b@example.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    R sender("jane@example.org");
    sender.dsnText = "env-1";
    // The sender carries an envelope id and flags so that the checks on dsnRecipient below mean
    // something: a plain copy of the sender would fail them.
    sender.dsnFlags = R::HasEnvid | R::RetHeaders;
    RecipientArray affected;
    for (const Affected& a : c.affected) {
      R recipient(a.address);
      recipient.SetOrcptFromXtext(TextSlice::FromCString("rfc822;x+2By@example.com"));
      // OR-ed in rather than assigned, so that flag bits the recipient already has are kept.
      recipient.dsnFlags |= a.flags;
      affected.Append(recipient);
    }
    // Both reports are collected from the same affected list, with new output objects for each, so
    // entries of the failure run cannot be counted in the relay run.
    for (bool relayed : {false, true}) {
      R dsnRecipient;
      RecipientArray addresses;
      RecipientArray full;
      const bool any =
          relayed ? CollectRelayReportRecipients(sender, affected, dsnRecipient, addresses, full)
                  : CollectFailureReportRecipients(sender, affected, dsnRecipient, addresses, full);
      const std::vector<std::string>& want = relayed ? c.wantRelayed : c.wantFailed;
      EXPECT_EQ(any, !want.empty());
      EXPECT_EQ(Str(dsnRecipient.address), "jane@example.org");
      EXPECT_EQ(dsnRecipient.dsnFlags, 0u) << "the notification's recipient has no DSN options";
      EXPECT_TRUE(dsnRecipient.dsnText.IsEmpty());
      // Fatal, as is the next check, because the loop reads addresses, full and want at the same
      // position and needs all three to be equally long.
      ASSERT_EQ(addresses.Count(), want.size());
      ASSERT_EQ(full.Count(), want.size());
      for (uint32_t i = 1; i <= addresses.Count(); ++i) {
        EXPECT_EQ(Str(addresses.At(i)->address), want[i - 1]);
        EXPECT_EQ(addresses.At(i)->dsnFlags, 0u);
        EXPECT_EQ(Str(full.At(i)->address), want[i - 1]);
        EXPECT_EQ(Str(full.At(i)->dsnText), "rfc822;x+y@example.com") << "the ORCPT is kept";
      }
    }
  }
}

} // namespace
} // namespace brask
