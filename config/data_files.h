// The five shared data files beside the programs, as RecordFile classes that both the server and
// the administration program open: "DataBloc.DAT" (blocking entries), "DataAlia.DAT" (forwarding
// aliases), "DataUser.DAT" (user addresses of the internal mail server), "DataDumm.DAT" (a spare
// file nobody stores data in) and "DATACONF.DAT" (one configuration record).
//
// Every record: '|' at column 0, the deletion mark at 1 ('*' deleted, blank live), '|' at 2, the
// fields below (text left-aligned and blank-padded, numbers right-aligned), '|' at the file's
// separator columns, a reserved area that is blanked on every write, and CR LF at the end. A new
// record reuses the first deleted one when asked (RecordFile::AppendRecord). Bytes are stored as
// the programs' texts hold them.
//
// Each file is opened exclusively (RecordFile::OpenFile), so the other program cannot open it
// meanwhile; callers hold the data lock file "BRASKDTB.LCK" around opening all five. An object
// belongs to one thread.
#pragma once

#include "foundation/record_file.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <memory>

namespace brask {

// Name of the lock file that whoever opens the data files holds meanwhile.
inline constexpr const char* kDataLockFileName = "BRASKDTB.LCK";

// The fixed layout of one data file.
struct DataFileLayout {
  const char* fileName;
  uint32_t recordLength;
  uint32_t readAhead; // records per read; 0 reads record by record
  const uint32_t* separators;
  uint32_t separatorCount;
  uint32_t reservedFirst; // first and last column of the reserved area
  uint32_t reservedLast;
};

// A data file of a given layout: the layout operations that all five share.
class DataFile : public RecordFile {
public:
  explicit DataFile(const DataFileLayout& layout);
  // Writes a changed record and closes the file.
  ~DataFile() override;

  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Blanks the reserved area.
  void ClearReserved() override;
  // '|' at the separator columns, CR LF at the end.
  void StampLayout() override;
  // Makes the first record (from record 1) whose mark is not blank current; true when found.
  bool FindDeleted() override;
  // The mark at column 1 is not blank.
  bool IsDeleted() const override;
  // Writes '*' into column 1.
  void MarkDeleted() override;

  const DataFileLayout& Layout() const { return layout_; }

private:
  const DataFileLayout& layout_;
};

// "DataBloc.DAT": blocking entries, 256-byte records.
class BlockDataFile final : public DataFile {
public:
  static constexpr const char* kFileName = "DataBloc.DAT";
  // Entry type (kBlockRuleNetwork .. kBlockRuleDomain of config/block_entry_table.h).
  static constexpr uint32_t kTypeOffset = 3;
  static constexpr uint32_t kTypeWidth = 3;
  // The value: an address or network, a host name, a sender address or a sender domain.
  static constexpr uint32_t kValueOffset = 7;
  static constexpr uint32_t kValueWidth = 128;
  // The group; the administration program writes 0.
  static constexpr uint32_t kGroupOffset = 136;
  static constexpr uint32_t kGroupWidth = 3;

  BlockDataFile();
  ~BlockDataFile() override;

  int32_t Type() const { return FieldNumber(kTypeOffset, kTypeWidth); }

  // The value without leading and trailing blanks.
  SharedString Value() const;

  // The value's 128 bytes as stored, trailing blanks included.
  SharedString BlockedValue() const { return FieldText(kValueOffset, kValueWidth); }

  int32_t Group() const { return FieldNumber(kGroupOffset, kGroupWidth); }

  // Fills the current record's three fields.
  void SetEntry(uint32_t type, const SharedString& value, uint32_t group);
};

// "DataAlia.DAT": forwarding aliases, 384-byte records.
class AliasDataFile final : public DataFile {
public:
  static constexpr const char* kFileName = "DataAlia.DAT";
  // The forwarded address.
  static constexpr uint32_t kSourceOffset = 3;
  static constexpr uint32_t kSourceWidth = 128;
  // The address it is forwarded to.
  static constexpr uint32_t kTargetOffset = 132;
  static constexpr uint32_t kTargetWidth = 128;
  // Not blank: deliver to the forwarded address as well.
  static constexpr uint32_t kKeepOffset = 261;

  AliasDataFile();
  ~AliasDataFile() override;

  // The two addresses without leading and trailing blanks.
  SharedString Source() const;
  SharedString Target() const;

  // The two addresses' 128 bytes as stored, trailing blanks included.
  SharedString FromAddress() const { return FieldText(kSourceOffset, kSourceWidth); }

  SharedString ToAddress() const { return FieldText(kTargetOffset, kTargetWidth); }

  bool Keep() const { return IsMarkSet(kKeepOffset); }

  // Fills the current record's three fields ('*' marks keep).
  void SetAlias(const SharedString& source, const SharedString& target, bool keep);
};

// "DataUser.DAT": user addresses of the internal mail server, 256-byte records.
class UserDataFile final : public DataFile {
public:
  static constexpr const char* kFileName = "DataUser.DAT";
  static constexpr uint32_t kAddressOffset = 3;
  static constexpr uint32_t kAddressWidth = 128;
  // The name: edited and shown by the administration program only.
  static constexpr uint32_t kNameOffset = 132;
  static constexpr uint32_t kNameWidth = 30;

  UserDataFile();
  ~UserDataFile() override;

  // The address without leading and trailing blanks.
  SharedString Address() const;
  SharedString Name() const;

  // The address's 128 bytes as stored (the same place as the forwarded address of "DataAlia.DAT"),
  // and the name's 30 bytes, trailing blanks included.
  SharedString FromAddress() const { return FieldText(kAddressOffset, kAddressWidth); }

  SharedString UserName() const { return FieldText(kNameOffset, kNameWidth); }

  void SetUser(const SharedString& address, const SharedString& name);
};

// "DataDumm.DAT": 64-byte records whose whole content is reserved.
class DummyDataFile final : public DataFile {
public:
  static constexpr const char* kFileName = "DataDumm.DAT";

  DummyDataFile();
  ~DummyDataFile() override;
};

// "DATACONF.DAT": 256-byte records, record 1 used; no read-ahead.
class ConfDataFile final : public DataFile {
public:
  static constexpr const char* kFileName = "DATACONF.DAT";
  // The version text of the server that last read the data files.
  static constexpr uint32_t kVersionOffset = 5;
  static constexpr uint32_t kVersionWidth = 50;
  static constexpr const char* kVersionText = "Brask v3.49";

  ConfDataFile();
  ~ConfDataFile() override;

  // Compares the version field, trailing blanks removed, byte for byte with kVersionText and
  // writes kVersionText into the field when they differ; the other fields stay. Returns true when
  // the field was changed (written back with the next GoTo or Close). Record 1 must be current.
  bool StoreVersionText();
};

// Replaces fileOut by a new object of its class on the program folder's file and opens it
// (RecordFile::OpenFile: a missing file is created empty). Returns false, with fileOut null, when
// the open fails (the other program holds the file).
template <typename File>
[[nodiscard]] bool OpenDataFile(std::unique_ptr<File>& fileOut) {
  fileOut = std::make_unique<File>();
  if (!fileOut->OpenFile()) {
    fileOut.reset();
    return false;
  }
  return true;
}

// The "DATACONF.DAT" form also starts record 1 when the file is empty (written when the file is
// closed).
[[nodiscard]] bool OpenDataFile(std::unique_ptr<ConfDataFile>& fileOut);

} // namespace brask
