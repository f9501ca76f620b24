// PAM conversation for the local account check: every echo-off prompt is answered with the
// password, echo-on prompts with the user name; messages are ignored.
#include "smtpserver/platform/pam_logon.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace brask {

namespace {

// Checks a user name and password through PAM. Input that is refused outright never reaches PAM;
// otherwise both strings are copied into a local object whose address goes to PAM together with a
// callback. PAM calls back during authentication or the account check, and the callback answers
// from that object, so it must stay alive until the handle is ended.
struct Credentials {
  std::string user;
  std::string password;
};

char* CopyText(const std::string& text) {
  // PAM frees the answers with free(): they must come from malloc.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1)); // NOLINT(*-no-malloc)
  if (copy != nullptr) {
    std::memcpy(copy, text.c_str(), text.size() + 1);
  }
  return copy;
}

// Also takes a half-filled array: calloc left the entries not yet answered null, and those are
// skipped.
void FreeResponses(pam_response* responses, int count) {
  for (int i = 0; i < count; ++i) {
    if (responses[i].resp != nullptr) { // NOLINT(*-pointer-arithmetic)
      std::memset(responses[i].resp, 0, std::strlen(responses[i].resp)); // NOLINT
      std::free(responses[i].resp);                                      // NOLINT
    }
  }
  std::free(responses); // NOLINT(*-no-malloc)
}

// On success the array and its strings pass to PAM, which frees them; on failure they are freed
// here and responsesOut stays unset.
int Converse(int count, const pam_message** messages, pam_response** responsesOut, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) {
    return PAM_CONV_ERR;
  }
  const auto* credentials = static_cast<const Credentials*>(data);
  auto* responses = static_cast<pam_response*>(
      std::calloc(static_cast<size_t>(count), sizeof(pam_response))); // NOLINT(*-no-malloc)
  if (responses == nullptr) {
    return PAM_BUF_ERR;
  }
  for (int i = 0; i < count; ++i) {
    const pam_message* message = messages[i]; // NOLINT(*-pointer-arithmetic)
    pam_response& response = responses[i];    // NOLINT(*-pointer-arithmetic)
    switch (message->msg_style) {
    case PAM_PROMPT_ECHO_OFF:
      response.resp = CopyText(credentials->password);
      break;
    case PAM_PROMPT_ECHO_ON:
      response.resp = CopyText(credentials->user);
      break;
    case PAM_ERROR_MSG:
    case PAM_TEXT_INFO:
      // Skips the null test below the switch, which would otherwise take the missing answer for a
      // failed allocation.
      continue;
    default:
      FreeResponses(responses, count);
      return PAM_CONV_ERR;
    }
    if (response.resp == nullptr) {
      FreeResponses(responses, count);
      return PAM_BUF_ERR;
    }
  }
  *responsesOut = responses;
  return PAM_SUCCESS;
}

bool HoldsNul(const SharedString& text) {
  return std::memchr(text.Data(), 0, static_cast<size_t>(text.Length())) != nullptr;
}

} // namespace

bool SspiLogonCheck(const SharedString& /*domain*/, const SharedString& user,
                    const SharedString& password) {
  // PAM gets C strings, which end at the first NUL: "bob", NUL, "x" would be checked as plain
  // "bob".
  if (user.IsEmpty() || HoldsNul(user) || HoldsNul(password)) {
    return false;
  }
  Credentials credentials{std::string(user.Data(), static_cast<size_t>(user.Length())),
                          std::string(password.Data(), static_cast<size_t>(password.Length()))};
  const pam_conv conversation{&Converse, &credentials};
  pam_handle_t* handle = nullptr;
  if (pam_start(kPamServiceName, credentials.user.c_str(), &conversation, &handle) != PAM_SUCCESS) {
    return false;
  }
  int status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (status == PAM_SUCCESS) {
    // A right password is not enough: an expired account, for example, is turned down here, and
    // this result replaces the first.
    status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  }
  pam_end(handle, status);
  std::memset(credentials.password.data(), 0, credentials.password.size());
  return status == PAM_SUCCESS;
}

} // namespace brask
