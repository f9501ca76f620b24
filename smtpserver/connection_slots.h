// The connection slots of the SMTP listeners. Every accepted connection takes a slot at once,
// before its session thread starts and before any DNS question, so that the count of running
// sessions is never behind the connections: a peer that connects faster than sessions start, or
// whose PTR answers come slowly, cannot make threads or descriptors beyond the limits.
//
// Three kinds of peer share the table:
// - outside peers count towards the outside limit, and no outside address may hold more than
//   its share of it (a tenth), so that one address cannot fill every slot. An IPv6 peer's share
//   is that of its /64 (AddressShareKey);
// - the internal mail server's addresses have a room of their own, so that outside peers can
//   never lock it out;
// - exempt addresses (the listener's exclusion list) take a slot without a limit.
// A connection that finds no slot is refused at once (RFC 5321 section 3.8: "421" and the reason
// before the close).
//
// Only open sessions count. A session that is ending (QUIT answered, its end begun, or its slot
// taken over: MarkEnding) leaves the outside count and its address's share at once, so that a
// client that connects again right after its last session ended is never counted twice nor
// taken for the share the ended one held. Until it has closed, such a session takes the table
// over its limit; the sessions that are ending may add at most the limit again (a connection that
// finds that room full too is refused: kEndingRoomFull), so that the threads stay bounded by the
// slots. A session that is ending (WaitLimit 0) no longer waits for its peer: its last replies go
// into the system's send buffer at once and its close does not linger (the system sends them on
// its own), so that a peer that reads nothing cannot keep its ended sessions in that room.
//
// Stress. Peers that hold slots without passing mail must not be able to shut others out (the
// "stress" of busy relays): while three quarters of the outside slots are taken (and a stress
// wait is set),
// - a session of an outside peer waits for its client's next line at most the stress wait
//   instead of the normal command time-out (WaitLimit), so idle sessions end soonest;
// - one outside address may open new connections only up to a quarter of its share;
// - a connection that finds every outside slot taken takes over a slot, in this order:
//   1. by the fair share: when its address holds fewer slots than the outside limit divided by
//      the addresses that hold slots (its own counted), a slot of the address that holds more
//      than that and the most (of equals the one longest without a message), whatever that
//      session does (of its slots one not receiving data first, then the one idle longest, then
//      the one longest without a message), so that as long as the holders come from fewer
//      addresses than there are slots a new address is always let in. A session that is
//      receiving a message's data finishes that message first: it keeps receiving for one
//      stress wait at most, ends after the reply to the message, and is cut only when the
//      message does not end within that wait (or its data comes slower than the least rate);
//      the newcomer has its slot at once meanwhile;
//   2. the slot of the outside session that has waited for its client longest, when that one
//      has waited at least kEvictableIdleMs;
//   3. the slot of the outside session that has gone longest without a message accepted, once
//      that is kProgressAgeFactor times the stress wait: activity that completes no message
//      (commands, recipients, a slow trickle) does not keep a slot. A session receiving a
//      message's data (MarkTransfer: from its first byte to the reply that ends the message,
//      the chunks of a BDAT message as one) is spared this rule while a least data rate is set
//      (SetMinDataRate), which already ends a slow transfer, for kTransferSpareFactor stress
//      waits of its transfer at most.
//   The session that lost its slot is told (WaitLimit 0) to close, and why (Why);
// - message data must arrive at the least data rate or faster (DataPace);
// - an outside address (an IPv6 /64) cools, and opens no new connection for kCoolingFactor times
//   the stress wait, when its session was closed for keeping the server waiting (taken over for
//   idleness or for no message, or its own wait or the least rate ran out: MarkTimedOut), or when
//   a session of it ends by itself once its sessions have held slots for kProgressAgeFactor
//   stress waits without a message (slot time, the slots of sessions that ended since its last
//   message added up); so that many addresses that reconnect at once cannot take every slot
//   that idleness frees. A session that ends promptly (QUIT within a stress wait of its start or
//   its last message) never cools its address and adds no slot time, however many there are; a
//   slot taken by the fair share does not cool its address either: it may connect again and has
//   its share.
// The time without a message belongs to the address (its /64), and counts only while the address
// holds a slot: a new connection of an address that holds a slot, or held one until less than
// kRememberFactor stress waits ago, starts with the time its address had gone without a message
// while it held slots (a pause without a slot adds nothing), so that connecting anew does not
// make an address young and a pause does not make it old. The table remembers at most
// kRememberedPeers addresses that hold no slot, the one remembered longest going first, so
// hostile peers cannot grow it.
// The internal server's room and exempt addresses are never touched by any of this; nor is the
// internal server known only by its name (a host name, or an address that was not known when the
// listener started): its slot is taken as an outside one, since the name comes only after the PTR
// lookup, and moves into the internal room once the session knows its peer (MoveToInternal). The
// table reads the tick count under its lock wherever it compares it with a stored one. The wait of
// a session counts from the moment its engine began waiting for the client (MarkIdle): for a
// command line, the next bytes of a line or of a message's data, or the TLS handshake. Ticks
// come from the tick source (foundation/date_time.h).
//
// The table also asks the PTR name of an address once for all of its connections at the same
// time: the first session asks, the others wait for its answer, which stays while any connection
// of the address runs.
//
// All operations are thread-safe; none holds the table's lock while it asks DNS or waits.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"
#include "smtpserver/smtp_server_callbacks.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace brask {

// The share of the outside limit one outside address may hold: limit / kAddressShareDivisor,
// at least 1.
constexpr uint32_t kAddressShareDivisor = 10;
// Under stress a new connection of an address is admitted only up to share / kStressShareDivisor
// (at least 1) of its connections.
constexpr uint32_t kStressShareDivisor = 4;
// The part of the outside slots from which on the table is under stress: three quarters.
constexpr uint32_t kStressNumerator = 3;
constexpr uint32_t kStressDenominator = 4;
// A session that has waited for its client at least this long may lose its slot to a new
// connection when every outside slot is taken.
constexpr uint32_t kEvictableIdleMs = 5000;
// A session whose address has held slots this many stress waits without a message accepted (the
// address's time while it held any, from its last message) may lose its slot to a new connection
// when every outside slot is taken; and a session that ends by itself under stress once its
// address's sessions held slots this long without a message (their slot time added up) makes its
// address cool.
constexpr uint32_t kProgressAgeFactor = 2;
// Under stress an address waits this many stress waits after it cooled (see the file comment)
// before it may connect again.
constexpr uint32_t kCoolingFactor = 3;
// A session receiving a message's data is spared the take-over by its time without a message for
// this many stress waits of its transfer at most (10 minutes with a stress wait of 20 seconds: a
// message of 3 MB at 5 KB/s).
constexpr uint32_t kTransferSpareFactor = 30;
// An address that holds no slot any more is remembered (its time without a message, its slot time
// without one, its cooling) for this many stress waits after its last slot ended; it must outlast
// the cooling.
constexpr uint32_t kRememberFactor = 2 * kCoolingFactor;
// The most addresses without a slot the table remembers; past it the one remembered longest goes.
constexpr size_t kRememberedPeers = 10000;

// The key under which an address's connections count towards a share: the IPv4 address, or for
// IPv6 the /64 it lies in (RFC 4291 section 2.5.1 and RFC 4941: one host may use any interface
// identifier of its /64, and RFC 6177 gives every site at least a /64, so one /64 is one peer).
// An IPv4-mapped IPv6 address (::ffff:0:0/96) counts as its IPv4 address. Used by every per-peer
// count of the SMTP server.
std::string AddressShareKey(const IpAddress& address);

class ConnectionSlots {
public:
  enum class Side { kOutside, kInternal, kExempt };
  // kAllTaken: every outside slot is taken and none may be taken over. kEndingRoomFull: the open
  // slots and the room of the sessions that are ending, taken together, reach twice the limit.
  // kAddressCooling: under stress the address must wait before it connects again (see the file
  // comment).
  enum class Refusal { kNone, kAllTaken, kEndingRoomFull, kAddressShareTaken, kAddressCooling };

  // The least rate at which a message's data must arrive now: bytesPerSecond (0: none) over every
  // windowMs.
  struct Pace {
    uint32_t bytesPerSecond = 0;
    uint32_t windowMs = 0;
  };

  // The slot of one connection; the destructor gives it back (from any thread). Made by Take.
  class Slot {
  public:
    Slot(ConnectionSlots& table, std::string key, std::string shareKey, Side side)
        : table_(table), key_(std::move(key)), shareKey_(std::move(shareKey)), side_(side) {}

    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    ~Slot() { table_.Release(*this); }

    const std::string& Key() const { return key_; }

    // The session begins (true) or ends (false) a wait for its client. Thread-safe.
    void MarkIdle(bool idle) { table_.MarkIdle(*this, idle); }

    // The longest wait for the client now (see ConnectionSlots::WaitLimit). Thread-safe.
    uint32_t WaitLimit(uint32_t normalMs) const { return table_.WaitLimit(*this, normalMs); }

    // The session ends its wait because the client kept it waiting too long. Thread-safe.
    void MarkTimedOut() { table_.MarkTimedOut(*this); }

    // The session ends: the client asked for it (quit: QUIT) or the session's end has begun
    // (see ConnectionSlots::MarkEnding). Thread-safe.
    void MarkEnding(bool quit) { table_.MarkEnding(*this, quit); }

    // A message of the session was accepted. Thread-safe.
    void MarkProgress() { table_.MarkProgress(*this); }

    // The session serves the internal mail server (see ConnectionSlots::MoveToInternal).
    // Thread-safe.
    void MoveToInternal() { table_.MoveToInternal(*this); }

    // The session begins (true) or ends (false) to receive a message's data. Thread-safe.
    void MarkTransfer(bool receiving) { table_.MarkTransfer(*this, receiving); }

    // The least data rate now (see ConnectionSlots::DataPace). Thread-safe.
    Pace DataPace() const { return table_.DataPace(*this); }

    // Why the slot went to another connection (kNone while it did not). Thread-safe.
    TakeOver Why() const { return table_.Why(*this); }

  private:
    friend class ConnectionSlots;

    // Where an outside slot stands. Only kOpen counts towards the outside limit and its
    // address's share; the others are the sessions that are ending.
    enum class State {
      kOpen,
      kEnding,    // QUIT answered or the session's end begun: it closes
      kTakenOver, // its slot went to another connection: it closes at once
      kFinishing, // its slot went to another connection by the fair share while it received a
                  // message (or just as it began one): it ends after that message, or is cut
                  // once the grace is over
    };

    ConnectionSlots& table_;
    std::string key_;      // the address: its PTR name is shared
    std::string shareKey_; // AddressShareKey: its share is counted
    // Guarded by the table's mutex (side_ changes once at most: MoveToInternal).
    Side side_;
    State state_ = State::kOpen;
    bool idle_ = false;
    uint32_t idleSince_ = 0; // ticks
    // Ticks of its last accepted message, or from when its address has gone without one (the
    // address's time while it held slots).
    uint32_t progressSince_ = 0;
    // Ticks of its start or its own last accepted message (a prompt end, its slot time).
    uint32_t quietFrom_ = 0;
    // Its address's count of accepted messages when quietFrom_ was set.
    uint32_t messageMark_ = 0;
    bool receiving_ = false;      // a message's data is coming
    uint32_t receivingSince_ = 0; // ticks of the transfer's start
    uint32_t takenAt_ = 0;        // ticks of the take-over
    TakeOver why_;                // why it was taken over
  };

  using SlotPtr = std::unique_ptr<Slot>;

  ConnectionSlots() = default;
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;
  // Every slot must have been given back.
  ~ConnectionSlots();

  // The limits: outside connections at once (0 = no limit; the share of one address follows from
  // it) and the internal server's room (0 = no limit).
  void SetLimits(uint32_t outsideLimit, uint32_t internalLimit);
  // The wait for a client under stress in milliseconds; 0 switches every stress measure off.
  void SetStressWait(uint32_t stressWaitMs);
  // The least rate of a message's data under stress in bytes per second; 0 none.
  void SetMinDataRate(uint32_t bytesPerSecond);

  // Takes a slot for a connection from the address on the side: kNone with slotOut set, or why
  // there is none (slotOut empty). A full outside table may hand over the slot of an address
  // over its fair share, of the outside session that waited longest, or of the one longest
  // without a message (see the file comment).
  Refusal Take(const IpAddress& address, Side side, SlotPtr& slotOut);

  // The session of the slot begins or ends a wait for its client.
  void MarkIdle(Slot& slot, bool idle);
  // The session of the slot gave up waiting for its client (time-out, or its slot taken over):
  // the wait ends, and with a stress wait set an outside address cools (see the file comment),
  // unless the slot was taken over (whose take-over decided that) and was not cut for slow data
  // while it finished its message.
  void MarkTimedOut(Slot& slot);
  // The session of an open outside slot ends (quit: by the client's QUIT): the slot leaves the
  // outside count and its address's share (the table may pass its limit by it until it is given
  // back), its session is told to close (WaitLimit 0), and its slot time without a message is
  // added to its address's unless it ended promptly; under stress an address whose sessions held
  // slots kProgressAgeFactor stress waits without a message cools. Other slots stay as they are.
  void MarkEnding(Slot& slot, bool quit);
  // The longest wait for the slot's client now: 0 when the session must close (its slot was taken
  // over, or it is ending); for a session finishing its message after a take-over the smaller of
  // normalMs and the stress wait while the message comes within its grace, then 0; for an open
  // outside slot under stress the smaller of normalMs and the stress wait; else normalMs.
  uint32_t WaitLimit(const Slot& slot, uint32_t normalMs) const;
  // A message of the slot's session was accepted: its time without one starts again, and so do
  // its address's time and slot time without one.
  void MarkProgress(Slot& slot);
  // The slot's session serves the internal mail server: an outside slot leaves the outside count
  // and its address's share for the internal room (whatever that room's limit), so that it keeps
  // the normal waits, no least data rate applies and no take-over chooses it; one that was taken
  // over already is the session's again. Other slots stay as they are.
  void MoveToInternal(Slot& slot);
  // The slot's session begins or ends to receive a message's data. One whose slot the fair share
  // took before it began (while it read the command) finishes the message as if it had been under
  // way then, within a stress wait from now.
  void MarkTransfer(Slot& slot, bool receiving);
  // For an outside slot under stress with a least data rate set: that rate over every stress
  // wait; else none.
  Pace DataPace(const Slot& slot) const;
  // Why the slot was taken over: the reason and its figures (afterMessage once a session that
  // finishes its message has done so); kNone while it was not.
  TakeOver Why(const Slot& slot) const;

  // The confirmed name of the slot's address (resolve gives it: true with the name, false for
  // none). The first connection of the address asks; the others that run at the same time wait
  // for that answer, in slices of 100 ms while keepWaiting() holds (false when it stopped them)
  // and reuse it. True with nameOut set when a name was found.
  bool PeerName(const Slot& slot, const std::function<bool(SharedString&)>& resolve,
                const std::function<bool()>& keepWaiting, SharedString& nameOut);

  // Counts (for tests and the status line).
  uint32_t OutsideCount() const;
  uint32_t InternalCount() const;
  // Connections of exactly this address.
  uint32_t AddressCount(const IpAddress& address) const;
  // Outside connections counted towards the address's share (its /64 for IPv6).
  uint32_t ShareCount(const IpAddress& address) const;
  // The share of the outside limit of one address (0 = no limit).
  uint32_t AddressShare() const;
  // True while three quarters of the outside slots are taken and a stress wait is set.
  bool UnderStress() const;
  // Addresses (IPv6 /64s) the table knows: those holding outside slots and those remembered.
  size_t KnownPeers() const;
  // Outside sessions that are ending (taken over, finishing their message, or closing) and have
  // not given their slot back yet.
  uint32_t EndingCount() const;

private:
  enum class Lookup { kNotAsked, kAsking, kAnswered };

  struct Entry {
    uint32_t connections = 0;
    Lookup lookup = Lookup::kNotAsked;
    bool named = false;
    SharedString name;
  };

  // What the table knows of one outside address (by AddressShareKey).
  struct Peer {
    uint32_t held = 0; // counted outside slots
    // While it holds slots, ticks from which its time without a message counts (its last
    // accepted message, its first connection, or that time moved on by the pauses without a
    // slot); while it holds none, that time when its last slot ended (quietMs).
    uint32_t quietSince = 0;
    uint32_t quietMs = 0;
    // The slot time without a message of its sessions that ended (not promptly) since its last
    // accepted message.
    uint64_t quietSlotMs = 0;
    uint32_t messages = 0;      // accepted messages (it marks the slots' quietFrom)
    uint32_t lastMessageAt = 0; // ticks of the last of them
    bool cooling = false;
    uint32_t cooledAt = 0; // ticks
    uint32_t leftAt = 0;   // ticks its last slot ended (while held is 0)
    // Its place in remembered_ while held is 0.
    std::list<std::string>::iterator remembered;
  };

  static std::string KeyOf(const IpAddress& address);
  static uint32_t ShareOf(uint32_t outsideLimit);
  bool Stressed() const; // with mutex_ held
  uint64_t RememberMs() const;
  // The counted outside slot of the greatest age (ageOf; UINT64_MAX for none) of at least least;
  // null for none (with mutex_ held).
  Slot* Oldest(uint64_t least, const std::function<uint64_t(const Slot&)>& ageOf);
  // The slot a newcomer whose address holds held slots takes by the fair share; null for none
  // (with mutex_ held). whyOut: the reason, with the figures.
  Slot* OverShare(uint32_t held, uint32_t now, TakeOver& whyOut);
  Slot* LongestIdle(uint32_t now, TakeOver& whyOut); // with mutex_ held
  // The outside slot longest without an accepted message, when that is long enough to lose it;
  // null for none (with mutex_ held).
  Slot* LongestWithoutProgress(uint32_t now, TakeOver& whyOut);
  // An open slot leaves the outside count and its address's and is ending from now on (with
  // mutex_ held).
  void Uncount(Slot& slot, uint32_t now);
  // An open outside slot's session ends by itself (quit: by QUIT): its slot time without a
  // message, a prompt end's excepted, goes to its address's, which cools past the bound under
  // stress; then the slot leaves the counts and is ending (with mutex_ held).
  void EndOpen(Slot& slot, bool quit, uint32_t now);
  // The slot's session must end (with mutex_ held): WaitLimit gives it 0.
  bool ToldToEnd(const Slot& slot, uint32_t now) const;
  // The address's entry when the table still knows it, else null; one remembered past its time is
  // forgotten (with mutex_ held).
  Peer* FindPeer(const std::string& shareKey, uint32_t now);
  // The address's entry, made when the table does not know it: from now without a message (with
  // mutex_ held).
  Peer& KnownPeer(const std::string& shareKey, uint32_t now);
  // The entry holds no slot any more: remembered from now, or forgotten without a stress wait;
  // past kRememberedPeers the one remembered longest goes (with mutex_ held).
  void Remember(const std::string& shareKey, Peer& peer, uint32_t now);
  void Forget(const std::string& shareKey); // with mutex_ held
  // Forgets the remembered entries whose time is over (with mutex_ held).
  void ForgetExpired(uint32_t now);
  // Whether the address still cools at the tick now; recording one (both with mutex_ held).
  bool Cooling(const Peer& peer, uint32_t now) const;
  void Cool(const std::string& shareKey, uint32_t now);
  void Release(Slot& slot);

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  uint32_t outsideLimit_ = 0;
  uint32_t internalLimit_ = 0;
  uint32_t stressWaitMs_ = 0;
  uint32_t minDataRate_ = 0;
  uint32_t outside_ = 0;
  uint32_t internal_ = 0;
  uint32_t ending_ = 0; // outside slots not open and not given back

  std::unordered_map<std::string, Entry> entries_; // by address
  std::unordered_map<std::string, Peer> peers_;    // outside addresses by share key
  uint32_t holdingPeers_ = 0;                      // peers_ entries that hold a slot
  std::list<std::string> remembered_;              // share keys without a slot, oldest first
  std::unordered_set<Slot*> outsideSlots_;         // the counted outside slots
};

} // namespace brask
