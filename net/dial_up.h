// DialUpConnection: the dial-up link of outbound mail. It dials a phone-book entry of the link
// layer (net/dial_up_link.h) synchronously, joins a link of the same entry that is already up,
// counts the threads that use the link, reports whether it is up and which local address it got,
// and hangs it up when the last use is given back. A link that another program brought up is
// joined but never hung up by this object.
//
// Codes: 0 success; 597 a use was counted without dialing; 598 the link was up already and was
// joined (Acquire) or other uses remain (Release); 599 no link layer; the link layer's codes (6,
// 623, 651, 718) pass through.
//
// Locks: Acquire, Release, Dial, EnumConnections and IsConnected take the application's dial-up
// lock (AppContext::DialUpLock) and then the object's own lock, in that order; the constructor and
// destructor take the dial-up lock alone (it guards the process-wide link layer and the count of
// objects alive). Every member may be called from any thread; the dial runs inside both locks, so
// other threads that want the link wait for it. ErrorText takes no lock.
#pragma once

#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "net/dial_up_link.h"

#include <cstdint>
#include <vector>

namespace brask {

// What Acquire hands out and Release takes back.
struct DialUpUse {
  int32_t count = 0; // the use count after the acquisition
  int32_t held = 0;  // 1 when the caller holds a use that it must give back
};

class DialUpConnection : public Lock {
public:
  // Empty texts; opens the link layer when no other object is alive (the object is ready when a
  // link layer is open).
  DialUpConnection();
  // Gives back every remaining use (the last one hangs up a link this object dialed); the link
  // layer is closed with the last object.
  ~DialUpConnection() override;
  DialUpConnection(const DialUpConnection&) = delete;
  DialUpConnection& operator=(const DialUpConnection&) = delete;

  // Joins the link when it is in use (598), counts a use without dialing when noDial is set
  // (597), else dials (0). On success use is held; a failed dial returns its code with use
  // cleared and leaves the object not connected. 599 when not ready.
  [[nodiscard]] int Acquire(DialUpUse& use, bool noDial);
  // Gives a held use back: 598 while other uses remain, else the hang-up's result (0) and the
  // object is not connected. A use not held (or a count of 0) changes nothing and gives 0. use
  // receives the count as it was before. 599 when not ready.
  [[nodiscard]] int Release(DialUpUse& use);
  // 1 while a link dialed or joined through Acquire is in use; 0 when not ready.
  int32_t IsConnected();
  // Joins the entry's link when it is up (this object then keeps no handle to it), else dials the
  // entry and reads the link's address; a failed dial or address is hung up. 0 or a code.
  [[nodiscard]] int Dial();
  // Takes down the link this object dialed and waits (at most 30 seconds) until it is gone; the
  // address is emptied. 0 at once without a link of its own; 599 when not ready. Callers hold both
  // locks.
  [[nodiscard]] int HangUp();
  // The links that are up: entry names and handles (both cleared first). The layer's result.
  [[nodiscard]] int EnumConnections(StringArray& namesOut, std::vector<DialUpHandle>& handlesOut);
  // Reads the link's local address into the IP address field. The layer's result.
  [[nodiscard]] int ReadIpAddress(DialUpHandle handle);
  // "Dial-Up Error: ", the explanation of the code, a space and the code in square brackets.
  // English only.
  SharedString ErrorText(int code) const;

  bool IsReady() const { return ready_ != 0; }

  // The local address of the link; empty when not connected. Read under the object's lock.
  SharedString IpAddressText() const;

  int32_t UseCount() const;

  // The entry to dial and its credentials, set by the owner after construction (the password in
  // plain text).
  SharedString entryName;
  SharedString userName;
  SharedString password;
  SharedString domain;

private:
  DialUpHandle handle_ GUARDED_BY(*this) = 0;
  int32_t ready_ = 0;
  SharedString ipAddress_ GUARDED_BY(*this);
  int32_t useCount_ GUARDED_BY(*this) = 0;
  int32_t connected_ GUARDED_BY(*this) = 0;
};

} // namespace brask
