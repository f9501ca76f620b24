// The connection slots of the SMTP listeners. See connection_slots.h.
#include "smtpserver/connection_slots.h"

#include <chrono>

namespace brask {
namespace {

constexpr std::chrono::milliseconds kWaitSlice{100};

} // namespace

ConnectionSlots::~ConnectionSlots() = default;

std::string ConnectionSlots::KeyOf(const IpAddress& address) {
  std::string key(1, static_cast<char>(address.family));
  if (address.family == kIpFamilyIpv6) {
    key.append(reinterpret_cast<const char*>(address.ipv6.data()), address.ipv6.size());
  } else {
    for (int shift = 24; shift >= 0; shift -= 8) {
      key.push_back(static_cast<char>((address.ipv4 >> shift) & 0xFF));
    }
  }
  return key;
}

void ConnectionSlots::SetLimits(uint32_t outsideLimit, uint32_t internalLimit) {
  const std::lock_guard<std::mutex> guard(mutex_);
  outsideLimit_ = outsideLimit;
  internalLimit_ = internalLimit;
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

ConnectionSlots::Refusal ConnectionSlots::Take(const IpAddress& address, Side side,
                                               SlotPtr& slotOut) {
  slotOut.reset();
  std::string key = KeyOf(address);
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    const uint32_t share = ShareOf(outsideLimit_);
    const auto found = entries_.find(key);
    if (side == Side::kOutside) {
      if (outsideLimit_ != 0 && outside_ >= outsideLimit_) {
        return Refusal::kAllTaken;
      }
      if (share != 0 && found != entries_.end() && found->second.outside >= share) {
        return Refusal::kAddressShareTaken;
      }
      ++outside_;
    } else if (side == Side::kInternal) {
      if (internalLimit_ != 0 && internal_ >= internalLimit_) {
        return Refusal::kAllTaken;
      }
      ++internal_;
    }
    Entry& entry = found != entries_.end() ? found->second : entries_[key];
    ++entry.connections;
    if (side == Side::kOutside) {
      ++entry.outside;
    }
  }
  slotOut = std::make_unique<Slot>(*this, std::move(key), side);
  return Refusal::kNone;
}

void ConnectionSlots::Release(const std::string& key, Side side) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (side == Side::kOutside) {
    --outside_;
  } else if (side == Side::kInternal) {
    --internal_;
  }
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    return;
  }
  Entry& entry = found->second;
  --entry.connections;
  if (side == Side::kOutside) {
    --entry.outside;
  }
  // The last connection of the address takes its answer along; one that is still being asked
  // for stays until the asker (a connection of the address itself) gives its slot back.
  if (entry.connections == 0) {
    entries_.erase(found);
  }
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

} // namespace brask
