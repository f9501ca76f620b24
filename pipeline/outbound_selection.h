// The choices the outbound pipeline makes from its rule tables (SelectRuleForMessage): the
// disclaimer appended to a message, the S/MIME certificate for signing or encryption and the
// DKIM signing key; and two small outbound operations: removing the gateway's own subject tags
// and the recipient test of the outbound delivery-status check.
//
// Functions of their arguments and the settings passed in; each rule list is read under its own
// lock, so any thread may call them while the gateway's tables are shared. The message and the
// spool entry belong to the calling worker.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

class ConfigStore;

// The settings these operations read, taken from the store once per message.
struct OutboundSelectionSettings {
  bool verboseDisclaimer = false;         // "VerboseDisclaimer": "Discl: " lines
  bool disclaimerSuppressOnReply = false; // "OutboundDisclaimerSuppOnReply"
  bool verboseSmimeCert = false;          // "VerboseSMIMECert": "Cert-Sign: ", "Cert-Crypt: "
  bool smimeUseDbCert = true;             // "OutboundSMIMESignUseDBCert"
  bool markSubjectRight = true;           // "InboundMarkSubjRight": tags at the subject's end

  // The values of the keys in config (registered keys, read by name). Any thread.
  static OutboundSelectionSettings FromConfig(const ConfigStore& config);
};

// What a certificate is selected for.
enum class SmimeCertPurpose {
  Encryption = 0, // the first envelope recipient's certificate, "Cert-Crypt: " lines
  Signing = 1,    // the envelope sender's certificate, "Cert-Sign: " lines
};

// The certificate name that switches signing or encryption off ("!!void-certificate!!",
// compared whole with ASCII case ignored).
inline constexpr const char* kVoidCertificateName = "!!void-certificate!!";

// Appends the disclaimer of the rule that applies to the message (senderPatterns and
// recipientPatterns; textDisclaimers and htmlDisclaimers hold each rule's lines, position for
// position). Nothing for an empty table, a blank envelope sender, no applying rule, or (with
// disclaimerSuppressOnReply) a subject whose first ':' is among its first five characters
// ("RE:", "AW:", "Fwd:"). The plain-text lines go after the text body, preceded by one blank line
// when they begin with a non-blank line and the body does not already end with a blank line; a
// us-ascii text part then takes the smallest charset holding the disclaimer (ChooseCharset).
// When the message has an HTML body and noHtml is false, blank lines are removed from the end of
// the HTML body, every "</body>" and "</html>" (ASCII case ignored) is cut out of its lines, and
// the HTML disclaimer, "</body>" and "</html>" are appended. Log lines ("Discl: ", thread number
// in front) with verboseDisclaimer. Returns true when a disclaimer was added.
bool AppendDisclaimer(MailMessage& message, const SpoolMessage& entry,
                      const StringArray& senderPatterns, const StringArray& recipientPatterns,
                      const WideTextRowArray& textDisclaimers,
                      const WideTextRowArray& htmlDisclaimers, bool noHtml,
                      const OutboundSelectionSettings& settings, uint32_t threadNumber);

// Chooses the certificate file for signing or encrypting the message. Nothing for a blank
// envelope sender. The name comes from the first header field called controlHeaderName (when
// that is not blank) with a non-blank value, else from the certFiles entry of the rule that
// applies. A blank name selects nothing; kVoidCertificateName selects nothing on purpose. A name
// beginning with '*' looks for certFolder + address + ".pem", then (with smimeUseDbCert) the
// stored certFolder + "db-" + address + ".pem", address being the envelope sender (signing) or
// the first envelope recipient (encryption), which must pass IsStorableCertificateAddress. Any
// other name of a rule is taken as a path when that file exists, else inside certFolder. A name
// from the header comes from whoever wrote the message: it must be a plain file name
// (IsSafeFileNamePart, not "." or "..") and is looked up only inside certFolder. Log lines with
// verboseSmimeCert. Returns true with the path of an existing regular file in pathOut (untouched
// otherwise).
bool SelectSmimeCertificate(SmimeCertPurpose purpose, const SpoolMessage& entry,
                            const MailMessage& message, const StringArray& senderPatterns,
                            const StringArray& recipientPatterns, const StringArray& certFiles,
                            const SharedString& controlHeaderName, const SharedString& certFolder,
                            const OutboundSelectionSettings& settings, uint32_t threadNumber,
                            SharedString& pathOut);

// Chooses the DKIM signing key: nothing for a blank envelope sender or when no rule applies.
// With a rule, parameterOut becomes its signingParameters entry; its keyFiles entry, when not
// blank, is taken as a path when that file exists, else inside keyFolder. Returns true with the
// path of an existing regular file in pathOut (untouched otherwise).
bool SelectDkimKey(const SpoolMessage& entry, const StringArray& senderPatterns,
                   const StringArray& recipientPatterns, const StringArray& keyFiles,
                   const StringArray& signingParameters, const SharedString& keyFolder,
                   SharedString& pathOut, SharedString& parameterOut);

// Removes the gateway's subject tags (ANSI texts) from an outgoing subject: white space is
// trimmed at both ends, then, as long as one matches, the first tag in list order with which the
// subject ends (markRight) or begins (otherwise), case ignored, is cut off together with the
// white space it leaves at that end. A tag is compared without its leading white space; a tag
// that is then empty is ignored. Returns true when a tag was cut. Linear in the subject's length
// for a given list.
bool RemoveSubjectTags(const StringArray& tags, WideString& subject, bool markRight);

// True when the outbound delivery-status check applies to the recipients: the address patterns
// ("OutboundBlockDSNToAddress") are all blank or empty, or a recipient matches one of them.
bool DsnCheckAppliesToRecipients(const StringArray& addressPatterns,
                                 const RecipientArray& recipients);

} // namespace brask
