// Giving a use of the outbound dial-up link back after its keep-open time.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"

namespace brask {

namespace {

#include "gateway/thread_rows.inc"

} // namespace

int GatewayServer::CloseDialUpAfterKeepOpen(DialUpUse& use, uint32_t threadNumber) {
  // 1.
  if (dialUp == nullptr) {
    return 0;
  }
  // 2. The line stays up a while for the next user; a stop ends the wait within a second.
  if (use.held != 0) {
    const int32_t keepOpen = Config().GetIntByName(keyname::DialUpOutboundKeepOpen);
    AppContext* context = GetAppContext();
    for (int32_t second = 0; second < keepOpen && context->IsRunning(); ++second) {
      context->SleepWhileRunning(1);
    }
  }
  // 3.
  const int code = dialUp->Release(use);
  // 4.
  if (code == 0 || code == kStatusDialUpJoined) {
    if (verbose != 0) {
      LogLineWithTime(ThreadNumberText(threadNumber) +
                      GetLocalizedText(code == 0 ? kRowDialUpClosed : kRowDialUpLeaving));
    }
    return 0;
  }
  return code;
}

} // namespace brask
