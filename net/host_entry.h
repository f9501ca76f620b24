// HostEntry: the host data of a connection or a route: a list of hosts plus the primary host with
// its first address and two ready-made texts (its name and its address text). Each Socket holds
// three of them (remote, peer, local); the gateway keeps one for the machine itself.
//
// The primary, the current address and the two texts change only through SetPrimary (directly,
// through the first Add to an empty list, RenameFirst, or copying); removing entries never resets
// them. Copies are deep.
//
// A plain value: it belongs to one thread at a time.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "net/host_addresses.h"

namespace brask {

class HostEntry {
public:
  // No entries, an empty primary, the empty address and two empty texts.
  HostEntry() = default;
  HostEntry(const HostEntry& other);

  HostEntry& operator=(const HostEntry& other) {
    Assign(other);
    return *this;
  }

  ~HostEntry() = default;

  // Replaces the entries by copies of other's, then copies primary, name text, current address
  // and address text; nothing on self-assignment. Assign returns this entry.
  void CopyFrom(const HostEntry& other) { Assign(other); }

  HostEntry& Assign(const HostEntry& other);

  // When the list is empty, first SetPrimary(host, false); then appends a copy of the host.
  void Add(const HostAddresses& host);
  // Clears the list, then Add (so the host also becomes the primary).
  void SetSingle(const HostAddresses& host);
  // Clears the list, then Add for every host in order (the first becomes the primary). An empty
  // array leaves the primary, the current address and the texts as they were.
  void SetFromArray(const HostAddressesArray& hosts);
  // Nothing when the list holds entries and force is false. Otherwise: primary := copy of host,
  // current address := its first address (the empty address when it has none), name text := its
  // name, address text := the text of the current address ("255.255.255.255" when empty).
  void SetPrimary(const HostAddresses& host, bool force);
  // Nothing without entries; otherwise the first entry is renamed and becomes the primary again
  // (forced).
  void RenameFirst(const SharedString& newName);

  // namesOut is cleared, then receives each entry's name in order.
  void GetNames(StringArray& namesOut) const;
  // addressesOut is cleared, then receives each entry's first address (the empty address for an
  // entry without addresses).
  void GetFirstAddresses(IpAddressArray& addressesOut) const;
  // The name of the first entry whose first address equals address (an entry without addresses
  // holds the empty address); empty when none matches.
  SharedString NameOfAddress(const IpAddress& address) const;
  // textsOut is cleared, then receives the display text of every entry from the second on, and of
  // the first only when includeFirst is set.
  void GetEntryTexts(StringArray& textsOut, bool includeFirst) const;
  // Empty without entries; with all set the display texts of every entry joined by " , ", else
  // the display text of the first entry only.
  SharedString ToText(bool all) const;
  // The peer text (HostAddresses::ToPeerText) of the first entry; empty without entries.
  SharedString FirstPeerText() const;
  // Adds to the network flag word the kind bit of each entry's first IPv6 address (0x2, 0x4, 0x8
  // or 0x10; see Ipv6AddressKindFlag); other families add nothing. Run once at start-up for the
  // machine's own entry, before the worker threads exist.
  void NoteAddressKinds() const;

  const HostAddressesArray& Entries() const { return entries_; }

  const HostAddresses& Primary() const { return primary_; }

  const IpAddress& CurrentAddress() const { return currentAddress_; }

  const SharedString& NameText() const { return nameText_; }

  const SharedString& AddressText() const { return addressText_; }

  // Removes every entry (the primary and the texts stay).
  void ClearEntries() { entries_.Clear(); }

private:
  HostAddressesArray entries_;
  HostAddresses primary_;
  IpAddress currentAddress_;
  SharedString nameText_;
  SharedString addressText_;
};

} // namespace brask
