// DKIM header entries and canonicalisation (RFC 6376 section 3.4), b= removal (section 3.7)
// and the tag writers.
#include "mailformat/dkim_canonical.h"

#include "foundation/disk_file.h"
#include "net/message_data.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace brask {

namespace {

// WSP of RFC 5234 (space and horizontal tab): the white space the canonicalisations reduce.
bool IsWsp(char ch) {
  return ch == ' ' || ch == '\t';
}

char LowerAscii(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
}

// Appends the value text with CR and LF as spaces, every run of WSP as one space, and no white
// space at either end.
void AppendCollapsedValue(const char* p, int32_t n, SharedString& out) {
  bool pendingSpace = false;
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    const char ch = p[i];
    if (IsWsp(ch) || ch == '\r' || ch == '\n') {
      pendingSpace = any;
      continue;
    }
    if (pendingSpace) {
      out.AppendChar(' ');
      pendingSpace = false;
    }
    out.AppendChar(ch);
    any = true;
  }
}

// Copies text, dropping the values of the tags whose names are listed (each item of the tag list
// is split at its first '='; the name is what stands before it, after a "field-name:" prefix,
// without surrounding white space).
SharedString DropTagValues(const TextSlice& text, bool alsoBodyHash) {
  SharedString out;
  out.Reserve(text.length);
  int32_t itemStart = 0;
  while (itemStart <= text.length) {
    int32_t itemEnd = itemStart;
    while (itemEnd < text.length && text.pointer[itemEnd] != ';') {
      ++itemEnd;
    }
    const char* item = text.pointer + itemStart;
    const int32_t itemLength = itemEnd - itemStart;
    const int32_t equals = FindByte(item, itemLength, '=');
    bool drop = false;
    if (equals >= 0) {
      // Tag names hold no ':' (RFC 6376 section 3.2), so a ':' marks the field name in front.
      int32_t nameStart = FindByteBackward(item, equals - 1, ':') + 1;
      int32_t nameEnd = equals;
      while (nameStart < nameEnd && IsWhiteSpaceChar(item[nameStart])) {
        ++nameStart;
      }
      while (nameEnd > nameStart && IsWhiteSpaceChar(item[nameEnd - 1])) {
        --nameEnd;
      }
      const TextSlice name(item + nameStart, nameEnd - nameStart);
      drop = name.EqualsExact(TextSlice("b", 1)) ||
             (alsoBodyHash && name.EqualsExact(TextSlice("bh", 2)));
    }
    out.Append(item, drop ? equals + 1 : itemLength);
    if (itemEnd < text.length) {
      out.AppendChar(';');
    }
    itemStart = itemEnd + 1;
  }
  return out;
}

// Feeds canonical body pieces into a digest, with the l= accounting.
class BodyFeeder {
public:
  BodyFeeder(EVP_MD_CTX* digest, uint32_t limit, uint64_t& counted, uint64_t& beyond)
      : digest_(digest), limit_(limit), counted_(counted), beyond_(beyond) {}

  void Feed(const char* bytes, int32_t n) {
    if (n <= 0) {
      return;
    }
    if (limit_ == kDkimNoLengthLimit) {
      Update(bytes, static_cast<size_t>(n));
      return;
    }
    const uint64_t room = counted_ >= limit_ ? 0 : limit_ - counted_;
    const uint64_t take = static_cast<uint64_t>(n) < room ? static_cast<uint64_t>(n) : room;
    Update(bytes, static_cast<size_t>(take));
    counted_ += take;
    beyond_ += static_cast<uint64_t>(n) - take;
  }

  void FeedCrLf() { Feed("\r\n", 2); }

  bool Ok() const { return ok_; }

private:
  void Update(const char* bytes, size_t n) {
    if (n > 0 && EVP_DigestUpdate(digest_, bytes, n) != 1) {
      ok_ = false;
    }
  }

  EVP_MD_CTX* digest_;
  uint32_t limit_;
  uint64_t& counted_;
  uint64_t& beyond_;
  bool ok_ = true;
};

// Reduces runs of WSP in the line to one space and removes trailing WSP (RFC 6376 section
// 3.4.4), in place.
void RelaxBodyLine(SharedString& line) {
  const int32_t n = line.Length();
  int32_t w = 0;
  bool inRun = false;
  char* p = line.GetBuffer();
  for (int32_t r = 0; r < n; ++r) {
    if (IsWsp(p[r])) {
      if (!inRun) {
        p[w++] = ' ';
        inRun = true;
      }
      continue;
    }
    inRun = false;
    p[w++] = p[r];
  }
  if (w > 0 && p[w - 1] == ' ') {
    --w;
  }
  line.SetLength(w);
}

// The lower-case field name of an entry (the text before its first ':' without trailing white
// space); false for an entry without ':'. Equal names are what DkimHeaderNameMatches matches
// for a name without white space or ':', as the names of h= are.
bool EntryFieldName(const SharedString& entry, std::string& nameOut) {
  const int32_t colon = FindByte(entry.Data(), entry.Length(), ':');
  if (colon < 0) {
    return false;
  }
  int32_t end = colon;
  while (end > 0 && IsWhiteSpaceChar(entry.At(end - 1))) {
    --end;
  }
  nameOut.assign(entry.Data(), static_cast<size_t>(end));
  for (char& ch : nameOut) {
    ch = LowerAscii(ch);
  }
  return true;
}

} // namespace

void DkimReadHeaderBlock(DiskFile& file, StringArray& entriesOut) {
  SharedString line;
  bool haveEntry = false;
  while (file.ReadLine(line)) {
    if (line.IsEmpty()) {
      break;
    }
    if (haveEntry && IsWhiteSpaceChar(line.At(0))) {
      SharedString* last = entriesOut.Last();
      last->Append("\r\n", 2);
      last->AppendString(line);
      continue;
    }
    entriesOut.Append(line);
    haveEntry = true;
  }
}

bool DkimHeaderNameMatches(const TextSlice& name, const TextSlice& entry) {
  if (entry.length < name.length || !entry.StartsWithNoCase(name)) {
    return false;
  }
  for (int32_t i = name.length; i < entry.length; ++i) {
    if (!IsWhiteSpaceChar(entry.pointer[i])) {
      return entry.pointer[i] == ':';
    }
  }
  return false;
}

bool DkimFindHeader(const StringArray& entries, const TextSlice& prefix, SharedString& entryOut) {
  const uint32_t count = entries.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    const SharedString* entry = entries.At(position);
    if (entry->Length() >= prefix.length && TextSlice(*entry).StartsWithNoCase(prefix)) {
      entryOut = *entry;
      return true;
    }
  }
  return false;
}

SharedString DkimHeaderValue(const TextSlice& entry) {
  const int32_t colon = FindByte(entry.pointer, entry.length, ':');
  const int32_t start = colon < 0 ? 0 : colon + 1;
  SharedString value;
  value.Reserve(entry.length - start);
  AppendCollapsedValue(entry.pointer + start, entry.length - start, value);
  return value;
}

SharedString DkimRelaxedHeader(const TextSlice& entry) {
  const int32_t colon = FindByte(entry.pointer, entry.length, ':');
  if (colon < 0) {
    return SharedString::FromSlice(entry);
  }
  int32_t nameEnd = colon;
  while (nameEnd > 0 && IsWhiteSpaceChar(entry.pointer[nameEnd - 1])) {
    --nameEnd;
  }
  SharedString out;
  out.Reserve(entry.length);
  for (int32_t i = 0; i < nameEnd; ++i) {
    out.AppendChar(LowerAscii(entry.pointer[i]));
  }
  out.AppendChar(':');
  AppendCollapsedValue(entry.pointer + colon + 1, entry.length - colon - 1, out);
  return out;
}

SharedString DkimCanonicalHeader(const TextSlice& entry, int headerMode) {
  return headerMode == kDkimCanonRelaxed ? DkimRelaxedHeader(entry)
                                         : SharedString::FromSlice(entry);
}

bool DkimCanonicalizeBody(DiskFile& file, EVP_MD_CTX* digest, int bodyMode, uint32_t limit,
                          uint64_t& countedInOut, uint64_t& beyondInOut, bool wireLines) {
  BodyFeeder feeder(digest, limit, countedInOut, beyondInOut);
  const bool relaxed = bodyMode == kDkimCanonRelaxed;
  uint64_t pendingEmpty = 0;
  bool anyLine = false;
  const auto feedLine = [&](SharedString& text) {
    if (relaxed) {
      RelaxBodyLine(text);
    }
    if (text.IsEmpty()) {
      ++pendingEmpty;
      return;
    }
    for (; pendingEmpty > 0; --pendingEmpty) {
      feeder.FeedCrLf();
    }
    feeder.Feed(text.Data(), text.Length());
    feeder.FeedCrLf();
    anyLine = true;
  };
  SharedString line;
  SharedString piece;
  while (file.ReadLine(line)) {
    int32_t n = line.Length();
    while (n > 0 && (line.At(n - 1) == '\r' || line.At(n - 1) == '\n')) {
      --n;
    }
    if (n != line.Length()) {
      line.KeepLeft(n);
    }
    const auto most = static_cast<int32_t>(kMaxTextLineOctets);
    if (!wireLines || n <= most) {
      feedLine(line);
      continue;
    }
    for (int32_t at = 0; at < n; at += most) {
      piece = SharedString::FromBytes(line.Data() + at, std::min(most, n - at));
      feedLine(piece);
    }
  }
  // RFC 6376 section 3.4.3: an empty body, or one of empty lines only, is one CR LF in simple
  // mode; section 3.4.4: nothing in relaxed mode.
  if (!anyLine && !relaxed) {
    feeder.FeedCrLf();
  }
  return feeder.Ok();
}

SharedString DkimStripSignatureValue(const TextSlice& text) {
  return DropTagValues(text, false);
}

SharedString DkimMaskSignatureForLog(const TextSlice& text) {
  return DropTagValues(text, true);
}

void DkimAppendTag(SharedString& textInOut, const TextSlice& name, const TextSlice& value) {
  const int32_t n = textInOut.Length();
  if (n == 0 || !IsWhiteSpaceChar(textInOut.At(n - 1))) {
    textInOut.AppendChar(' ');
  }
  textInOut.AppendSlice(name);
  textInOut.AppendChar('=');
  textInOut.AppendSlice(value);
  textInOut.AppendChar(';');
}

void DkimAppendFold(SharedString& textInOut) {
  textInOut.Append("\r\n\t", 3);
}

const EVP_MD* DkimDigest(bool sha256) {
  // Fetched from the default provider once: an implicit fetch on every digest set-up takes the
  // provider's locks again for each message.
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const kSha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  const EVP_MD* fetched = sha256 ? kSha256 : kSha1;
  if (fetched != nullptr) {
    return fetched;
  }
  return sha256 ? EVP_sha256() : EVP_sha1();
}

bool DkimFeedSignedHeaders(EVP_MD_CTX* digest, const StringArray& entries, const TextSlice& names,
                           int headerMode) {
  // The entries are indexed by field name once, so that a long h= list costs linear time.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<uint32_t>> fields;
  const int32_t n = names.length;
  for (int32_t start = 0; start <= n;) {
    int32_t end = start + FindByte(names.pointer + start, n - start, ':');
    if (end < start) {
      end = n;
    }
    std::string name(names.pointer + start, static_cast<size_t>(end - start));
    for (char& ch : name) {
      ch = LowerAscii(ch);
    }
    fields.try_emplace(name);
    order.push_back(std::move(name));
    start = end + 1;
  }
  const uint32_t count = entries.Count();
  std::string fieldName;
  for (uint32_t position = 1; position <= count; ++position) {
    if (!EntryFieldName(*entries.At(position), fieldName)) {
      continue;
    }
    const auto found = fields.find(fieldName);
    if (found != fields.end()) {
      found->second.push_back(position);
    }
  }
  for (const std::string& name : order) {
    std::vector<uint32_t>& unused = fields[name];
    if (unused.empty()) {
      continue;
    }
    const SharedString canonical = DkimCanonicalHeader(*entries.At(unused.back()), headerMode);
    unused.pop_back();
    // EVP_DigestUpdate also serves a context set up for signing or verifying (OpenSSL 3 passes
    // the bytes on to the signature operation).
    if (EVP_DigestUpdate(digest, canonical.Data(), static_cast<size_t>(canonical.Length())) != 1 ||
        EVP_DigestUpdate(digest, "\r\n", 2) != 1) {
      return false;
    }
  }
  return true;
}

} // namespace brask
