// What the tests of the inbound checks share: a processing thread that is never started (it
// numbers and prefixes the log lines the checks write on it), hosts and queued entries made from
// texts, the reasons a check raised, and a fixture with a gateway whose inbound domain is
// corp.test on the DNS test server of the reputation tests.
#pragma once

#include "foundation/thread_base.h"
#include "mailformat/spool_message.h"
#include "pipeline/inbound_message_state.h"
#include "pipeline/sender_checks.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "reputation_fixture.h"

namespace brask {

class IdleThread final : public ThreadBase {
public:
  explicit IdleThread(ThreadRegistry* registry) : ThreadBase(registry) {}

  uint32_t Run() override { return 0; }
};

// Appends a header field from its first line.
inline void AddField(MailMessage& message, const char* line) {
  HeaderField field;
  ASSERT_TRUE(field.SplitFirstLine(SharedString(line)));
  message.headerFields.Append(field);
}

inline HostAddresses Host(const char* name, const char* address) {
  HostAddresses host = HostAddresses::FromName(SharedString(name));
  host.addresses.Append(Address(address));
  return host;
}

// An entry from mx.outside.example at the peer address.
inline SpoolMessage MakeEntry(const char* peer, const char* sender,
                              std::initializer_list<const char*> recipients) {
  SpoolMessage entry;
  entry.peer = Host("mx.outside.example", peer);
  entry.sender = EnvelopeRecipient(SharedString(sender));
  for (const char* address : recipients) {
    entry.recipients.Append(EnvelopeRecipient(SharedString(address)));
  }
  return entry;
}

inline std::vector<int32_t> RaisedReasons(const InboundMessageState& state) {
  std::vector<int32_t> raised;
  for (int32_t code = 0; code < kReasonCount; ++code) {
    if (state.reasons[static_cast<size_t>(code)] != 0) {
      raised.push_back(code);
    }
  }
  return raised;
}

// The reasons a check is expected to leave: the one reason, or none.
inline std::vector<int32_t> OnlyIf(bool raised, int32_t reason) {
  return raised ? std::vector<int32_t>{reason} : std::vector<int32_t>{};
}

class InboundCheckTest : public ReputationTest {
protected:
  void TearDown() override {
    thread_.reset();
    ReputationTest::TearDown();
  }

  // A gateway (Prepare) with the inbound domain corp.test and the internal mail server
  // 203.0.113.50 added to the settings, and a thread for the checks' log lines.
  GatewayServer& StartGateway(std::vector<std::string> ini) {
    ini.emplace_back("ExchInboundDomain=corp.test");
    ini.emplace_back("ExchHost=203.0.113.50");
    thread_.reset();
    GatewayServer& gateway = Prepare(ini);
    thread_ = std::make_unique<IdleThread>(&gateway.threads);
    return gateway;
  }

  // A state whose external hosts are built from the entry's peer and the received hosts.
  InboundMessageState StateFor(GatewayServer& gateway, const SpoolMessage& entry,
                               const HostAddressesArray& received = HostAddressesArray()) {
    InboundMessageState state;
    state.transmittingHostFound = FindTransmittingHost(gateway, entry.peer, received,
                                                       state.transmittingHost, state.externalHosts);
    state.gate.nullSender = entry.sender.address.IsBlank();
    return state;
  }

  std::unique_ptr<IdleThread> thread_;
};

} // namespace brask
