// The dial-up link layer under DialUpConnection (net/dial_up.h): the operations of a remote-access
// service that the connection object needs (list the links that are up, dial an entry of the
// phone book, read a link's local address, hang up, ask whether a link is still there, explain a
// code), and this machine's layer: the phone book "dialup.ini" in the program folder, whose
// entries start and stop a link with configured commands and find it by its network interface.
//
// Phone book: one section per entry ("[office]"), with the keys
//   Up=<program>          UpArgs=<argument text>     the command that brings the link up
//   Down=<program>        DownArgs=<argument text>   the command that takes it down
//   Interface=<name>      the network interface of the link ("ppp0")
//   Wait=<seconds>        how long each command and the link's address may take (default 60)
// The argument texts are split into words as ExternalProgram does; the placeholders "<ENTRY>",
// "<USER>" and "<DOMAIN>" are filled in, and "<PASSWORDFILE>" names a file of mode 0600 that holds
// the password for the length of the command (the password itself is never an argument, so it
// cannot show in the process list or a log line).
//
// Codes: 0 success; 6 the link is gone (its handle is no longer valid); 623 the entry is not in
// the phone book; 651 the up command failed or could not be started; 718 the link did not get an
// address within the wait. A layer object is used under the application's dial-up lock.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace brask {

// A link as the layer names it; 0 is no link.
using DialUpHandle = uint32_t;

// The link is gone (the handle is no longer valid).
constexpr int kDialUpLinkGone = 6;

struct DialUpParams {
  SharedString entryName;
  SharedString userName;
  SharedString password;
  SharedString domain;
};

class DialUpLinkLayer {
public:
  virtual ~DialUpLinkLayer() = default;
  // The links that are up: their entry names and handles, in the same order (both cleared
  // first). 0 or a code.
  [[nodiscard]] virtual int EnumConnections(StringArray& namesOut,
                                            std::vector<DialUpHandle>& handlesOut) = 0;
  // Dials the entry and returns when the link is up or has failed: 0, or a code. handleOut is set
  // whenever an attempt was started (so that it can be hung up), else 0.
  [[nodiscard]] virtual int Dial(const DialUpParams& params, DialUpHandle& handleOut) = 0;
  // The local IPv4 address of the link as text: 0, or 6 when the link has none (or is gone).
  [[nodiscard]] virtual int ReadIpAddress(DialUpHandle handle, SharedString& addressOut) = 0;
  // Starts taking the link down; the caller waits for ConnectStatus to answer 6.
  virtual void HangUp(DialUpHandle handle) = 0;
  // 0 while the link is there, 6 once it is gone.
  [[nodiscard]] virtual int ConnectStatus(DialUpHandle handle) = 0;
  // The text of one of the layer's codes: 0 with textOut set, non-zero for a code it does not
  // know.
  [[nodiscard]] virtual int ErrorString(int code, SharedString& textOut) = 0;
};

using DialUpLinkLayerPtr = std::unique_ptr<DialUpLinkLayer>;

// Opens this machine's link layer: the phone book "dialup.ini" in the program folder. Null when
// it does not exist or cannot be read (there is then no dial-up link).
DialUpLinkLayerPtr OpenCommandLinkLayer();

// The function that opens the link layer for the first DialUpConnection (OpenCommandLinkLayer
// unless replaced); null restores it. Set before any DialUpConnection exists.
using DialUpLinkLayerOpener = std::function<DialUpLinkLayerPtr()>;
void SetDialUpLinkLayerOpener(DialUpLinkLayerOpener opener);
// Runs the opener in use.
DialUpLinkLayerPtr OpenDialUpLinkLayer();

} // namespace brask
