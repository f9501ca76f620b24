// The dial-up link of outbound mail: use counting over the process-wide link layer.
#include "net/dial_up.h"

#include "config/app_context.h"
#include "foundation/date_time.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"

namespace brask {
namespace {

// How long HangUp waits for the link to go, and its poll step.
constexpr uint32_t kHangUpWaitMs = 30000;
constexpr uint32_t kHangUpPollMs = 100;

// The link layer shared by every DialUpConnection and the number of objects alive, guarded by the
// dial-up lock.
DialUpLinkLayerPtr gLinkLayer;
int32_t gObjectsAlive = 0;

// The application's dial-up lock; a lock of this file when no application object exists (tools
// and tests without one).
Lock& DialUpLock() {
  // Asked anew on each call. Objects must not span the creation of the application object, since
  // they would then lock two different locks around the same globals.
  AppContext* context = GetAppContext();
  if (context != nullptr) {
    return context->DialUpLock();
  }
  // A function-local static is initialised once even when several threads arrive together, so they
  // all get the same created lock.
  static Lock* fallback = [] {
    auto* lock = new Lock(); // lives as long as the process: objects may outlive any owner
    lock->Create();
    return lock;
  }();
  return *fallback;
}

} // namespace

DialUpConnection::DialUpConnection() {
  Create();
  LockGuard global(DialUpLock());
  // Only the first object runs the opener. If it yields null, later objects are not ready either,
  // until the last one is gone and a new first object tries again.
  if (gObjectsAlive == 0) {
    gLinkLayer = OpenDialUpLinkLayer();
  }
  ready_ = gLinkLayer != nullptr ? 1 : 0;
  ++gObjectsAlive;
}

DialUpConnection::~DialUpConnection() {
  LockGuard global(DialUpLock());
  {
    LockGuard own(*this);
    // The ready test also ends the loop: without a link layer Release returns before lowering the
    // count. The use is marked held because Release ignores one that is not.
    while (ready_ != 0 && useCount_ > 0) {
      DialUpUse use;
      use.held = 1;
      static_cast<void>(Release(use));
    }
  }
  // The layer goes last, since the releases above may still hang up through it.
  if (--gObjectsAlive == 0) {
    gLinkLayer.reset();
  }
}

int DialUpConnection::Acquire(DialUpUse& use, bool noDial) {
  if (ready_ == 0) {
    return kStatusDialUpNoLinks;
  }
  // Dial and Release take these locks again while they are already held by the same thread, so
  // Lock must allow re-entry. Keep the order global, then own.
  LockGuard global(DialUpLock());
  LockGuard own(*this);
  // Uses counted without dialing leave connected_ at 0, so a positive count alone does not mean
  // there is a link to join.
  if (useCount_ > 0 && connected_ != 0) {
    use.count = ++useCount_;
    use.held = 1;
    return kStatusDialUpJoined;
  }
  if (noDial) {
    use.count = ++useCount_;
    use.held = 1;
    return kStatusDialUpNoDial;
  }
  const int code = Dial();
  // Uses counted earlier without dialing stay counted; only this caller's use is cleared.
  if (code != 0) {
    connected_ = 0;
    use.count = 0;
    use.held = 0;
    return code;
  }
  connected_ = 1;
  use.count = ++useCount_;
  use.held = 1;
  return 0;
}

int DialUpConnection::Release(DialUpUse& use) {
  if (ready_ == 0) {
    return kStatusDialUpNoLinks;
  }
  LockGuard global(DialUpLock());
  LockGuard own(*this);
  if (use.held == 0 || useCount_ == 0) {
    use.count = 0;
    return 0;
  }
  // With two uses, the first release reports count 2, leaves 1 and returns 598; the second reports
  // 1 and goes on to the hang-up.
  use.count = useCount_;
  --useCount_;
  if (useCount_ > 0) {
    return kStatusDialUpJoined;
  }
  connected_ = 0;
  // For a link that was joined, or never dialed, handle_ is 0 and this returns 0 at once.
  return HangUp();
}

int32_t DialUpConnection::IsConnected() {
  if (ready_ == 0) {
    return 0;
  }
  LockGuard global(DialUpLock());
  LockGuard own(*this);
  return connected_;
}

int DialUpConnection::Dial() {
  if (ready_ == 0) {
    return kStatusDialUpNoLinks;
  }
  LockGuard global(DialUpLock());
  LockGuard own(*this);
  StringArray names;
  std::vector<DialUpHandle> handles;
  // A failed listing is not an error here; the entry is simply dialed. Names and handles run in
  // parallel, but names count from 1 and handles from 0.
  if (EnumConnections(names, handles) == 0) {
    for (uint32_t position = 1; position <= names.Count(); ++position) {
      if (TextSlice(*names.At(position)).EqualsExact(entryName)) {
        // A listed link whose address cannot be read is not joined, and the code falls through to
        // dialing.
        if (ReadIpAddress(handles[position - 1]) == 0) {
          return 0; // another program's link: used as it is, never hung up here
        }
        break;
      }
    }
  }
  DialUpParams params;
  params.entryName = entryName;
  params.userName = userName;
  params.password = password;
  params.domain = domain;
  int code = gLinkLayer->Dial(params, handle_);
  if (code == 0) {
    code = ReadIpAddress(handle_);
  }
  if (code != 0) {
    static_cast<void>(HangUp()); // no half-open link stays behind
  }
  return code;
}

int DialUpConnection::HangUp() {
  if (ready_ == 0) {
    return kStatusDialUpNoLinks;
  }
  // Takes only the object's lock; gLinkLayer and the lock order rely on the caller already holding
  // the dial-up lock.
  LockGuard own(*this);
  if (handle_ == 0) {
    return 0;
  }
  gLinkLayer->HangUp(handle_);
  const uint32_t start = TicksNow();
  while (gLinkLayer->ConnectStatus(handle_) != kDialUpLinkGone &&
         TicksElapsed(start, TicksNow()) < kHangUpWaitMs) {
    PauseTicks(kHangUpPollMs);
  }
  // Forgotten even when the wait ran out, so a later call does not hang up the same link twice.
  handle_ = 0;
  ipAddress_.Clear();
  return 0;
}

int DialUpConnection::EnumConnections(StringArray& namesOut,
                                      std::vector<DialUpHandle>& handlesOut) {
  namesOut.Clear();
  handlesOut.clear();
  if (ready_ == 0) {
    return kStatusDialUpNoLinks;
  }
  LockGuard global(DialUpLock());
  LockGuard own(*this);
  return gLinkLayer->EnumConnections(namesOut, handlesOut);
}

int DialUpConnection::ReadIpAddress(DialUpHandle handle) {
  if (ready_ == 0) {
    return kStatusDialUpNoLinks;
  }
  LockGuard own(*this);
  SharedString address;
  // On failure the stored address keeps its previous value.
  const int code = gLinkLayer->ReadIpAddress(handle, address);
  if (code == 0) {
    ipAddress_ = address;
  }
  return code;
}

SharedString DialUpConnection::ErrorText(int code) const {
  SharedString text("Dial-Up Error: ");
  SharedString explanation;
  // The ready test must come before the layer is asked, because a not-ready object has no layer. A
  // failed up command reads "Dial-Up Error: The dial-up command failed [651]".
  if (code == kStatusDialUpNoLinks) {
    text += "Unable to load RasApi32.DLL";
  } else if (ready_ == 0) {
    text += "RasApi32.DLL not loaded";
  } else if (gLinkLayer->ErrorString(code, explanation) == 0) {
    text += explanation;
  } else {
    text += "Undefined Dial-Up network error";
  }
  text += " [";
  text.AppendDecimalInt(code);
  text += "]";
  return text;
}

SharedString DialUpConnection::IpAddressText() const {
  // The copy for the caller is made before the guard is released.
  LockGuard own(*this);
  return ipAddress_;
}

int32_t DialUpConnection::UseCount() const {
  LockGuard own(*this);
  return useCount_;
}

} // namespace brask
