// A small message whose attachment unpacks to far more than its size: "setup.zip", a zip of
// `unpackedBytes` zero bytes in the entry "setup.exe" (a few kilobytes packed, made by the zip
// program), which the parse unpacks into the temporary folder when it looks into archives for
// programs ("InboundBlockAttExeZip", "OutboundBlockAttExeZip"). On a temporary folder with less
// room than that it runs out of room by itself, whatever room the disk had for its size.
#pragma once

#include "foundation/base64.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/foundation/run_command.h"

namespace brask {

// The message text (CR LF lines), its zip made in workFolder; empty when the zip program failed.
inline std::string ZipBombMessage(const std::filesystem::path& workFolder, const std::string& from,
                                  const std::string& to, const std::string& subject,
                                  size_t unpackedBytes) {
  std::filesystem::create_directories(workFolder);
  const std::string folder = workFolder.string();
  int status = -1;
  RunCommand("cd '" + folder + "' && rm -f bomb.zip && head -c " + std::to_string(unpackedBytes) +
                 " /dev/zero > setup.exe && zip -q bomb.zip setup.exe && rm setup.exe",
             &status);
  std::ifstream in(workFolder / "bomb.zip", std::ios::binary);
  const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (status != 0 || zip.empty()) {
    return std::string();
  }
  SharedString encoded;
  Base64Encode(zip.data(), static_cast<int32_t>(zip.size()), encoded);
  std::string text = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
                     "\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                     "--b1\r\nContent-Type: text/plain\r\n\r\nThe setup, packed.\r\n"
                     "--b1\r\nContent-Type: application/zip; name=\"setup.zip\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"setup.zip\"\r\n\r\n";
  const std::string base64(encoded.CStr(), static_cast<size_t>(encoded.Length()));
  for (size_t at = 0; at < base64.size(); at += 76) {
    text += base64.substr(at, 76) + "\r\n";
  }
  return text + "--b1--\r\n";
}

} // namespace brask
