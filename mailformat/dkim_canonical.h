// The pieces DKIM verification and signing share (RFC 6376): reading the header block of a
// stored message into header entries, finding fields by name, the "simple" and "relaxed"
// canonicalisations of header fields and of the body (section 3.4) with the l= body length limit,
// the removal of the b= value from a DKIM-Signature field (section 3.7), and small writers of
// tag=value lists.
//
// A header entry is one field: its first line and its continuation lines joined with CR LF (the
// file's own line ends removed otherwise).
//
// Nothing here keeps state; every function works on the caller's values and may be called from
// any thread (a file and a digest context belong to one caller at a time).
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

using EVP_MD_CTX = struct evp_md_ctx_st;
using EVP_MD = struct evp_md_st;

namespace brask {

class DiskFile;

// Canonicalisation modes, the same numbers for header and body.
inline constexpr int kDkimCanonSimple = 1;
inline constexpr int kDkimCanonRelaxed = 3;

// The body length limit that means "no l= tag".
inline constexpr uint32_t kDkimNoLengthLimit = 0xFFFFFFFFu;

// Reads lines from the file's position up to an empty line (consumed) or the end, appending one
// entry per header field to entriesOut. A line that begins with a white-space character while an
// entry exists continues that entry (after CR LF). The file then stands at the first body line.
void DkimReadHeaderBlock(DiskFile& file, StringArray& entriesOut);

// True when entry begins with name (ASCII case ignored) and the first character after it that
// is not white space is ':'.
bool DkimHeaderNameMatches(const TextSlice& name, const TextSlice& entry);

// The first entry in file order that begins with prefix (ASCII case ignored; the colon is not
// checked). True with the entry in entryOut; false (entryOut untouched) when none does.
bool DkimFindHeader(const StringArray& entries, const TextSlice& prefix, SharedString& entryOut);

// The text after the first ':' (the whole entry without one), CR and LF turned into spaces, runs
// of white space (space, tab) made one space, trimmed at both ends.
SharedString DkimHeaderValue(const TextSlice& entry);

// The relaxed form of a header entry (RFC 6376 section 3.4.2): the name in lower case without
// trailing white space, ':', then the value as DkimHeaderValue gives it. An entry without ':'
// stays unchanged.
SharedString DkimRelaxedHeader(const TextSlice& entry);

// The entry in the header mode's canonical form (simple: unchanged).
SharedString DkimCanonicalHeader(const TextSlice& entry, int headerMode);

// Feeds the canonical body from the file's position to its end into the digest context
// (EVP_DigestUpdate), RFC 6376 sections 3.4.3, 3.4.4 and 3.5 (l=):
// - line ends removed, then any CR or LF left at the line's end; relaxed: runs of space and tab
//   made one space, trailing space removed;
// - empty lines are held back and fed only before a following non-empty line, so trailing empty
//   lines never count;
// - simple mode feeds one CR LF for a body without a non-empty line; relaxed feeds nothing;
// - with a limit other than kDkimNoLengthLimit each piece (line, CR LF) is counted in
//   countedInOut; of a piece that would pass the limit only the bytes up to it are fed and the
//   rest is added to beyondInOut;
// - with wireLines, a line longer than kMaxTextLineOctets counts as the lines the sending side
//   breaks it into (WireDataEncoder): pieces of that many octets, the last one shorter, each
//   canonicalised as a line. A signer hashes the body so, as it will leave; a verifier hashes it
//   as it came.
// Returns false when the digest library refused an update.
[[nodiscard]] bool DkimCanonicalizeBody(DiskFile& file, EVP_MD_CTX* digest, int bodyMode,
                                        uint32_t limit, uint64_t& countedInOut,
                                        uint64_t& beyondInOut, bool wireLines = false);

// The text with the value of its b tag removed (RFC 6376 section 3.7): within each ';'-separated
// item whose tag name (the text before '=' after any "field-name:", trimmed) is exactly "b",
// everything after the '=' up to the next ';' is dropped. Other tags ("bh", a z= copy holding
// "b=") keep their values.
SharedString DkimStripSignatureValue(const TextSlice& text);

// The same for the tags b and bh: the form in which signatures are logged.
SharedString DkimMaskSignatureForLog(const TextSlice& text);

// Appends a space unless textInOut ends with white space, then name, '=', value and ';'.
void DkimAppendTag(SharedString& textInOut, const TextSlice& name, const TextSlice& value);

// Appends CR LF and one tab (a fold inside a header field).
void DkimAppendFold(SharedString& textInOut);

// The digest of the a= algorithms rsa-sha256 (sha256 true) and rsa-sha1, fetched once and
// shared (never freed). Thread-safe.
const EVP_MD* DkimDigest(bool sha256);

// Feeds the signed header fields (RFC 6376 section 5.4.2) into the context: for each name of the
// colon-separated list in order (ASCII case ignored) the bottom-most entry of that field name
// not used for an earlier name, in the header mode's canonical form and followed by CR LF; a
// name without such an entry feeds nothing. The context may be a plain digest or one set up for
// signing or verifying. Returns false when the digest library refused an update.
[[nodiscard]] bool DkimFeedSignedHeaders(EVP_MD_CTX* digest, const StringArray& entries,
                                         const TextSlice& names, int headerMode);

} // namespace brask
