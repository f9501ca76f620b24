// The fixture of the reception hand-off and processing tests: a gateway whose inbound domain is
// "corp.test", the spool folders, received messages written into "MSG-IN" with their control
// files as the SMTP server leaves them, and bounded waits for the processing workers.
#pragma once

#include "foundation/process_state.h"
#include "gateway/gateway_counters.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_fixture.h"
#include "spool_listing.h"

namespace brask {

class ProcessingTest : public GatewayTest {
protected:
  void TearDown() override {
    SetRunning(true);
    GatewayTest::TearDown();
  }

  GatewayServer& Prepare(std::vector<std::string> ini) {
    ini.emplace_back("ExchInboundDomain=corp.test");
    GatewayServer& gateway = Apply(ini);
    EXPECT_TRUE(CreateSpoolFolders());
    return gateway;
  }

  // A plain message text from the sender to the recipients.
  static std::string PlainText(const std::string& name, const char* from = "alice@ext.test") {
    return std::string("From: ") + from + "\r\nTo: someone@corp.test\r\nSubject: " + name +
           "\r\n\r\nBody of " + name + "\r\n";
  }

  // A received message in "MSG-IN" with its control file, as the SMTP server stores it.
  SpoolMessage Received(const std::string& name, const char* sender,
                        const std::vector<const char*>& recipients, int32_t priority = 3,
                        const std::string& text = "") {
    Put("MSG-IN/" + name + ".TXT", text.empty() ? PlainText(name) : text);
    SpoolMessage message;
    message.messageId = name.c_str();
    message.messagePath = SPath("MSG-IN/" + name + ".TXT");
    message.sender = EnvelopeRecipient(SharedString(sender));
    message.priority = priority;
    message.peer.name = "mx.ext.test";
    message.peer.SetAddress(Address("192.0.2.1"));
    for (const char* address : recipients) {
      message.recipients.Append(EnvelopeRecipient(SharedString(address)));
    }
    EXPECT_TRUE(message.WriteControlFile(kSpoolDirectionReceived));
    return message;
  }

  // The message ids of a waiting list, in order, and their recipients.
  static std::vector<std::string> Waiting(const SpoolMessageArray& list) {
    std::vector<std::string> items;
    for (uint32_t position = 1; position <= list.Count(); ++position) {
      const SpoolMessage* message = list.At(position);
      items.push_back(FileBaseName(message->messagePath).CStr() + std::string(": ") +
                      RecipientText(message->recipients));
    }
    return items;
  }

  // Names of the files in a spool folder with the extension.
  std::vector<std::string> Files(const std::string& folder, const std::string& extension) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(folder))) {
      if (entry.path().extension() == extension) {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Waits up to kLongWait for condition; true when it held.
  static bool WaitFor(const std::function<bool()>& condition) {
    return Eventually(condition, kLongWait);
  }

  // True when no worker runs and both waiting lists are empty.
  static bool Drained(GatewayServer& gateway) {
    return gateway.counters[kRunningInboundCounter].load() == 0 &&
           gateway.counters[kRunningOutboundCounter].load() == 0 &&
           gateway.inboundWaiting.IsEmpty() && gateway.outboundWaiting.IsEmpty();
  }

  // From now on LogLines sees only the lines logged after this call.
  void MarkLog() { logMark_ = sink_.Lines().size(); }

  // The captured lines since the last MarkLog.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines = sink_.Lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logMark_));
    return lines;
  }

  // The captured lines since the last MarkLog that hold text.
  std::vector<std::string> LinesWith(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : LogLines()) {
      if (line.find(text) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }

  size_t logMark_ = 0;
};

} // namespace brask
