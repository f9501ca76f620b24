// The hook of the client handshake's peer checks and the session log lines it describes.
#include "net/tls_peer_check.h"

#include "foundation/message_text.h"
#include "net/socket.h"

#include <atomic>

namespace brask {
namespace {

#include "net/tls_session_rows.inc"

// Constant-initialised to null, so a load before any start-up code has run already reads as no
// hook.
std::atomic<TlsPeerCheckHook> gTlsPeerCheck{nullptr};

// Label and text are joined with nothing between them, so any separator has to be part of the
// localized label row.
void WriteLabelled(const Socket& socket, const MessageRow& label, const SharedString& text,
                   const uint64_t* options) {
  socket.WriteLog(GetLocalizedText(label) + text, options);
}

// The verification suffix of the cipher line: DANE when it was used, else name and chain.
SharedString CipherSuffix(const TlsPeerOutcome& outcome) {
  // Once DANE was used it alone decides: with daneUsed true and daneGood false the suffix is
  // empty, even if nameMatch and chainGood are both true.
  if (outcome.daneUsed) {
    return outcome.daneGood ? GetLocalizedText(kRowSuffixDaneVerified) : SharedString();
  }
  if (outcome.nameMatch) {
    return GetLocalizedText(outcome.chainGood ? kRowSuffixBothVerified : kRowSuffixNameVerified);
  }
  return outcome.chainGood ? GetLocalizedText(kRowSuffixChainVerified) : SharedString();
}

} // namespace

void SetTlsPeerCheck(TlsPeerCheckHook hook) {
  gTlsPeerCheck.store(hook);
}

TlsPeerCheckHook GetTlsPeerCheck() {
  return gTlsPeerCheck.load();
}

void WriteTlsSessionLog(const Socket& socket, const TlsPeerOutcome& outcome,
                        const TlsPeerDescription& description, const uint64_t* options) {
  SharedString cipherLine;
  SharedString shortText;
  // Tested before the first write, so a socket without a cipher description gets no lines at all
  // rather than a partial block. shortText is only there to satisfy the call.
  if (!socket.CipherDescription(cipherLine, shortText)) {
    return;
  }
  WriteLabelled(socket, kRowLabelCertificate, description.subject, options);
  if (outcome.verified) {
    WriteLabelled(socket, kRowLabelStatus, outcome.statusText, options);
  }
  WriteLabelled(socket, kRowLabelIssuer, description.issuer, options);
  SharedString keyLine;
  if (!description.keyAlgorithm.IsEmpty()) {
    keyLine =
        ReplaceTwoTags(GetLocalizedText(kRowKeyLine), "<PKALGO>", description.keyAlgorithm.CStr(),
                       "<PKBITS>", description.keyBits.CStr());
  }
  WriteLabelled(socket, kRowLabelKey, keyLine, options);
  WriteLabelled(socket, kRowLabelValid, description.validity, options);
  WriteLabelled(socket, kRowLabelCipher, cipherLine + CipherSuffix(outcome), options);
  // The null test must come first because the word is read through the pointer; null counts as the
  // bit being clear.
  if (options == nullptr || (*options & kOptionTlsFingerprint) == 0) {
    return;
  }
  // A blank fingerprint skips only its own line; the names below are still written.
  if (!description.fingerprint.IsEmpty()) {
    SharedString finger = description.digestName;
    finger += " ";
    finger.AppendString(description.fingerprint);
    WriteLabelled(socket, kRowLabelFinger, finger, options);
  }
  // Positions run from 1 through Count(), so an empty list writes nothing.
  for (uint32_t i = 1; i <= description.names.Count(); ++i) {
    WriteLabelled(socket, kRowLabelNames, *description.names.At(i), options);
  }
}

} // namespace brask
