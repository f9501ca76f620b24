// The stand-in on-access scanner of the virus-scan tests (tests/fixtures/classifiers/
// on_access_watcher.py): it watches a folder with inotify and deletes, empties or locks every
// file written there that holds the EICAR test text, and records the names of the files written.
// Started by the test, stopped (SIGTERM) when the object goes.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tests/classifiers/script_peer.h"

namespace brask {

class OnAccessWatcher {
public:
  // Starts watching folder in mode ("delete", "truncate", "lock", "none"); the names of the files
  // written go to record. Returns once the watch is set; false when the watcher ended instead.
  bool Start(const std::string& folder, const std::string& mode, const std::string& record) {
    record_ = record;
    return script_.Start("on_access_watcher.py", {folder, mode, record}) == "ready";
  }

  // The names of the files written into the folder so far, in order.
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      names.push_back(line);
    }
    return names;
  }

private:
  ScriptPeer script_;
  std::string record_;
};

} // namespace brask
