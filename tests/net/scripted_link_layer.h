// A dial-up link layer that follows a script instead of dialing: links that other programs have
// up, the code and the address of a dial, and counts of what it was asked.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/status_codes.h"
#include "net/dial_up_link.h"

#include <map>
#include <string>
#include <vector>

namespace brask {

// What the scripted layer was asked and how it answers.
struct LinkScript {
  std::map<std::string, std::string> upByOthers; // entry name -> address of a link already up
  int dialCode = 0;
  std::string dialAddress = "10.64.0.5";
  int opens = 0;
  int closes = 0;
  int dials = 0;
  int hangUps = 0;
  std::string lastPassword;
};

class ScriptedLinkLayer final : public DialUpLinkLayer {
public:
  explicit ScriptedLinkLayer(LinkScript& script) : script_(script) { ++script_.opens; }

  ~ScriptedLinkLayer() override { ++script_.closes; }

  int EnumConnections(StringArray& namesOut, std::vector<DialUpHandle>& handlesOut) override {
    namesOut.Clear();
    handlesOut.clear();
    DialUpHandle handle = 100;
    for (const auto& [name, address] : script_.upByOthers) {
      namesOut.Append(SharedString(name.c_str()));
      handlesOut.push_back(++handle);
    }
    if (dialedUp_) {
      namesOut.Append(SharedString("dialed"));
      handlesOut.push_back(kDialed);
    }
    return 0;
  }

  int Dial(const DialUpParams& params, DialUpHandle& handleOut) override {
    ++script_.dials;
    script_.lastPassword = params.password.CStr();
    handleOut = kDialed; // an attempt was started, also when it fails
    dialedUp_ = script_.dialCode == 0;
    return script_.dialCode;
  }

  int ReadIpAddress(DialUpHandle handle, SharedString& addressOut) override {
    if (handle == kDialed && dialedUp_) {
      addressOut = script_.dialAddress.c_str();
      return 0;
    }
    DialUpHandle other = 100;
    for (const auto& [name, address] : script_.upByOthers) {
      if (++other == handle) {
        addressOut = address.c_str();
        return 0;
      }
    }
    return kDialUpLinkGone;
  }

  void HangUp(DialUpHandle handle) override {
    ++script_.hangUps;
    if (handle == kDialed) {
      dialedUp_ = false;
    }
  }

  int ConnectStatus(DialUpHandle handle) override {
    return handle == kDialed && dialedUp_ ? 0 : kDialUpLinkGone;
  }

  int ErrorString(int code, SharedString& textOut) override {
    if (code != kStatusDialUpCommand) {
      return 1;
    }
    textOut = "The dial-up command failed";
    return 0;
  }

private:
  static constexpr DialUpHandle kDialed = 7;
  LinkScript& script_;
  bool dialedUp_ = false;
};

} // namespace brask
