// The engine's verb table and the command handlers behind it, shared by the cmd_*.cpp files.
//
// A row names a verb (a prefix of the command line, ASCII case ignored, no blank needed after it),
// the state in which it is recognised, and its handler. Rows are tried in table order; a verb not
// recognised in the current state falls through to later rows and finally to the unrecognised-
// command handling. A handler gets the rest of the line after the verb, untrimmed, and returns 0
// to read the next command (EsmtpSession::EndSession ends the session quietly), or the code of a
// failed step, which ends the session with that status.
#pragma once

#include "foundation/shared_string.h"
#include "smtpserver/esmtp_session.h"

#include <span>

namespace brask {

using VerbGate = bool (*)(const EsmtpSession& session);
using VerbHandler = int (*)(EsmtpSession& session, const SharedString& argument);

struct VerbRow {
  const char* verb;
  VerbGate recognised;
  VerbHandler handler;
  // DATA, BDAT, XBDATA and QUIT: never counted against the junk-command bound (SessionBounds)
  // and served also when it is reached. RCPT TO is counted when it adds no recipient and was
  // not refused for now (4xx).
  bool transactionStep = false;
};

// The rows in matching order.
std::span<const VerbRow> EsmtpVerbTable();

// Finds the first recognised row whose verb begins the line; argumentOut gets the rest of the
// line. Null when none matches.
const VerbRow* FindVerb(const EsmtpSession& session, const SharedString& line,
                        SharedString& argumentOut);

// Handlers (cmd_helo.cpp, cmd_basic.cpp, cmd_starttls.cpp, cmd_auth.cpp).
int HandleHelo(EsmtpSession& session, const SharedString& argument);
int HandleEhlo(EsmtpSession& session, const SharedString& argument);
int HandleRset(EsmtpSession& session, const SharedString& argument);
int HandleQuit(EsmtpSession& session, const SharedString& argument);
int HandleStartTls(EsmtpSession& session, const SharedString& argument);
int HandleAuth(EsmtpSession& session, const SharedString& argument);
int HandleNoop(EsmtpSession& session, const SharedString& argument);
int HandleHelp(EsmtpSession& session, const SharedString& argument);
int HandleVrfy(EsmtpSession& session, const SharedString& argument);
// cmd_envelope.cpp: MAIL FROM (also SOML FROM and SAML FROM) and RCPT TO.
int HandleMailFrom(EsmtpSession& session, const SharedString& argument);
int HandleRcptTo(EsmtpSession& session, const SharedString& argument);
// cmd_data.cpp: DATA, BDAT and XBDATA.
int HandleData(EsmtpSession& session, const SharedString& argument);
int HandleBdat(EsmtpSession& session, const SharedString& argument);
int HandleXbdata(EsmtpSession& session, const SharedString& argument);
// A command that would begin another message (MAIL, DATA, XBDATA) or add a recipient (RCPT) inside
// a transaction whose BDAT chunks have begun is a bad sequence (RFC 3030 section 2; RFC 5321
// section 4.1.4): "503 5.5.1"; the chunks received so far stay, and so does the transaction
// (cmd_data.cpp).
int RefuseAfterBdat(EsmtpSession& session);
// cmd_peer.cpp: the private peer commands.
int HandleNagios(EsmtpSession& session, const SharedString& argument);
int HandleMrtg(EsmtpSession& session, const SharedString& argument);
int HandleSignal(EsmtpSession& session, const SharedString& argument);
int HandleAwlQuery(EsmtpSession& session, const SharedString& argument);
int HandleAwlUpdate(EsmtpSession& session, const SharedString& argument);
int HandleAwlDelete(EsmtpSession& session, const SharedString& argument);
// The line matched no recognised row.
int HandleUnrecognised(EsmtpSession& session, const SharedString& line);

// The keyword line of STARTTLS (RFC 3207).
constexpr const char* kStartTlsKeyword = "STARTTLS";

// The EHLO keyword list in its fixed order, STARTTLS only with offerStartTls (cmd_helo.cpp).
void BuildEhloKeywords(EsmtpSession& session, bool offerStartTls, StringArray& keywordsOut);

// The logged form of an AUTH command line: the verb and the mechanism, then "********" when
// anything followed (cmd_auth.cpp).
SharedString MaskedAuthLine(const SharedString& line);

// The end of a received message (cmd_data.cpp): logs its size and rate, sets its queue time and
// id, hands it to OnMessageReceived and answers the end of data ("250 2.6.0 message accepted
// (<id>)", "552 5.3.4" or "452 4.3.1"). The message is reset afterwards, its files deleted unless
// they were taken. A failed reply send is logged; the result is 0 in any case, so that the next
// command is read.
int FinishReceivedMessage(EsmtpSession& session, uint32_t rate);

} // namespace brask
