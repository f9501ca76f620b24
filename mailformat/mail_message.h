// MailMessage: the in-memory form of one mail message, filled by the MIME parser from a stored
// message file or by FillGenerated for a mail the server writes itself, changed by the
// processing pipelines and written back by the MIME writer. The record never owns a file: every
// decoded part lives in a file named by a MimePartInfo.
//
// MailAddress and MailAddressList hold the addresses of one address field.
//
// Plain records with value semantics (copying copies every member; every list owns copies of its
// items). A record and its lists are used by one thread at a time; the lists' locks are never
// activated.
#pragma once

#include "foundation/date_time.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "mailformat/header_field.h"
#include "mailformat/mime_part_info.h"
#include "net/host_addresses.h"

#include <cstdint>

namespace brask {

// Bits of MailMessage::flags, each set by the parser.
enum : uint32_t {
  kMessageHasText = 0x1,            // a text part became the text body
  kMessageHasHtml = 0x2,            // an HTML part became the HTML body
  kMessageHasTnef = 0x4,            // an application/ms-tnef part was found
  kMessageIsReport = 0x8,           // top-level multipart/report
  kMessageHasMimeTrack = 0x10,      // an X-MIMETrack field was present
  kMessageIsPartial = 0x80,         // top-level message/partial
  kMessageIsExternalBody = 0x100,   // top-level message/external-body
  kMessageIncomplete = 0x200,       // header block or multipart structure cut off
  kMessageHeaderCut = 0x800,        // with 0x200: the header block had no end
  kMessageHasDate = 0x400,          // a Date field was parsed into date and time
  kMessageBulk = 0x1000,            // Precedence says bulk
  kMessageDkimSigned = 0x2000,      // a DKIM-Signature field was present
  kMessageDomainKeySigned = 0x4000, // a DomainKey-Signature field was present
  kMessageMeetingRequest = 0x8000,  // calendar REQUEST or TNEF meeting request
  kMessageSmimeEncrypted = 0x10000, // S/MIME enveloped content
  kMessagePgpEncrypted = 0x20000,   // multipart/encrypted, application/pgp-encrypted
  kMessageSmimeSigned = 0x80000,    // S/MIME signed (detached or opaque)
  kMessageSmimeInTnef = 0x100000,   // a .p7m/.p7s/.p7c/.p7z file inside a TNEF part
  kMessageSmimeOpaque = 0x200000,   // opaque signed data (with 0x80000)
  kMessageSignedReceipt = 0x400000, // signed receipt (with 0x80000)
  kMessagePgpSigned = 0x1000000,    // PGP signed
};

// The charset of texts made by the program.
constexpr int32_t kDefaultMessageCharset = 10031; // utf-8
// The normal priority, which the writer does not write.
constexpr int32_t kNormalPriority = 3;

struct MailAddress {
  WideString displayName;                   // may be empty
  SharedString address;                     // local part, at sign, domain
  int32_t charset = kDefaultMessageCharset; // charset of the display name in the header

  MailAddress() = default;

  explicit MailAddress(const SharedString& addressText) : address(addressText) {}

  MailAddress(const WideString& name, const SharedString& addressText)
      : displayName(name), address(addressText) {}

  MailAddress(const MailAddress& other) = default;
  MailAddress& operator=(const MailAddress& other) = default;

  // The display name, or the address (from the ANSI code page) when the name is blank.
  WideString DisplayOrAddress() const;
  // The address alone when the display name is blank or equals the address ignoring case;
  // otherwise the display name, one space and the address in angle brackets.
  WideString FormatWide() const;
};

class MailAddressList : public PtrArray<MailAddress> {
public:
  MailAddressList() = default;
  MailAddressList(const MailAddressList& source) = default;
  ~MailAddressList() override = default;
};

class MailMessage {
public:
  // Every list and text empty, then Reset.
  MailMessage();
  // Construction, then Assign(other).
  MailMessage(const MailMessage& other);
  MailMessage& operator=(const MailMessage& other);
  ~MailMessage() = default;

  // A new record holding a copy of other.
  static MailMessage CopyFrom(const MailMessage& other) { return MailMessage(other); }

  // Priority 3, the three charsets utf-8, counters and flags 0, date and time now (local, from
  // the clock), every list and text emptied.
  void Reset();
  // Every member takes other's value, every list copies of other's items (nothing for itself).
  void Assign(const MailMessage& other);
  // Position of the first header field that HeaderField::HasName accepts; 0 when none.
  uint32_t FindHeader(const TextSlice& name) const;
  // Removes every header field named name; the others keep their order.
  void RemoveHeaders(const TextSlice& name);
  // Removes every part of that kind (kAnyPartValue: every part).
  void RemovePartsOfKind(int32_t kind);
  // Removes every part whose kind and detail both match (kAnyPartValue matches any value).
  void RemovePartsMatching(int32_t kind, int32_t detail);
  // Removes the S/MIME parts (kinds 10, then 16) and clears the S/MIME encrypted and signed bits
  // (0x10000, 0x80000, 0x200000, 0x400000); the TNEF, PGP and other bits stay.
  void DropSmimeParts();
  // Fills a freshly constructed record for a mail the server writes itself: one From address
  // of the sender text, one To and one Cc address per text (no display names, charset utf-8),
  // one part per attachment path (MimePartInfo::FromPath), the subject and a copy of the body
  // lines. Nothing else changes.
  void FillGenerated(const SharedString& sender, const StringArray& toAddresses,
                     const StringArray& ccAddresses, const WideString& subjectText,
                     const WideStringArray& bodyLines, const StringArray& attachmentPaths);
  // Takes other's text and HTML lines, parts, meeting texts, flags and text and HTML charsets
  // (not the header charset); nothing for itself.
  void CopyBodyFrom(const MailMessage& other);
  // Appends to carriedHeaders copies of the header fields that travel into a rewritten message:
  // the transport and client fields (Received, In-Reply-To, References, Received-SPF,
  // Auto-Submitted, the thread and client fields of common mail programs ...) and every field
  // named in extraNames, in file order. Returns nothing; one thread.
  void CollectCarriedHeaders(const StringArray& extraNames);
  // True when the message has exactly one To address and no Cc address, addresses holds exactly
  // one recipient, and the two addresses have the same length and are equal ignoring ASCII case.
  bool IsSoleRecipient(const RecipientArray& addresses) const;
  // Replaces the text lines by copies of lines (a rewritten text body), holding textLines' lock
  // for the whole exchange, so that a reader holding that lock never sees a half-replaced body.
  // Passing textLines itself changes nothing.
  void ReplaceTextLines(const WideStringArray& lines);
  // The same for the HTML lines (an empty list removes the HTML body).
  void ReplaceHtmlLines(const WideStringArray& lines);

  MailAddressList from;
  MailAddressList sender;
  MailAddressList replyTo;
  MailAddressList returnPath; // Return-Path (also X-Return-Path)
  MailAddressList to;
  MailAddressList cc;
  WideString subject;     // decoded from RFC 2047 words
  SharedString messageId; // without the angle brackets
  SharedString mailer;    // X-Mailer
  CalendarDate date;      // of the Date field, local time
  TimeOfDay time;
  int32_t receiptRequested = 0;       // a read-receipt field was present
  int32_t priority = kNormalPriority; // 1 highest .. 5 lowest
  int32_t receivedCount = 0;
  int32_t mimeDepth = 0;
  int32_t embeddedDepth = 0;
  int32_t fileSize = 0;
  SharedString signerPemPath;     // S/MIME signing when not empty
  SharedString recipientCertPath; // S/MIME encryption when not empty
  SharedString dkimKeyPath;       // DKIM signing when not empty
  SharedString dkimSelector;
  HeaderFieldArray headerFields; // the top-level header block in file order
  WideStringArray textLines;
  WideStringArray htmlLines;
  int32_t headerCharset = kDefaultMessageCharset;
  int32_t textCharset = kDefaultMessageCharset;
  int32_t htmlCharset = kDefaultMessageCharset;
  HeaderFieldArray carriedHeaders; // transport and client fields carried into a rewrite
  StringArray extraHeaderLines;    // complete lines the writer appends to the header block
  // Complete lines the writer puts first, above every other field: trace fields this gateway
  // adds (RFC 5322 section 3.6.7, Received-SPF per RFC 7208 section 9.1).
  StringArray traceHeaderLines;
  HostAddressesArray receivedHosts; // hosts of the Received fields, when the parse asks for them
  MimePartArray parts;
  StringArray meetingTexts; // texts of a TNEF meeting request
  uint32_t flags = 0;
};

} // namespace brask
