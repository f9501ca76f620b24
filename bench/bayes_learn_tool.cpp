// Learns Bayes word tables for the whole-gateway load run (bench/gateway_load.py) with the
// gateway's own tokenizer, before braskgate starts: writes "Bayes-G.dat" and "Bayes-B.dat" into
// FOLDER from the texts LIST names.
// Usage: brask_bayes_learn FOLDER LIST
// LIST holds one line per message: "G" (wanted) or "B" (spam), a tab, and the path of a text file
// whose first line is the subject and whose further lines are the readable text of the message.
#include "foundation/charset.h"
#include "foundation/text_slice.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/classifiers/bayes_corpus_tables.h"

namespace {

brask::WideString Wide(const std::string& text) {
  return brask::Utf8ToWide(brask::TextSlice::FromCString(text.c_str()));
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER LIST\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  brask::BayesTableWriter writer(folder, 200000);
  std::ifstream list(argv[2]);
  for (std::string entry; std::getline(list, entry);) {
    if (entry.size() < 3 || entry[1] != '\t' || (entry[0] != 'G' && entry[0] != 'B')) {
      continue;
    }
    std::ifstream in(entry.substr(2), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", entry.c_str() + 2);
      return 1;
    }
    std::string subject;
    std::getline(in, subject);
    brask::WideStringArray lines;
    for (std::string line; std::getline(in, line);) {
      lines.Append(Wide(line));
    }
    writer.Learn(Wide(subject), lines, entry[0] == 'B');
  }
  static_cast<void>(writer.Save());
  std::printf("learned %d wanted and %d spam messages\n", writer.GoodCount(), writer.BadCount());
  return 0;
}
