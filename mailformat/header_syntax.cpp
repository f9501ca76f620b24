// Header syntax helpers. See header_syntax.h.
#include "mailformat/header_syntax.h"

#include "foundation/path_helpers.h"
#include "mailformat/name_value_list.h"

namespace brask {

// Reads header values through a cursor, a slice that shrinks from the front as characters are
// consumed. ParseParameterList cuts a value into items and calls SkipCommentsAndSpace at each
// comment; the resulting pairs are what TransferEncodingCode and ExtensionForContentType search.
// ContentTypeForFile uses the same table the other way round, from extension to type. In the table
// searches the first matching row wins, so row order matters.
void SkipCommentsAndSpace(TextSlice& cursor) {
  // The number of comments open at the cursor: "(a(b)c) d" takes it through 1, 2, 1 and 0, and the
  // scan stops at "d".
  int32_t depth = 0;
  while (!cursor.IsEmpty()) {
    const char ch = cursor.First();
    if (depth == 0) {
      if (ch == '(') {
        depth = 1;
      } else if (!IsWhiteSpaceChar(ch)) {
        return;
      }
      cursor.Advance();
      continue;
    }
    if (ch == 0) {
      return;
    }
    if (ch == '\\') {
      cursor.Advance(2); // the escaped character neither opens nor closes a comment
      continue;
    }
    if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      --depth;
    }
    cursor.Advance();
  }
}

void ParseParameterList(TextSlice& cursor, NameValueList& pairsOut, StringArray& rawItemsOut) {
  SharedString item;
  item.Reserve(cursor.length);
  int32_t taken = 0;
  auto finishItem = [&]() {
    // Blank items, as between the semicolons of "a;;b", are dropped and do not count towards the
    // limit.
    if (!item.IsBlank()) {
      pairsOut.AddAssignment(item);
      rawItemsOut.Append(item);
      ++taken;
    }
    item.Clear();
  };
  while (!cursor.IsEmpty() && taken < kMaxParameterItems) {
    const char ch = cursor.First();
    if (ch == ';') {
      cursor.Advance();
      finishItem();
      continue;
    }
    if (ch == '(') {
      // This consumes at least the "(", so the loop always moves on. White space before the
      // comment stays: "a (x) b" becomes "a b".
      SkipCommentsAndSpace(cursor);
      continue;
    }
    if (ch != '"') {
      item.AppendChar(ch);
      cursor.Advance();
      continue;
    }
    // A quoted string (RFC 5322 section 3.2.4): copied with its quotes and escapes.
    item.AppendChar(ch);
    cursor.Advance();
    while (!cursor.IsEmpty()) {
      const char inner = cursor.First();
      // A backslash that is the last character has nothing to escape and is copied below as an
      // ordinary one.
      if (inner == '\\' && cursor.length >= 2) {
        item.Append(cursor.pointer, 2);
        cursor.Advance(2);
        continue;
      }
      item.AppendChar(inner);
      cursor.Advance();
      // Without a closing quote the string runs to the end of the text, taking any later ";" with
      // it.
      if (inner == '"') {
        break;
      }
    }
  }
  if (taken < kMaxParameterItems) {
    // The last item has no ";" after it and would be lost without this call.
    finishItem();
  }
}

void ParseTagList(const TextSlice& text, NameValueList& pairsOut, StringArray& rawItemsOut) {
  // Parsing moves this copy, so the caller's slice stays as it was.
  TextSlice cursor = text;
  ParseParameterList(cursor, pairsOut, rawItemsOut);
}

int32_t TransferEncodingCode(const NameValueList& encoding) {
  struct NameCode {
    const char* name;
    int32_t code;
  };

  static constexpr NameCode kNames[] = {
      {"Quoted-printable", kTransferQuotedPrintable},
      {"7bit", kTransfer7bit},
      {"8bit", kTransfer8bit},
      {"Base64", kTransferBase64},
      {"Binary", kTransferBinary},
      {"UUEncode", kTransferUuencode},
      {"x-uuencode", kTransferUuencode},
      {"x-uue", kTransferUuencode},
      {"Deflate-8bit", kTransferDeflate8bit},
      {"Deflate-Base64", kTransferDeflateBase64},
  };
  // The table order decides, not the order in the header: a list holding both "Base64" and "7bit"
  // gives kTransfer7bit.
  for (const NameCode& entry : kNames) {
    if (encoding.IndexOf(TextSlice::FromCString(entry.name)) != 0) {
      return entry.code;
    }
  }
  return kTransfer7bit;
}

SharedString ExtensionForContentType(const NameValueList& contentType) {
  if (!contentType.IsEmpty()) {
    for (const ContentTypeRow& row : kContentTypeRows) {
      if (contentType.IndexOf(TextSlice::FromCString(row.contentType)) != 0) {
        return SharedString(row.extension);
      }
    }
  }
  return SharedString("txt");
}

SharedString ContentTypeForFile(const SharedString& path) {
  SharedString drive;
  SharedString folder;
  SharedString name;
  SharedString extension;
  SplitPath(path, drive, folder, name, extension);
  if (!extension.IsEmpty() && extension.At(0) == '.') {
    extension.DropFirst();
  }
  // Tested again because dropping the dot may leave nothing; such a path gets the default type.
  if (!extension.IsEmpty()) {
    for (const ContentTypeRow& row : kContentTypeRows) {
      if (TextSlice(extension).EqualsNoCaseExact(TextSlice::FromCString(row.extension))) {
        return SharedString(row.contentType);
      }
    }
  }
  return SharedString("application/octet-stream");
}

} // namespace brask
