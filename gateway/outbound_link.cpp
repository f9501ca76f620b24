// The outbound path: the dial-up link of outbound mail, or echo requests that wake a router
// which opens its line on demand.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "net/host_resolve.h"
#include "net/socket.h"

namespace brask {

namespace {

#include "gateway/gateway_rows.inc"

constexpr uint32_t kWakeUpTimeoutMs = 5000;
constexpr uint32_t kWakeUpEchoCount = 4;

SharedString LinkText(const MessageRow& row, const DialUpConnection& link) {
  return ReplaceTag(ReplaceTag(GetLocalizedText(row), "<ENTRY>", link.entryName), "<ADDRESS>",
                    link.IpAddressText());
}

} // namespace

int GatewayServer::OpenOutboundLink(DialUpUse& useOut, uint32_t threadNumber, bool virtualUse) {
  const SharedString prefix = ThreadNumberText(threadNumber);
  if (dialUp != nullptr) {
    const int code = dialUp->Acquire(useOut, virtualUse);
    SharedString line;
    if (code == 0) {
      line = LinkText(kRowDialUpConnected, *dialUp);
    } else if (code == kStatusDialUpJoined) {
      line = LinkText(kRowDialUpJoined, *dialUp);
    } else if (code == kStatusDialUpNoDial) {
      line = GetLocalizedText(kRowDialUpVirtual);
    } else {
      return code; // the caller logs the dial-up error text
    }
    if (verbose != 0) {
      LogLineWithTime(prefix + line);
    }
    return 0;
  }
  if (!virtualUse) {
    const int32_t seconds = Config().GetIntByName(keyname::WakeUpRouter);
    if (seconds > 0) {
      if (verbose != 0) {
        LogLineWithTime(prefix + GetLocalizedText(kRowWakeUpStarting));
      }
      WakeUpRouter(static_cast<uint32_t>(seconds));
    }
  }
  return 0;
}

uint32_t GatewayServer::IsDialUpConnected() {
  return dialUp != nullptr && dialUp->IsConnected() != 0 ? 1 : 0;
}

void GatewayServer::WakeUpRouter(uint32_t seconds) {
  SharedString target = Config().GetTextByName(keyname::WakeUpRouterIPAddress);
  target.Trim();
  if (target.IsBlank()) {
    target = mainRouter.FirstSmartHost();
  }
  if (target.IsBlank()) {
    // No public address is built in: without a target nothing is sent, and that is said once.
    if (wakeUpTargetWarned.exchange(1) == 0) {
      LogLineWithTime(GetLocalizedText(kRowWakeUpNoTarget));
    }
    return;
  }
  AppContext* context = GetAppContext();
  const StampSeconds start = StampSecondsNow();
  // Each attempt ends with a wait of a second, so at most seconds + 1 attempts fit; the count
  // also ends the loop under a clock that stands still.
  for (uint32_t attempt = 0;
       attempt <= seconds && StampSecondsNow() - start <= seconds && context->IsRunning();
       ++attempt) {
    HostAddresses host = HostAddresses::FromName(target);
    int code = 0;
    if (!ResolveLiteralAddress(host)) {
      code = mainRouter.ResolveHost(host, 1, nullptr);
    }
    if (code == 0) {
      HostAddressesArray hosts;
      host.SplitByAddress(hosts);
      for (uint32_t position = 1; position <= hosts.Count(); ++position) {
        const HostAddresses& one = *hosts.At(position);
        if (one.addresses.IsEmpty()) {
          continue;
        }
        Socket socket;
        if (socket.OpenIcmp(one, kWakeUpTimeoutMs) != 0) {
          continue;
        }
        static_cast<void>(socket.Close(kWakeUpTimeoutMs, nullptr));
        // One request at a time, so that the first answer ends the wake-up.
        const bool ipv6 = one.addresses.At(1)->family == kIpFamilyIpv6;
        for (uint32_t echo = 0; echo < kWakeUpEchoCount && context->IsRunning(); ++echo) {
          StringArray replies;
          const int pinged = ipv6 ? socket.PingIpv6(one, 1, kWakeUpTimeoutMs, replies)
                                  : socket.PingIpv4(one, 1, kWakeUpTimeoutMs, replies);
          if (pinged == 0) {
            return;
          }
          if (pinged != kStatusTimeout) {
            break; // the socket cannot be used toward this address
          }
        }
      }
    }
    context->SleepWhileRunning(1);
  }
}

} // namespace brask
