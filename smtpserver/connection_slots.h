// The connection slots of the SMTP listeners. Every accepted connection takes a slot at once,
// before its session thread starts and before any DNS question, so that the count of running
// sessions is never behind the connections: a peer that connects faster than sessions start, or
// whose PTR answers come slowly, cannot make threads or descriptors beyond the limits.
//
// Three kinds of peer share the table:
// - outside peers count towards the outside limit, and no outside address may hold more than
//   its share of it (a tenth), so that one address cannot fill every slot;
// - the internal mail server's addresses have a room of their own, so that outside peers can
//   never lock it out;
// - exempt addresses (the listener's exclusion list) take a slot without a limit.
// A connection that finds no slot is refused at once (RFC 5321 section 3.8: "421" and the reason
// before the close).
//
// The table also asks the PTR name of an address once for all of its connections at the same
// time: the first session asks, the others wait for its answer, which stays while any connection
// of the address runs.
//
// All operations are thread-safe; none holds the table's lock while it asks DNS or waits.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brask {

// The share of the outside limit one outside address may hold: limit / kAddressShareDivisor,
// at least 1.
constexpr uint32_t kAddressShareDivisor = 10;

class ConnectionSlots {
public:
  enum class Side { kOutside, kInternal, kExempt };
  enum class Refusal { kNone, kAllTaken, kAddressShareTaken };

  // The slot of one connection; the destructor gives it back (from any thread).
  class Slot {
  public:
    Slot(ConnectionSlots& table, std::string key, Side side)
        : table_(table), key_(std::move(key)), side_(side) {}

    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    ~Slot() { table_.Release(key_, side_); }

    const std::string& Key() const { return key_; }

  private:
    ConnectionSlots& table_;
    std::string key_;
    Side side_;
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

  // Takes a slot for a connection from the address on the side: kNone with slotOut set, or why
  // there is none (slotOut empty).
  Refusal Take(const IpAddress& address, Side side, SlotPtr& slotOut);

  // The confirmed name of the slot's address (resolve gives it: true with the name, false for
  // none). The first connection of the address asks; the others that run at the same time wait
  // for that answer, in slices of 100 ms while keepWaiting() holds (false when it stopped them)
  // and reuse it. True with nameOut set when a name was found.
  bool PeerName(const Slot& slot, const std::function<bool(SharedString&)>& resolve,
                const std::function<bool()>& keepWaiting, SharedString& nameOut);

  // Counts (for tests and the status line).
  uint32_t OutsideCount() const;
  uint32_t InternalCount() const;
  uint32_t AddressCount(const IpAddress& address) const;
  // The share of the outside limit of one address (0 = no limit).
  uint32_t AddressShare() const;

private:
  enum class Lookup { kNotAsked, kAsking, kAnswered };

  struct Entry {
    uint32_t connections = 0;
    uint32_t outside = 0; // of them from the outside side
    Lookup lookup = Lookup::kNotAsked;
    bool named = false;
    SharedString name;
  };

  static std::string KeyOf(const IpAddress& address);
  static uint32_t ShareOf(uint32_t outsideLimit);
  void Release(const std::string& key, Side side);

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  uint32_t outsideLimit_ = 0;
  uint32_t internalLimit_ = 0;
  uint32_t outside_ = 0;
  uint32_t internal_ = 0;
  std::unordered_map<std::string, Entry> entries_;
};

} // namespace brask
