// Byte images of the shared data files for the gateway tests: records built at the fields' byte
// offsets, as the administration program writes them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace brask {

// One record: blanks, '|' at the separator columns, the deletion mark at byte 1, CR LF at the
// end, and the given texts at their offsets.
inline std::string DataRecord(size_t length, std::initializer_list<size_t> separators, bool live,
                              const std::vector<std::pair<size_t, std::string>>& fields) {
  std::string record(length, ' ');
  for (size_t column : separators) {
    record[column] = '|';
  }
  record[1] = live ? ' ' : '*';
  record[length - 2] = '\r';
  record[length - 1] = '\n';
  for (const auto& [offset, text] : fields) {
    record.replace(offset, text.size(), text);
  }
  return record;
}

// "DataBloc.DAT": kind at 3 (three digits, right-aligned), value at 7, group at 136.
inline std::string BlockRecord(bool live, const std::string& kind, const std::string& value,
                               const std::string& group) {
  return DataRecord(256, {0, 2, 6, 135, 139, 253}, live, {{3, kind}, {7, value}, {136, group}});
}

// "DataAlia.DAT": source at 3, target at 132, keep mark at 261.
inline std::string AliasRecord(bool live, const std::string& source, const std::string& target,
                               char keep) {
  return DataRecord(384, {0, 2, 131, 260, 262, 381}, live,
                    {{3, source}, {132, target}, {261, std::string(1, keep)}});
}

// "DataUser.DAT": address at 3, name at 132.
inline std::string UserRecord(bool live, const std::string& address) {
  return DataRecord(256, {0, 2, 131, 162, 251, 253}, live, {{3, address}, {132, "Name"}});
}

// "DATACONF.DAT": the version text at 5 (50 bytes), a marker in the field at 56.
inline std::string ConfRecord(const std::string& version) {
  return DataRecord(256, {0, 2, 4, 55, 66, 77, 88, 99, 110, 121, 123, 253}, true,
                    {{5, version}, {56, "keep-me"}});
}

} // namespace brask
