// The fixture of the tests of generated mails: a gateway with its spool folders, its notification
// sender, machine name and version text set, a fixed random seed (repeatable boundaries), the
// messages it queued read back from both queue managers, and the written mails read back by
// python3's email package.
#pragma once

#include "delivery/dsn_message.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/foundation/run_command.h"

namespace brask {

// Every message in both queue managers, internal server first.
inline std::vector<SpoolMessage> QueuedMessages(GatewayServer& gateway) {
  std::vector<SpoolMessage> messages;
  for (QueueManager* manager : {&gateway.internalQueues, &gateway.internetQueues}) {
    DeliveryQueue queue;
    for (int32_t key = 0; manager->GetNextQueue(key, queue); key = queue.key) {
      SpoolMessage message;
      for (int32_t id = 0; manager->GetMessageAfter(queue.key, id, message);
           id = message.queueMessageId) {
        messages.push_back(message);
      }
    }
  }
  return messages;
}

// The first text/plain part of the file, decoded, with LF line ends.
inline std::string DecodedTextBody(const SharedString& path) {
  int status = -1;
  const std::string out = RunCommand(
      "python3 -c \"import email,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "p=next(x for x in m.walk() if x.get_content_type()=='text/plain')\n"
      "sys.stdout.write(p.get_payload(decode=True).decode(p.get_content_charset() or 'cp1252')"
      ".replace('\\r',''))\" " +
          std::string(path.CStr()),
      &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

class NotificationTest : public GatewayTest {
protected:
  void TearDown() override {
    SetDsnFormat(kDsnFormatGroupware);
    SetDsnMaxAddressDisplay(5);
    GatewayTest::TearDown();
  }

  GatewayServer& Prepare(const std::vector<std::string>& ini) {
    GatewayServer& gateway = Apply(ini);
    EXPECT_TRUE(CreateSpoolFolders());
    GetAppContext()->SetRandomSeed(4711);
    gateway.generatedMailSender = "postmaster@gw.example.org";
    gateway.machineName = "gw.example.org";
    gateway.versionText = "Brask v3.49";
    SetDsnDiagnosticType("Brask");
    return gateway;
  }

  static std::vector<SpoolMessage> Queued(GatewayServer& gateway) {
    return QueuedMessages(gateway);
  }

  static std::vector<std::string> Addresses(const RecipientArray& recipients) {
    std::vector<std::string> addresses;
    for (uint32_t i = 1; i <= recipients.Count(); ++i) {
      addresses.emplace_back(recipients.At(i)->address.CStr());
    }
    return addresses;
  }

  // What tests/fixtures/mailformat/writer/read_back.py --structure finds in the file: address
  // fields, subject and MIME tree.
  static std::string ReadBack(const SharedString& path) {
    int status = -1;
    const std::string out =
        RunCommand("python3 " + std::string(BRASK_FIXTURES) +
                       "/mailformat/writer/read_back.py --structure " + path.CStr(),
                   &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  static std::string BodyText(const SharedString& path) { return DecodedTextBody(path); }

  bool Logged(const std::string& text) {
    const std::vector<std::string> lines = sink_.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }

  std::vector<std::string> FilesIn(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Path(folder), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

} // namespace brask
