// DKIM result codes: classes, localized operator texts and the authentication-result texts.
#include "mailformat/dkim_result.h"

#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/thread_base.h"

namespace brask {

namespace {

#include "mailformat/dkim_rows.inc"

// Ties a result code to its operator text and to the detail added to a failure. The class is not
// stored here: DkimResultClass decides it on its own, so a new code needs an entry in both places.
struct DkimCodeRow {
  int code;
  const MessageRow* text;
  const char* failDetail; // after "dkim=fail" (class 1 only); null for none
};

// Each detail begins with a space because DkimAuthResultText appends it straight after
// "dkim=fail". The two testing codes share the operator text of their strict counterparts but
// carry no detail, since their class returns before the table is read.
constexpr DkimCodeRow kDkimCodeRows[] = {
    {kDkimValid, &kRowSignatureValid, nullptr},
    {kDkimValidExtraData, &kRowSignatureValidExtra, nullptr},
    {kDkimBadSignature, &kRowSignatureFailed, " (signature did not verify)"},
    {kDkimBadSignatureTesting, &kRowSignatureFailed, nullptr},
    {kDkimBodyHashMismatch, &kRowBodyHashMismatch, " (body hash did not verify)"},
    {kDkimBodyHashTesting, &kRowBodyHashMismatch, nullptr},
    {kDkimNoSignature, &kRowNoSignature, nullptr},
    {kDkimAdspSignatureMissing, &kRowSignatureRequired, " (adsp=all)"},
    {kDkimMissingTag, &kRowArgumentsUnusable, " (signature missing required tag)"},
    {kDkimSyntaxError, &kRowArgumentsUnusable, " (signature syntax error)"},
    {kDkimBadVersion, &kRowArgumentsUnusable, " (incompatible version)"},
    {kDkimDnsTemporaryFailure, &kRowTemporaryFailure, nullptr},
    {kDkimNoKeyRecord, &kRowNoPublicKey, " (no key for signature)"},
    {kDkimKeyBadVersion, &kRowNoPublicKey, " (key syntax error)"},
    {kDkimKeyBadType, &kRowNoPublicKey, " (key syntax error)"},
    {kDkimKeyMissingData, &kRowNoPublicKey, " (signature missing required tag)"},
    {kDkimKeyRevoked, &kRowKeyRevoked, " (key revoked)"},
    {kDkimKeyUnusable, &kRowKeyUnusable, " (key syntax error)"},
    {kDkimAdspAll, &kRowSignatureRequired, " (adsp=all)"},
};

// Linear search; the row lives in the constant table, so the pointer stays valid. Null for a code
// without a row, such as kDkimSignNoFromDomain, so callers must test it.
const DkimCodeRow* FindCodeRow(int code) {
  for (const DkimCodeRow& row : kDkimCodeRows) {
    if (row.code == code) {
      return &row;
    }
  }
  return nullptr;
}

} // namespace

int DkimResultClass(int code) {
  switch (code) {
  case kDkimValid:
  case kDkimValidExtraData:
    return kDkimClassPass;
  case kDkimBadSignature:
  case kDkimBodyHashMismatch:
  case kDkimAdspSignatureMissing:
  case kDkimMissingTag:
  case kDkimSyntaxError:
  case kDkimBadVersion:
  case kDkimNoKeyRecord:
  case kDkimKeyBadVersion:
  case kDkimKeyBadType:
  case kDkimKeyMissingData:
  case kDkimKeyRevoked:
  case kDkimKeyUnusable:
  case kDkimAdspAll:
  case kDkimSignBodyDigestFailed:
  case kDkimSignNoFromDomain:
    return kDkimClassFail;
  case kDkimBadSignatureTesting:
  case kDkimBodyHashTesting:
    return kDkimClassSoft;
  case kDkimDnsTemporaryFailure:
    return kDkimClassTemporary;
  // kDkimNoSignature ends here along with any unlisted code, so a code left out of this switch
  // counts as neutral and reads "dkim=none".
  default:
    return kDkimClassNone;
  }
}

// A temporary DNS failure is not neutral: it has a class of its own.
bool DkimResultIsNeutral(int code) {
  const int resultClass = DkimResultClass(code);
  return resultClass == kDkimClassSoft || resultClass == kDkimClassNone;
}

SharedString DkimResultText(int code) {
  const DkimCodeRow* row = FindCodeRow(code);
  return GetLocalizedText(row == nullptr ? kRowUnknownError : *row->text);
}

// The class picks the wording and the table only refines a failure: kDkimKeyRevoked gives
// "dkim=fail (key revoked)", while kDkimSignBodyDigestFailed, which has no row, gives plain
// "dkim=fail".
SharedString DkimAuthResultText(int code) {
  switch (DkimResultClass(code)) {
  case kDkimClassPass:
    return "dkim=pass (good signature)";
  case kDkimClassFail: {
    SharedString text = "dkim=fail";
    const DkimCodeRow* row = FindCodeRow(code);
    if (row != nullptr && row->failDetail != nullptr) {
      text.AppendCString(row->failDetail);
    }
    return text;
  }
  // A failure under a testing code yields an empty text, so a caller must be ready for no result
  // at all.
  case kDkimClassSoft:
    return SharedString();
  case kDkimClassTemporary:
    return "dkim=temperror";
  default:
    return "dkim=none";
  }
}

SharedString DkimVerboseLabel(int label) {
  switch (label) {
  case kDkimVerboseSignature:
    return GetLocalizedText(kRowVerboseSignature);
  case kDkimVerboseGetTxt:
    return GetLocalizedText(kRowVerboseGetTxt);
  case kDkimVerboseTxtIs:
    return GetLocalizedText(kRowVerboseTxtIs);
  default:
    return SharedString();
  }
}

void DkimLogVerbose(const SharedString& text, uint32_t threadNumber, uint8_t flags) {
  if ((flags & kDkimFlagVerbose) == 0) {
    return;
  }
  // Thread number 0 means no prefix; the line then starts with the text itself.
  SharedString line;
  if (threadNumber != 0) {
    line = ThreadNumberText(threadNumber);
  }
  // Works on a copy because the caller's text is const. Control characters become '?' so that a CR
  // LF inside the text cannot start a new log line.
  SharedString shown = text;
  shown.ReplaceControlChars('?');
  line.AppendString(shown);
  LogLineWithTime(line);
}

} // namespace brask
