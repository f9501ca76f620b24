// HELO and EHLO (RFC 5321 section 4.1.1.1) and the EHLO keyword list.
#include "smtpserver/esmtp_verbs_private.h"

namespace brask {
namespace {

// The greeting commands share everything but the reply and the mode they set.
int Greet(EsmtpSession& session, const SharedString& argument, bool ehlo) {
  session.ResetTransaction();
  SharedString name = argument;
  name.Trim();
  if (name.IsBlank()) {
    if (session.HasOption(kServerEnforceFqdn)) {
      // heloSeen and ehloMode keep their values: an earlier greeting still counts.
      return session.SendReplyLine(501, ehlo ? "EHLO requires domain address"
                                             : "HELO requires domain address");
    }
    name = kBlankHeloName;
  }
  EsmtpSessionState& state = session.State();
  state.heloArgument = name;
  state.heloSeen = true;
  state.ehloMode = ehlo;
  return ehlo ? session.SendEhloKeywords() : session.SendReplyLine(250, session.OwnHostName());
}

} // namespace

void BuildEhloKeywords(EsmtpSession& session, bool offerStartTls, StringArray& keywordsOut) {
  keywordsOut.Append("ENHANCEDSTATUSCODES");

  struct Switched {
    uint64_t bit;
    const char* keyword;
  };

  static constexpr Switched kSwitched[] = {
      {kServerDsn, "DSN"},           {kServerPipelining, "PIPELINING"},
      {kServer8BitMime, "8BITMIME"}, {kServerPriority, "PRIORITY"},
      {kServerChunking, "CHUNKING"},
  };
  for (const Switched& item : kSwitched) {
    if (session.HasOption(item.bit)) {
      keywordsOut.Append(item.keyword);
    }
  }
  if (offerStartTls) {
    keywordsOut.Append(kStartTlsKeyword);
  }
  if (session.HasOption(kServerSize)) {
    // RFC 1870 section 4: a bare SIZE announces no fixed limit.
    SharedString size("SIZE");
    if (session.AnnouncedSize() != 0) {
      size.AppendChar(' ');
      size.AppendDecimalUnsigned(session.AnnouncedSize());
    }
    keywordsOut.Append(size);
  }
  if (session.AuthAvailable()) {
    if (session.HasOption(kServerAuthOldLogin)) {
      keywordsOut.Append("AUTH=LOGIN"); // the form clients from before RFC 2554 look for
    }
    SharedString auth("AUTH");
    if (session.HasOption(kServerAuthPlain)) {
      auth.AppendCString(" PLAIN");
    }
    if (session.HasOption(kServerAuthLogin)) {
      auth.AppendCString(" LOGIN");
    }
    if (session.CramMd5Offered()) {
      auth.AppendCString(" CRAM-MD5");
    }
    if (auth.Length() > 4) {
      keywordsOut.Append(auth);
    }
  }
  if (session.HasOption(kServerXbdata)) {
    keywordsOut.Append("XBDATA");
  }
  session.Callbacks().AddEhloKeywords(keywordsOut);
}

int HandleHelo(EsmtpSession& session, const SharedString& argument) {
  return Greet(session, argument, false);
}

int HandleEhlo(EsmtpSession& session, const SharedString& argument) {
  return Greet(session, argument, true);
}

} // namespace brask
