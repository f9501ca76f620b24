// The TLS contexts of the SMTP server and client, set up once at start-up from the settings.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "gateway/gateway_server.h"
#include "net/tls_context.h"

namespace brask {

namespace {

#include "smtpserver/listener_rows.inc"

// The lines of one failure; the empty line before the first failure of a side.
void ReportTlsFailure(const MessageRow& row, int code, bool& firstOfSide) {
  if (firstOfSide) {
    LogLine(SharedString(), false);
    firstOfSide = false;
  }
  LogLineWithTime(GetLocalizedText(row));
  LogLineWithTime(ErrorText(code));
  LogLine(SharedString(), false);
}

} // namespace

SharedString GatewayServer::ResolveServerTlsFile(const SharedString& name) const {
  const SharedString inKeyFolder = smimePaths.keyFolder + name;
  if (!name.IsBlank() && FileExists(inKeyFolder)) {
    return inKeyFolder;
  }
  return GetAppContext()->ResolveProgramPath(name);
}

SharedString GatewayServer::ResolveCaCertificateFile(const SharedString& name) const {
  if (name.IsBlank()) {
    return SharedString();
  }
  const SharedString inCertFolder = smimePaths.certFolder + name;
  if (FileExists(inCertFolder)) {
    return inCertFolder;
  }
  return GetAppContext()->ResolveProgramPath(name);
}

void GatewayServer::InitTlsContexts(int32_t& reportedOut) {
  const ConfigStore& config = Config();
  // Failures are reported, and flagged, only with "Verbose"; a context that failed stays
  // unusable (the server then offers no STARTTLS).
  const auto failed = [&](const MessageRow& row, int code, bool& firstOfSide) {
    if (verbose == 0) {
      return;
    }
    ReportTlsFailure(row, code, firstOfSide);
    reportedOut = 1;
    startupWarning.store(1);
  };
  // 1.
  if (config.GetIntByName(keyname::InboundESMTPTLS) != 0) {
    bool first = true;
    const int code =
        CreateServerTlsContext(ResolveServerTlsFile(config.GetTextByName(keyname::TLSServCert)),
                               ResolveServerTlsFile(config.GetTextByName(keyname::TLSServPriv)),
                               config.GetTextByName(keyname::TLSServCipherList),
                               config.GetIntByName(keyname::TLSServForceMethod));
    if (code != 0) {
      failed(kRowInboundTlsFailed, code, first);
    }
  }
  // 2.
  if (config.GetIntByName(keyname::OutboundESMTPTLS) != 0) {
    bool first = true;
    const SharedString& ciphers = config.GetTextByName(keyname::TLSClientCipherList);
    const int32_t method = config.GetIntByName(keyname::TLSClientForceMethod);
    const int code = CreateClientTlsContexts(
        ResolveCaCertificateFile(config.GetTextByName(keyname::TLSCACert)), ciphers, method);
    if (code != 0) {
      failed(kRowOutboundTlsFailed, code, first);
      const int again = CreateClientTlsContexts(SharedString(), ciphers, method);
      if (again != 0) {
        failed(kRowOutboundTlsFailed, again, first);
      }
    }
  }
}

} // namespace brask
