// The connection slots of the SMTP listeners. See connection_slots.h.
#include "smtpserver/connection_slots.h"

#include "foundation/date_time.h"

#include <algorithm>
#include <chrono>
#include <tuple>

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

uint64_t ConnectionSlots::RememberMs() const {
  return uint64_t{stressWaitMs_} * kRememberFactor;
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

ConnectionSlots::Slot* ConnectionSlots::OverShare(uint32_t held, uint32_t now, TakeOver& whyOut) {
  // The newcomer's address counts among those that share the slots.
  const uint32_t addresses = holdingPeers_ + (held == 0 ? 1 : 0);
  const uint32_t fair = std::max<uint32_t>(1, outsideLimit_ / std::max<uint32_t>(1, addresses));
  if (held >= fair) {
    return nullptr;
  }
  // Of the addresses over the share the one holding most, of equals the one longest without a
  // message; of its slots one not receiving data first, then the one idle longest, then the one
  // longest without a message.
  using Rank = std::tuple<uint32_t, uint32_t, bool, uint32_t, uint32_t>;
  Slot* chosen = nullptr;
  Rank chosenRank{};
  for (Slot* slot : outsideSlots_) {
    const auto found = peers_.find(slot->shareKey_);
    if (found == peers_.end() || found->second.held <= fair) {
      continue;
    }
    const Rank rank{found->second.held, TicksElapsed(found->second.quietSince, now),
                    !slot->receiving_, slot->idle_ ? TicksElapsed(slot->idleSince_, now) : 0,
                    TicksElapsed(slot->progressSince_, now)};
    if (chosen == nullptr || rank > chosenRank) {
      chosen = slot;
      chosenRank = rank;
    }
  }
  if (chosen != nullptr) {
    whyOut.reason = TakeOver::Reason::kAddressShare;
    whyOut.held = std::get<0>(chosenRank);
    whyOut.share = fair;
  }
  return chosen;
}

ConnectionSlots::Slot* ConnectionSlots::LongestIdle(uint32_t now, TakeOver& whyOut) {
  Slot* idle = Oldest(kEvictableIdleMs, [now](const Slot& slot) {
    return slot.idle_ ? uint64_t{TicksElapsed(slot.idleSince_, now)} : kNoAge;
  });
  if (idle != nullptr) {
    whyOut.reason = TakeOver::Reason::kIdle;
    whyOut.seconds = TicksElapsed(idle->idleSince_, now) / 1000;
  }
  return idle;
}

ConnectionSlots::Slot* ConnectionSlots::LongestWithoutProgress(uint32_t now, TakeOver& whyOut) {
  // With a least data rate a transfer that keeps to it is progress, for a while; one that does
  // not ends by itself.
  const uint64_t spareMs = minDataRate_ != 0 ? uint64_t{stressWaitMs_} * kTransferSpareFactor : 0;
  Slot* oldest =
      Oldest(uint64_t{stressWaitMs_} * kProgressAgeFactor, [now, spareMs](const Slot& slot) {
        const bool spared = slot.receiving_ && TicksElapsed(slot.receivingSince_, now) < spareMs;
        return spared ? kNoAge : uint64_t{TicksElapsed(slot.progressSince_, now)};
      });
  if (oldest != nullptr) {
    whyOut.reason = TakeOver::Reason::kNoMessage;
    whyOut.seconds = TicksElapsed(oldest->progressSince_, now) / 1000;
  }
  return oldest;
}

void ConnectionSlots::Uncount(Slot& slot, uint32_t now) {
  if (slot.state_ != Slot::State::kOpen) {
    return;
  }
  slot.state_ = Slot::State::kEnding;
  outsideSlots_.erase(&slot);
  --outside_;
  ++ending_;
  const auto found = peers_.find(slot.shareKey_);
  if (found != peers_.end() && found->second.held != 0 && --found->second.held == 0) {
    --holdingPeers_;
    // Its time without a message stops while it holds no slot; it goes on from here when the
    // address comes back within the remembered time.
    found->second.quietMs = TicksElapsed(found->second.quietSince, now);
    Remember(found->first, found->second, now);
  }
}

void ConnectionSlots::EndOpen(Slot& slot, bool quit, uint32_t now) {
  const auto found = peers_.find(slot.shareKey_);
  if (found != peers_.end() && stressWaitMs_ != 0) {
    Peer& peer = found->second;
    const bool prompt = quit && TicksElapsed(slot.quietFrom_, now) < stressWaitMs_;
    if (!prompt) {
      // Its slot time since its start, or since its address's last message when that came later.
      const uint32_t from =
          slot.messageMark_ == peer.messages ? slot.quietFrom_ : peer.lastMessageAt;
      peer.quietSlotMs += TicksElapsed(from, now);
      if (Stressed() && peer.quietSlotMs >= uint64_t{stressWaitMs_} * kProgressAgeFactor) {
        Cool(slot.shareKey_, now);
      }
    }
  }
  Uncount(slot, now);
}

bool ConnectionSlots::ToldToEnd(const Slot& slot, uint32_t now) const {
  switch (slot.state_) {
  case Slot::State::kOpen:
    return false;
  case Slot::State::kFinishing:
    return !slot.receiving_ || TicksElapsed(slot.takenAt_, now) >= stressWaitMs_;
  case Slot::State::kEnding:
  case Slot::State::kTakenOver:
    break;
  }
  return true;
}

ConnectionSlots::Peer* ConnectionSlots::FindPeer(const std::string& shareKey, uint32_t now) {
  const auto found = peers_.find(shareKey);
  if (found == peers_.end()) {
    return nullptr;
  }
  Peer& peer = found->second;
  if (peer.held == 0 && !Cooling(peer, now) && TicksElapsed(peer.leftAt, now) >= RememberMs()) {
    Forget(shareKey);
    return nullptr;
  }
  return &peer;
}

ConnectionSlots::Peer& ConnectionSlots::KnownPeer(const std::string& shareKey, uint32_t now) {
  if (Peer* known = FindPeer(shareKey, now); known != nullptr) {
    return *known;
  }
  Peer& peer = peers_[shareKey];
  peer.quietSince = now;
  Remember(shareKey, peer, now); // until it takes a slot
  return peer;
}

void ConnectionSlots::Remember(const std::string& shareKey, Peer& peer, uint32_t now) {
  peer.leftAt = now;
  peer.remembered = remembered_.insert(remembered_.end(), shareKey);
  if (remembered_.size() > kRememberedPeers) {
    const std::string first = remembered_.front(); // never the one just added
    Forget(first);
  }
}

void ConnectionSlots::Forget(const std::string& shareKey) {
  const auto found = peers_.find(shareKey);
  if (found == peers_.end() || found->second.held != 0) {
    return;
  }
  remembered_.erase(found->second.remembered);
  peers_.erase(found);
}

void ConnectionSlots::ForgetExpired(uint32_t now) {
  // Remembered in the order their last slots ended: the first that is still remembered ends the
  // look.
  while (!remembered_.empty()) {
    const auto found = peers_.find(remembered_.front());
    if (found != peers_.end() && found->second.held == 0) {
      if (Cooling(found->second, now) || TicksElapsed(found->second.leftAt, now) < RememberMs()) {
        return;
      }
      peers_.erase(found);
    }
    remembered_.pop_front();
  }
}

bool ConnectionSlots::Cooling(const Peer& peer, uint32_t now) const {
  return peer.cooling &&
         TicksElapsed(peer.cooledAt, now) < uint64_t{stressWaitMs_} * kCoolingFactor;
}

void ConnectionSlots::Cool(const std::string& shareKey, uint32_t now) {
  Peer& peer = KnownPeer(shareKey, now);
  peer.cooling = true;
  peer.cooledAt = now;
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
  uint32_t progressSince = now;
  uint32_t messageMark = 0;
  if (side == Side::kOutside) {
    ForgetExpired(now);
    const bool stressed = Stressed();
    uint32_t share = ShareOf(outsideLimit_);
    if (stressed) {
      share = std::max<uint32_t>(1, share / kStressShareDivisor);
    }
    const Peer* known = FindPeer(shareKey, now);
    const uint32_t held = known != nullptr ? known->held : 0;
    if (share != 0 && held >= share) {
      return Refusal::kAddressShareTaken;
    }
    if (stressed && known != nullptr && Cooling(*known, now)) {
      return Refusal::kAddressCooling;
    }
    // The sessions that are ending take the table over its limit by the limit at most, so that
    // the threads stay bounded whatever the peers do at their end.
    if (outsideLimit_ != 0 && uint64_t{outside_} + ending_ >= uint64_t{outsideLimit_} * 2) {
      return Refusal::kEndingRoomFull;
    }
    if (outsideLimit_ != 0 && outside_ >= outsideLimit_) {
      Slot* victim = nullptr;
      TakeOver why;
      if (stressWaitMs_ != 0) {
        victim = OverShare(held, now, why);
        if (victim == nullptr) {
          victim = LongestIdle(now, why);
        }
        if (victim == nullptr) {
          victim = LongestWithoutProgress(now, why);
        }
      }
      if (victim == nullptr) {
        return Refusal::kAllTaken;
      }
      // Its session closes within one slice of its next wait for the client (one receiving a
      // message for the fair share after that message, within a stress wait); its slot is this
      // connection's now. The fair share is no fault of the address: it may come again and have
      // its share. Idleness and the time without a message are: it cools.
      const bool fairShare = why.reason == TakeOver::Reason::kAddressShare;
      victim->why_ = why;
      Uncount(*victim, now);
      victim->state_ =
          fairShare && victim->receiving_ ? Slot::State::kFinishing : Slot::State::kTakenOver;
      victim->takenAt_ = now;
      if (!fairShare) {
        Cool(victim->shareKey_, now);
      }
    }
    // Looked up again: the take-over may have made room by forgetting the entry found above.
    Peer& peer = KnownPeer(shareKey, now);
    if (peer.held++ == 0) {
      ++holdingPeers_;
      remembered_.erase(peer.remembered);
      peer.quietSince = now - peer.quietMs; // its time without a message goes on from there
    }
    progressSince = peer.quietSince;
    messageMark = peer.messages;
    ++outside_;
  } else if (side == Side::kInternal) {
    if (internalLimit_ != 0 && internal_ >= internalLimit_) {
      return Refusal::kAllTaken;
    }
    ++internal_;
  }
  ++entries_[key].connections;
  slotOut = std::make_unique<Slot>(*this, std::move(key), std::move(shareKey), side);
  slotOut->progressSince_ = progressSince;
  slotOut->quietFrom_ = now;
  slotOut->messageMark_ = messageMark;
  if (side == Side::kOutside) {
    outsideSlots_.insert(slotOut.get());
  }
  return Refusal::kNone;
}

void ConnectionSlots::Release(Slot& slot) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ == Side::kOutside) {
    // A session that never told its end (a connection dropped before its dialogue) ends here.
    if (slot.state_ == Slot::State::kOpen) {
      EndOpen(slot, false, TicksNow());
    }
    --ending_;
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
  if (slot.side_ != Side::kOutside || stressWaitMs_ == 0) {
    return;
  }
  const uint32_t now = TicksNow();
  // A slot taken over was judged by its take-over; one finishing its message that is cut for
  // slow data before its grace ran out kept the server waiting.
  if (slot.state_ == Slot::State::kOpen || slot.state_ == Slot::State::kEnding ||
      (slot.state_ == Slot::State::kFinishing && !ToldToEnd(slot, now))) {
    Cool(slot.shareKey_, now);
  }
}

void ConnectionSlots::MarkEnding(Slot& slot, bool quit) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ == Side::kOutside && slot.state_ == Slot::State::kOpen) {
    EndOpen(slot, quit, TicksNow());
  }
}

uint32_t ConnectionSlots::WaitLimit(const Slot& slot, uint32_t normalMs) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ != Side::kOutside) {
    return normalMs;
  }
  if (slot.state_ != Slot::State::kOpen) {
    return ToldToEnd(slot, TicksNow()) ? 0 : std::min(normalMs, stressWaitMs_);
  }
  return Stressed() ? std::min(normalMs, stressWaitMs_) : normalMs;
}

void ConnectionSlots::MarkProgress(Slot& slot) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t now = TicksNow();
  slot.progressSince_ = now;
  slot.quietFrom_ = now;
  if (slot.side_ != Side::kOutside) {
    return;
  }
  // Also a message that a session finished after its slot went to another connection: the
  // address passed it.
  const auto found = peers_.find(slot.shareKey_);
  if (found != peers_.end()) {
    Peer& peer = found->second;
    peer.quietSince = now;
    peer.quietMs = 0;
    peer.quietSlotMs = 0;
    peer.lastMessageAt = now;
    slot.messageMark_ = ++peer.messages;
  }
}

void ConnectionSlots::MoveToInternal(Slot& slot) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ != Side::kOutside) {
    return;
  }
  // The internal room has no limit of its own in the listener; the internal server must never be
  // shut out, so the move does not ask it. A take-over that reached the slot before the session
  // knew its peer is undone: the newcomer keeps the outside slot it was given.
  Uncount(slot, TicksNow());
  --ending_;
  slot.state_ = Slot::State::kOpen;
  slot.why_ = {};
  slot.side_ = Side::kInternal;
  slot.idle_ = false;
  slot.receiving_ = false;
  ++internal_;
}

void ConnectionSlots::MarkTransfer(Slot& slot, bool receiving) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (receiving && !slot.receiving_) {
    const uint32_t now = TicksNow();
    slot.receivingSince_ = now;
    // The fair share took the slot between the session's last look and the message it has
    // begun since (its DATA or BDAT was read before it could hear of the take-over): the message
    // is finished like one that was under way, within a stress wait from its start.
    if (slot.state_ == Slot::State::kTakenOver &&
        slot.why_.reason == TakeOver::Reason::kAddressShare) {
      slot.state_ = Slot::State::kFinishing;
      slot.takenAt_ = now;
    }
  }
  slot.receiving_ = receiving;
}

ConnectionSlots::Pace ConnectionSlots::DataPace(const Slot& slot) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (slot.side_ != Side::kOutside || minDataRate_ == 0 || !Stressed()) {
    return {};
  }
  return {minDataRate_, stressWaitMs_};
}

TakeOver ConnectionSlots::Why(const Slot& slot) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  TakeOver why = slot.why_;
  why.afterMessage = slot.state_ == Slot::State::kFinishing && !slot.receiving_;
  return why;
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
  const auto found = peers_.find(AddressShareKey(address));
  return found == peers_.end() ? 0 : found->second.held;
}

size_t ConnectionSlots::KnownPeers() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return peers_.size();
}

uint32_t ConnectionSlots::EndingCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return ending_;
}

} // namespace brask
