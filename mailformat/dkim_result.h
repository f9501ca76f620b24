// DKIM result codes: the numbers verification and signing end with, their classes (pass, fail,
// soft, temporary, none), the operator texts in the five languages, the authentication text of
// the DKIM status header field, and the verbose DKIM log line.
//
// Everything here reads constant rows and the process-wide language: any thread may call it.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Result codes of DkimVerifyMessage, DkimCheckAdsp and DKIM signing.
inline constexpr int kDkimValid = 0;                 // signature verified
inline constexpr int kDkimValidExtraData = 1;        // verified; body longer than l= covers
inline constexpr int kDkimBadSignature = 11;         // the signature did not verify
inline constexpr int kDkimBadSignatureTesting = 12;  // as 11, key in testing mode (t=y)
inline constexpr int kDkimBodyHashMismatch = 21;     // body hash differs from bh=
inline constexpr int kDkimBodyHashTesting = 22;      // as 21, key in testing mode
inline constexpr int kDkimNoSignature = 31;          // no DKIM-Signature, or no tags in it
inline constexpr int kDkimAdspSignatureMissing = 32; // no usable signature, ADSP wants one
inline constexpr int kDkimMissingTag = 33;           // a required tag is missing
inline constexpr int kDkimSyntaxError = 34;          // unusable a=, c=, q=, s= or h=
inline constexpr int kDkimBadVersion = 35;           // v= other than 1
inline constexpr int kDkimNoDnsRouter = 41;          // no router for DKIM questions
inline constexpr int kDkimDnsTemporaryFailure = 42;  // transport error fetching the key
inline constexpr int kDkimNoKeyRecord = 43;          // no key record
inline constexpr int kDkimKeyBadVersion = 51;        // key record v= other than DKIM1
inline constexpr int kDkimKeyBadType = 52;           // key record k= other than rsa
inline constexpr int kDkimKeyMissingData = 53;       // key record without p=
inline constexpr int kDkimKeyRevoked = 54;           // key record with an empty p=
inline constexpr int kDkimKeyUnusable = 55;          // p= holds no usable public key
inline constexpr int kDkimFileError = 61;            // the message file cannot be opened
inline constexpr int kDkimAdspAll = 71;              // ADSP: every mail is signed
inline constexpr int kDkimAdspNothingRequired = 72;  // ADSP: nothing required, or no answer
inline constexpr int kDkimSignBodyDigestFailed = 81; // signing: the body digest failed
inline constexpr int kDkimSignNoFromDomain = 82;     // signing: no From domain
inline constexpr int kDkimNotChecked = 101;          // the inbound pipeline's starting value
inline constexpr int kDkimNoUsableKey = 102;         // key walk ended without a key or error

// Result classes of DkimResultClass.
inline constexpr int kDkimClassPass = 0;
inline constexpr int kDkimClassFail = 1;
inline constexpr int kDkimClassSoft = 2;
inline constexpr int kDkimClassTemporary = 3;
inline constexpr int kDkimClassNone = 4;

// Labels of the verbose DKIM log lines (DkimVerboseLabel).
inline constexpr int kDkimVerboseSignature = 1; // " DKIM: Signature: "
inline constexpr int kDkimVerboseGetTxt = 2;    // " DKIM: get TXT for "
inline constexpr int kDkimVerboseTxtIs = 3;     // " DKIM: TXT is: "

// Bit of the flag byte of DkimLogVerbose and DkimVerifyMessage: log the verbose lines.
inline constexpr uint8_t kDkimFlagVerbose = 0x01;

// 0 for 0 and 1; 1 for 11, 21, 32 to 35, 43, 51 to 55, 71, 81, 82; 2 for 12 and 22; 3 for 42;
// 4 for every other code.
int DkimResultClass(int code);

// True for class 2 and class 4 (no usable result): the codes after which ADSP may be asked.
bool DkimResultIsNeutral(int code);

// The operator text of the code in the current language ("Unknown error" for codes without one).
SharedString DkimResultText(int code);

// The text of the DKIM status header field: "dkim=pass (good signature)" for class 0, "dkim=fail"
// and the code's detail for class 1, empty for class 2, "dkim=temperror" for class 3, "dkim=none"
// for class 4. The same in every language.
SharedString DkimAuthResultText(int code);

// The label of a verbose line (kDkimVerbose...) in the current language; empty for another
// number.
SharedString DkimVerboseLabel(int label);

// When bit 0 of flags is set: logs text as one time-stamped line, preceded by the thread number
// text when threadNumber is not 0. Otherwise nothing. Control characters in text (it may carry a
// stranger's DNS answer or header) are shown as '?' so that one line stays one line.
void DkimLogVerbose(const SharedString& text, uint32_t threadNumber, uint8_t flags);

} // namespace brask
