// braskgate: the mail gateway server. Everything happens in StartServer.
#include "foundation/product_version.h"
#include "gateway/server_entry.h"

int main(int argc, char** argv) {
  // Links the version record into the program file (read by the administration program).
  static_cast<void>(brask::EmbeddedVersionRecord());
  return brask::StartServer(argc, argv);
}
