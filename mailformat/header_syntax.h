// Small pieces of mail header syntax shared by the parser, the writer, DKIM and the SMTP server:
// skipping RFC 5322 comments, splitting a value into its parameter list (RFC 2045 section 5.1),
// the codes of the transfer encodings and the file-extension / content-type table.
//
// Nothing here keeps state; every function works on the caller's values and may be called from
// any thread.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

class NameValueList;

// Transfer-encoding codes of the parser (the writer numbers its encoders on its own).
enum : int32_t {
  kTransfer7bit = 1, // also a missing or unknown Content-Transfer-Encoding
  kTransferQuotedPrintable = 2,
  kTransferBase64 = 3,
  kTransferUuencode = 4,
  kTransfer8bit = 5,
  kTransferDeflate8bit = 6,
  kTransferDeflateBase64 = 7,
  kTransferBinary = 8,
};

// At most this many items are taken from one parameter list; the rest is ignored.
constexpr int32_t kMaxParameterItems = 1000;

// One row of the file-extension table.
struct ContentTypeRow {
  const char* extension;
  const char* contentType;
};

constexpr int32_t kContentTypeRowCount = 255;
extern const ContentTypeRow kContentTypeRows[kContentTypeRowCount];

// Advances cursor over white space and comments: "(" opens a comment that ends at its matching
// ")", comments nest, and a backslash inside a comment takes the next character literally
// (RFC 5322 section 3.2.2). Stops at the first other character, at the end, or at a zero byte
// inside a comment.
void SkipCommentsAndSpace(TextSlice& cursor);

// Splits the rest of cursor into items at ';'. A double-quoted string belongs to its item with
// its quotes (a backslash inside it keeps the next character, so ';' and '(' inside quotes do not
// split); a '(' outside quotes starts a comment that is dropped with the white space after it.
// Every item that is not blank goes to pairsOut (NameValueList::AddAssignment) and its text to
// rawItemsOut. At most kMaxParameterItems items are taken. The outputs are appended to.
void ParseParameterList(TextSlice& cursor, NameValueList& pairsOut, StringArray& rawItemsOut);

// ParseParameterList over a text that is not a header field (tag lists such as DKIM's
// "tag=value; tag=value").
void ParseTagList(const TextSlice& text, NameValueList& pairsOut, StringArray& rawItemsOut);

// The transfer-encoding code of the parsed Content-Transfer-Encoding value: the pair names
// "Quoted-printable", "7bit", "8bit", "Base64", "Binary", "UUEncode", "x-uuencode", "x-uue",
// "Deflate-8bit" and "Deflate-Base64" are tested in this order (ASCII case ignored); none gives
// kTransfer7bit.
int32_t TransferEncodingCode(const NameValueList& encoding);

// The extension of the first table row whose content type is the name of a pair of the parsed
// Content-Type value; "txt" when none is.
SharedString ExtensionForContentType(const NameValueList& contentType);

// The content type of a file name: the first table row whose extension equals the path's
// extension (ASCII case ignored); "application/octet-stream" for a path without extension, an
// unknown extension or a path too long to be split (kMaxPathChars).
SharedString ContentTypeForFile(const SharedString& path);

} // namespace brask
