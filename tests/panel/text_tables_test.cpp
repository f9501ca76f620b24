// Every text table of both programs in the five languages: each row of a rows file has its
// English, German, French, Italian and Spanish text, none empty, with the same placeholders; the
// table compiled into the programs (the .inc beside the rows file) is the one written from it;
// and the rows written by hand in C++ hold five non-empty texts. The check itself is
// scripts/gen_message_rows.py --check, run over the source tree and over a small tree with one
// fault of each kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// The check's output over root (its fault lines, with standard error) and its exit status.
std::string CheckTextTables(const std::string& root, int& statusOut) {
  return RunCommand("python3 '" + std::string(BRASK_SOURCE_DIR) +
                        "/scripts/gen_message_rows.py' --check '" + root + "' 2>&1",
                    &statusOut);
}

TEST(TextTablesTest, EveryRowOfTheSourceTreeHasItsFiveLanguages) {
  int status = -1;
  const std::string faults = CheckTextTables(BRASK_SOURCE_DIR, status);
  EXPECT_EQ(faults, "");
  EXPECT_EQ(status, 0) << faults;
}

class TextTableCheckTest : public TempHomeTest {};

TEST_F(TextTableCheckTest, FindsAMissingLanguageAStaleTableAndAShortHandWrittenRow) {
  const std::string good = "row Saved\nen Saved\nde Gespeichert\nfr Enregistr\xC3\xA9\n"
                           "it Salvato\nes Guardado\n";
  Put("good_rows.rows", good);
  int status = -1;
  const std::string table =
      RunCommand("python3 '" + std::string(BRASK_SOURCE_DIR) + "/scripts/gen_message_rows.py' '" +
                     Path("good_rows.rows") + "' -",
                 &status);
  ASSERT_EQ(status, 0) << table;
  Put("good_rows.inc", table);
  // A row added to the rows file after its table was written.
  Put("stale_rows.rows", good + "\nrow Added\nen Added\nde Neu\nfr Ajout\xC3\xA9\n"
                                "it Aggiunto\nes Nuevo\n");
  Put("stale_rows.inc", table);
  Put("missing_rows.rows", "row Half\nen Half\nde Halb\nfr \nit Met\xC3\xA0\nes Mitad\n");
  Put("missing_rows.inc", "");
  Put("hand.cpp", "const MessageRow kShort = {{\n    \"One\",\n    \"Eins\",\n    \"Un\",\n"
                  "    \"Uno\",\n}};\nconst MessageRow kFull = {{\"a\", \"b\", \"c\", \"d\", "
                  "\"e\"}};\n");
  // Rows of the test tree are no part of the check (tests keep broken rows on purpose).
  std::filesystem::create_directories(dir_ / "tests");
  Put("tests/broken.cpp", "const MessageRow kBroken = {{\"\", \"\", \"\", \"\", \"\"}};\n");

  const std::string faults = CheckTextTables(dir_.string(), status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(faults, Path("missing_rows.rows") + ": row Half: needs five non-empty texts\n" +
                        Path("stale_rows.inc") + ": differs from what " + Path("stale_rows.rows") +
                        " gives\n" + Path("hand.cpp") +
                        ": row kShort: needs five non-empty texts\n");
}

} // namespace
} // namespace brask
