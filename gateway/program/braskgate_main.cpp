// braskgate: the mail gateway server. Everything happens in StartServer.
#include "gateway/server_entry.h"

int main(int argc, char** argv) {
  return brask::StartServer(argc, argv);
}
