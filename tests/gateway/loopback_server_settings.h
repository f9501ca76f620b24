// The configuration with which the tests start the server program braskgate in a temporary
// program folder: the start-up validation passes and nothing reaches beyond loopback (smart host,
// name server and internal server all at 127.0.0.1); the serve loop polls once a second. No SMTP
// listener starts (port 0): a test that wants one writes its own address and free port.
#pragma once

namespace brask {

inline constexpr const char* kLoopbackServerSettings = "Interval=1\r\n"
                                                       "OutboundSMTPSendTyp=0\r\n"
                                                       "SmartHost=127.0.0.1\r\n"
                                                       "NameServer=127.0.0.1\r\n"
                                                       "ExchHost=127.0.0.1\r\n"
                                                       "ExchInboundDomain=example.com\r\n"
                                                       "Postmaster=postmaster@example.com\r\n"
                                                       "SMTPMainMachineName=mx.example.com\r\n"
                                                       "SMTPInboundPort=0\r\n";

} // namespace brask
