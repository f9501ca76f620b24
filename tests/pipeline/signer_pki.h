// Test helper: the certificates of tests/fixtures/pipeline/signer_pki.sh, made once per test
// binary with the openssl command-line program in a temporary folder that is removed at exit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/mailformat/run_program.h"

namespace brask {

class SignerPki {
public:
  // The folder holding the certificates (made on first use); ends with '/'.
  static const std::string& Folder() {
    static SignerPki pki;
    return pki.folder_;
  }

  static std::string Path(const std::string& name) { return Folder() + name; }

private:
  SignerPki() {
    char pattern[] = "/tmp/brask-signer-pki-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "no temporary folder for the test certificates";
      return;
    }
    folder_ = std::string(pattern) + "/";
    RunProgram({"/bin/bash", std::string(BRASK_FIXTURES) + "/pipeline/signer_pki.sh", folder_});
  }

  ~SignerPki() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
};

} // namespace brask
