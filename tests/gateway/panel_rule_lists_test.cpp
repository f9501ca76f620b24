// The S/MIME and DKIM rule lists as the administration program writes them (its golden files
// under tests/fixtures/panel/sheets) read by the server: both programs read one format.
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using Strings = std::vector<std::string>;

// The lines of a file written by the panel (CR LF line ends).
Strings PanelIniLines(const std::string& name) {
  // Binary mode keeps the CR of each line on platforms that would otherwise translate it, so the
  // loop below sees the bytes as the panel wrote them.
  std::ifstream in(std::string(BRASK_FIXTURES) + "/panel/sheets/" + name, std::ios::binary);
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. A
  // missing file fails the test by name and yields an empty list.
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  Strings lines;
  std::string line;
  while (std::getline(text, line)) {
    // getline drops only the LF, so "a\r\n" arrives as "a\r". The check for an empty line must
    // come first, since back() on an empty string is undefined.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

using PanelRuleListsTest = GatewayTest;

TEST_F(PanelRuleListsTest, SmimeListsWrittenByThePanel) {
  struct Case {
    const char* golden;
    // A pointer to a data member lets each row name the list it fills; the loop resolves it on the
    // current server with gateway.*c.list.
    SmimeRules GatewayServer::*list;
    Strings senders;
    Strings recipients;
    Strings texts;
  };

  // The three vectors of a row are parallel: position i of each belongs to rule i. In the
  // rules_edit_verify row the first rule is "a", "b", "c" and the second is "*", "*" with an empty
  // text.
  const Case cases[] = {
      {"rules_new_verify.ref", &GatewayServer::inboundSmimeSign, {"*"}, {"*"}, {""}},
      {"rules_new_sign.ref",
       &GatewayServer::outboundSmimeSign,
       {"*"},
       {"*"},
       {"!!void-certificate!!"}},
      {"rules_new_decrypt.ref",
       &GatewayServer::inboundSmimeCrypt,
       {"*"},
       {"me@example.com"},
       {"signer.pem"}},
      {"rules_new_encrypt.ref",
       &GatewayServer::outboundSmimeCrypt,
       {"*"},
       {"partner@example.com"},
       {"*"}},
      {"rules_edit_verify.ref",
       &GatewayServer::inboundSmimeSign,
       {"a", "*"},
       {"b", "*"},
       {"c", ""}},
      {"rules_sorted_edit_sign.ref",
       &GatewayServer::outboundSmimeSign,
       {"zed@example.com", "amy@example.com", "mid@example.com"},
       {"*", "*", "*"},
       {"z.pem", "a.pem", "m.pem"}},
      {"rules_refused_sign.ref", &GatewayServer::outboundSmimeSign, {"a@x"}, {"*"}, {"cert.pem"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    GatewayServer& gateway = Apply(PanelIniLines(c.golden));
    const SmimeRules& rules = gateway.*c.list;
    EXPECT_EQ(rules.loaded, 1u);
    EXPECT_EQ(Texts(rules.senderPatterns), c.senders);
    EXPECT_EQ(Texts(rules.recipientPatterns), c.recipients);
    EXPECT_EQ(Texts(rules.texts), c.texts);
    Destroy();
  }
  // The verify and remove switches reach the server as the flags field.
  GatewayServer& gateway = Apply(PanelIniLines("rules_edit_verify.ref"));
  // One number per rule, in the order of the patterns: 2 belongs to the rule for sender "a", 1 to
  // the one for "*".
  EXPECT_EQ(Numbers(gateway.inboundSmimeSign.numbers4), (std::vector<int32_t>{2, 1}));
}

TEST_F(PanelRuleListsTest, DkimListsWrittenByThePanel) {
  struct Case {
    const char* golden;
    Strings senders;
    Strings recipients;
  };

  // All rows expect the same single rule, so the two refused files must read exactly like the
  // newly created one.
  const Case cases[] = {
      {"rules_new_dkim.ref", {"a@x"}, {"*"}},
      {"rules_refused_dkim.ref", {"a@x"}, {"*"}},
      {"rules_refused_selector.ref", {"a@x"}, {"*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Strings lines = PanelIniLines(c.golden);
    // Points the server at a folder under the test's own path, which makes the full key path below
    // predictable.
    lines.push_back("DKIMPath=" + Path("dkim"));
    GatewayServer& gateway = Apply(lines);
    EXPECT_EQ(gateway.dkimSign.loaded, 1u);
    EXPECT_EQ(Texts(gateway.dkimSign.senderPatterns), c.senders);
    EXPECT_EQ(Texts(gateway.dkimSign.recipientPatterns), c.recipients);
    EXPECT_EQ(Texts(gateway.dkimSign.keyFiles), Strings{Path("dkim") + "/CERT/PRIV/k.pem"});
    Destroy();
  }
}

} // namespace
} // namespace brask
