// Personal outbound mail teaches the automatic white list of this gateway and, over UDP, of a
// second braskgate configured as its peer; mail that is not personal teaches neither.
#include "mailformat/spool_folders.h"
#include "pipeline/outbound_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "awl_fixture.h"

namespace brask {
namespace {

class OutboundLearningPeerTest : public AwlTest {
protected:
  // Processes a message from alice@corp.test to the recipient through the outbound worker.
  void SendOutbound(GatewayServer& gateway, const char* recipient, const std::string& subject) {
    Put("MSG-IN/MSG00001.TXT", std::string("From: alice@corp.test\r\nTo: ") + recipient +
                                   "\r\nSubject: " + subject + "\r\n\r\nHello\r\n");
    SpoolMessage message;
    message.messageId = "MSG00001";
    message.messagePath = SPath("MSG-IN/MSG00001.TXT");
    message.sender = EnvelopeRecipient(SharedString("alice@corp.test"));
    message.recipients.Append(EnvelopeRecipient(SharedString(recipient)));
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionReceived));
    OutboundWorker worker(&gateway, message);
    EXPECT_EQ(worker.ProcessOutboundMessage(), 1);
  }
};

TEST_F(OutboundLearningPeerTest, PersonalMailReachesThePeerGateway) {
  const int udpPort = FreeLoopbackPort(SOCK_DGRAM);
  PeerGateway b(dir_ / "peer-b");
  ASSERT_NO_FATAL_FAILURE(b.Start(udpPort, "", {}));
  GatewayServer& a =
      AwlGateway({"OutboundAWL=1", "OutboundAWLIP=127.0.0.1", "ExchInboundDomain=corp.test",
                  "OutboundAWLUDPPort=" + std::to_string(udpPort)});
  ASSERT_TRUE(CreateSpoolFolders());

  SendOutbound(a, "carol@ext.test", "Lunch on Friday");
  EXPECT_TRUE(a.autoWhiteList.Contains("carol@ext.test"));
  EXPECT_TRUE(Eventually([&] { return b.Holds("carol@ext.test"); }, kLongWait));

  // An automatic message ("auto" before the first full stop) is not learned anywhere.
  SendOutbound(a, "dave@ext.test", "Automatic notice. Please ignore");
  EXPECT_FALSE(a.autoWhiteList.Contains("dave@ext.test"));
  EXPECT_FALSE(b.Holds("dave@ext.test"));
}

} // namespace
} // namespace brask
