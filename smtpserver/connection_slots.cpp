// The connection slots of the SMTP listeners. See connection_slots.h.
#include "smtpserver/connection_slots.h"

#include "foundation/date_time.h"

#include <algorithm>
#include <chrono>

namespace brask {
namespace {

constexpr std::chrono::milliseconds kWaitSlice{100};
// The age of a slot that is no candidate (Oldest).
constexpr uint64_t kNoAge = UINT64_MAX;

// The bytes of an IPv6 address as written (IpAddress keeps them in reverse order).
uint8_t WrittenByte(const IpAddress& address, size_t index) {
  return address.ipv6[address.ipv6.size() - 1 - index];
}

// True for ::ffff:0:0/96 (RFC 4291 section 2.5.5.2).
bool IsIpv4Mapped(const IpAddress& address) {
  for (size_t i = 0; i < 10; ++i) {
    if (WrittenByte(address, i) != 0) {
      return false;
    }
  }
  return WrittenByte(address, 10) == 0xFF && WrittenByte(address, 11) == 0xFF;
}

void AppendIpv4(std::string& key, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    key.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

} // namespace

std::string AddressShareKey(const IpAddress& address) {
  std::string key;
  if (address.family == kIpFamilyIpv6 && IsIpv4Mapped(address)) {
    key.push_back(static_cast<char>(kIpFamilyIpv4));
    for (size_t i = 12; i < 16; ++i) {
      key.push_back(static_cast<char>(WrittenByte(address, i)));
    }
    return key;
  }
  key.push_back(static_cast<char>(address.family));
  if (address.family == kIpFamilyIpv6) {
    for (size_t i = 0; i < 8; ++i) { // the /64
      key.push_back(static_cast<char>(WrittenByte(address, i)));
    }
  } else {
    AppendIpv4(key, address.ipv4);
  }
  return key;
}

ConnectionSlots::~ConnectionSlots() = default;

std::string ConnectionSlots::KeyOf(const IpAddress& address) {
  std::string key(1, static_cast<char>(address.family));
  if (address.family == kIpFamilyIpv6) {
    key.append(reinterpret_cast<const char*>(address.ipv6.data()), address.ipv6.size());
  } else {
    AppendIpv4(key, address.ipv4);
  }
  return key;
}

void ConnectionSlots::SetLimits(uint32_t outsideLimit, uint32_t internalLimit) {
  const std::lock_guard<std::mutex> guard(mutex_);
  outsideLimit_ = outsideLimit;
  internalLimit_ = internalLimit;
}

void ConnectionSlots::SetStressWait(uint32_t stressWaitMs) {
  const std::lock_guard<std::mutex> guard(mutex_);
  stressWaitMs_ = stressWaitMs;
}

void ConnectionSlots::SetMinDataRate(uint32_t bytesPerSecond) {
  const std::lock_guard<std::mutex> guard(mutex_);
  minDataRate_ = bytesPerSecond;
}

uint32_t ConnectionSlots::ShareOf(uint32_t outsideLimit) {
  if (outsideLimit == 0) {
    return 0;
  }
  const uint32_t share = outsideLimit / kAddressShareDivisor;
  return share == 0 ? 1 : share;
}

uint32_t ConnectionSlots::AddressShare() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return ShareOf(outsideLimit_);
}

bool ConnectionSlots::Stressed() const {
  return stressWaitMs_ != 0 && outsideLimit_ != 0 &&
         uint64_t{outside_} * kStressDenominator >= uint64_t{outsideLimit_} * kStressNumerator;
}

bool ConnectionSlots::UnderStress() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return Stressed();
}

ConnectionSlots::Slot* ConnectionSlots::Oldest(uint64_t least,
                                               const std::function<uint64_t(const Slot&)>& ageOf) {
  Slot* oldest = nullptr;
  uint64_t oldestAge = 0;
  for (Slot* slot : outsideSlots_) {
    const uint64_t age = ageOf(*slot);
    if (age != kNoAge && age >= least && (oldest == nullptr || age > oldestAge)) {
      oldest = slot;
      oldestAge = age;
    }
  }
  return oldest;
}

ConnectionSlots::Slot* ConnectionSlots::LongestIdle(uint32_t now) {
  return Oldest(kEvictableIdleMs, [now](const Slot& slot) {
    return slot.idle_ ? uint64_t{TicksElapsed(slot.idleSince_, now)} : kNoAge;
  });
}

ConnectionSlots::Slot* ConnectionSlots::LongestWithoutProgress(uint32_t now) {
  // With a least data rate a transfer that keeps to it is progress; one that does not ends by
  // itself.
  const bool spareTransfers = minDataRate_ != 0;
  return Oldest(
      uint64_t{stressWaitMs_} * kProgressAgeFactor, [now, spareTransfers](const Slot& slot) {
        return slot.receiving_ && spareTransfers ? kNoAge
                                                 : uint64_t{TicksElapsed(slot.progressSince_, now)};
      });
}

void ConnectionSlots::Uncount(Slot& slot) {
  if (!slot.counted_) {
    return;
  }
  slot.counted_ = false;
  outsideSlots_.erase(&slot);
  --outside_;
  const auto share = shares_.find(slot.shareKey_);
  if (share != shares_.end() && --share->second == 0) {
    shares_.erase(share);
  }
}

bool ConnectionSlots::Cooling(const std::string& shareKey, uint32_t now) const {
  const auto found = cooling_.find(shareKey);
  return found != cooling_.end() &&
         TicksElapsed(found->second, now) < uint64_t{stressWaitMs_} * kCoolingFactor;
}

void ConnectionSlots::Cool(const std::string& shareKey, uint32_t now) {
  if (cooling_.size() >= kCoolingPeers && cooling_.count(shareKey) == 0) {
    for (auto it = cooling_.begin(); it != cooling_.end();) {
      it = Cooling(it->first, now) ? std::next(it) : cooling_.erase(it);
    }
    if (cooling_.size() >= kCoolingPeers) {
      const auto oldest =
          std::max_element(cooling_.begin(), cooling_.end(), [now](const auto& a, const auto& b) {
            return TicksElapsed(a.second, now) < TicksElapsed(b.second, now);
          });
      cooling_.erase(oldest);
    }
  }
  cooling_[shareKey] = now;
}

ConnectionSlots::Refusal ConnectionSlots::Take(const IpAddress& address, Side side,
                                               SlotPtr& slotOut) {
  slotOut.reset();
  std::string key = KeyOf(address);
  std::string shareKey = AddressShareKey(address);
  const std::lock_guard<std::mutex> guard(mutex_);
  // Read under the lock: a tick read before it could be older than one another thread stores
  // meanwhile, and the elapsed time of that slot would wrap to weeks.
  const uint32_t now = TicksNow();
  if (side == Side::kOutside) {
    const bool stressed = Stressed();
    uint32_t share = ShareOf(outsideLimit_);
    if (stressed) {
      share = std::max<uint32_t>(1, share / kStressShareDivisor);
    }
    const auto held = shares_.find(shareKey);
    if ((share != 0 && held != shares_.end() && held->second >= share) ||
        (stressed && Cooling(shareKey, now))) {
      return Refusal::kAddressShareTaken;
    }
    if (outsideLimit_ != 0 && outside_ >= outsideLimit_) {
      Slot* victim = nullptr;
      if (stressWaitMs_ != 0) {
        victim = LongestIdle(now);
        if (victim == nullptr) {
          victim = LongestWithoutProgress(now);
        }
      }
      if (victim == nullptr) {
        return Refusal::kAllTaken;
      }
      // Its session closes within one slice of its next wait for the client; its slot is this
      // connection's now.
      Uncount(*victim);
      victim->takenOver_.store(true);
      Cool(victim->shareKey_, now);
    }
    ++outside_;
    ++shares_[shareKey];
  } else if (side == Side::kInternal) {
    if (internalLimit_ != 0 && internal_ >= internalLimit_) {
      return Refusal::kAllTaken;
    }
    ++internal_;
  }
  ++entries_[key].connections;
  slotOut = std::make_unique<Slot>(*this, std::move(key), std::move(shareKey), side);
  slotOut->progressSince_ = now;
  if (side == Side::kOutside) {
    outsideSlots_.insert(slotOut.get());
  }
  return Refusal::kNone;
}

void ConnectionSlots::Release(Slot& slot) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ == Side::kOutside) {
    Uncount(slot);
  } else if (slot.side_ == Side::kInternal) {
    --internal_;
  }
  const auto found = entries_.find(slot.key_);
  if (found == entries_.end()) {
    return;
  }
  Entry& entry = found->second;
  --entry.connections;
  // The last connection of the address takes its answer along; one that is still being asked
  // for stays until the asker (a connection of the address itself) gives its slot back.
  if (entry.connections == 0) {
    entries_.erase(found);
  }
}

void ConnectionSlots::MarkIdle(Slot& slot, bool idle) {
  const std::lock_guard<std::mutex> guard(mutex_);
  slot.idle_ = idle;
  slot.idleSince_ = idle ? TicksNow() : 0;
}

void ConnectionSlots::MarkTimedOut(Slot& slot) {
  const std::lock_guard<std::mutex> guard(mutex_);
  slot.idle_ = false;
  slot.idleSince_ = 0;
  if (slot.side_ == Side::kOutside && stressWaitMs_ != 0) {
    Cool(slot.shareKey_, TicksNow());
  }
}

uint32_t ConnectionSlots::WaitLimit(const Slot& slot, uint32_t normalMs) const {
  if (slot.takenOver_.load()) {
    return 0;
  }
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ != Side::kOutside) {
    return normalMs;
  }
  return Stressed() ? std::min(normalMs, stressWaitMs_) : normalMs;
}

void ConnectionSlots::MarkProgress(Slot& slot) {
  const std::lock_guard<std::mutex> guard(mutex_);
  slot.progressSince_ = TicksNow();
}

void ConnectionSlots::MoveToInternal(Slot& slot) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ != Side::kOutside) {
    return;
  }
  // The internal room has no limit of its own in the listener; the internal server must never be
  // shut out, so the move does not ask it. A take-over that reached the slot before the session
  // knew its peer is undone: the newcomer keeps the outside slot it was given.
  Uncount(slot);
  slot.takenOver_.store(false);
  slot.side_ = Side::kInternal;
  slot.idle_ = false;
  slot.receiving_ = false;
  ++internal_;
}

void ConnectionSlots::MarkTransfer(Slot& slot, bool receiving) {
  const std::lock_guard<std::mutex> guard(mutex_);
  slot.receiving_ = receiving;
}

ConnectionSlots::Pace ConnectionSlots::DataPace(const Slot& slot) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ != Side::kOutside || minDataRate_ == 0 || !Stressed()) {
    return {};
  }
  return {minDataRate_, stressWaitMs_};
}

bool ConnectionSlots::PeerName(const Slot& slot, const std::function<bool(SharedString&)>& resolve,
                               const std::function<bool()>& keepWaiting, SharedString& nameOut) {
  nameOut.Clear();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      Entry& entry = entries_[slot.Key()]; // held by the slot, so it exists
      if (entry.lookup == Lookup::kAnswered) {
        nameOut = entry.name;
        return entry.named;
      }
      if (entry.lookup == Lookup::kNotAsked) {
        entry.lookup = Lookup::kAsking;
        break; // this connection asks
      }
      if (!keepWaiting()) {
        return false;
      }
      answered_.wait_for(lock, kWaitSlice);
    }
  }
  SharedString name;
  const bool named = resolve(name);
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    Entry& entry = entries_[slot.Key()];
    entry.lookup = Lookup::kAnswered;
    entry.named = named;
    entry.name = name;
  }
  answered_.notify_all();
  nameOut = name;
  return named;
}

uint32_t ConnectionSlots::OutsideCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return outside_;
}

uint32_t ConnectionSlots::InternalCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return internal_;
}

uint32_t ConnectionSlots::AddressCount(const IpAddress& address) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto found = entries_.find(KeyOf(address));
  return found == entries_.end() ? 0 : found->second.connections;
}

uint32_t ConnectionSlots::ShareCount(const IpAddress& address) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto found = shares_.find(AddressShareKey(address));
  return found == shares_.end() ? 0 : found->second;
}

} // namespace brask
