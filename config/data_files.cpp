// The five shared data files: their layouts and record fields.
#include "config/data_files.h"

#include "foundation/text_slice.h"

namespace brask {
namespace {

// Byte offsets within a record at which StampLayout writes '|'; the fields lie between them. Here
// the bars at 6 and 135 enclose bytes 7 to 134, a field of 128 bytes. Moving an offset shifts the
// neighbouring fields, so the field constants and the reserved range must move with it.
constexpr uint32_t kBlockSeparators[] = {0, 2, 6, 135, 139, 253};
constexpr uint32_t kAliasSeparators[] = {0, 2, 131, 260, 262, 381};
constexpr uint32_t kUserSeparators[] = {0, 2, 131, 162, 251, 253};
constexpr uint32_t kDummySeparators[] = {0, 2, 61};
constexpr uint32_t kConfSeparators[] = {0, 2, 4, 55, 66, 77, 88, 99, 110, 121, 123, 253};

// N is deduced from the array, so the separator count cannot drift from the table when an offset
// is added or removed.
template <size_t N>
constexpr DataFileLayout MakeLayout(const char* name, uint32_t length, uint32_t readAhead,
                                    const uint32_t (&separators)[N], uint32_t reservedFirst,
                                    uint32_t reservedLast) {
  return DataFileLayout{name,          length,      readAhead, separators, static_cast<uint32_t>(N),
                        reservedFirst, reservedLast};
}

// The reserved range is inclusive and fills the gap between two bars: 140 to 252 lies between
// those at 139 and 253.
const DataFileLayout kBlockLayout = MakeLayout(
    BlockDataFile::kFileName, 256, RecordFile::kStandardReadAhead, kBlockSeparators, 140, 252);
const DataFileLayout kAliasLayout = MakeLayout(
    AliasDataFile::kFileName, 384, RecordFile::kStandardReadAhead, kAliasSeparators, 263, 380);
const DataFileLayout kUserLayout = MakeLayout(
    UserDataFile::kFileName, 256, RecordFile::kStandardReadAhead, kUserSeparators, 163, 250);
const DataFileLayout kDummyLayout = MakeLayout(
    DummyDataFile::kFileName, 64, RecordFile::kStandardReadAhead, kDummySeparators, 3, 60);
// Unlike the other four layouts, this one passes a read-ahead of 0.
const DataFileLayout kConfLayout =
    MakeLayout(ConfDataFile::kFileName, 256, 0, kConfSeparators, 124, 252);

// A field's text without leading and trailing blanks.
SharedString TrimmedField(const RecordFile& file, uint32_t offset, uint32_t width) {
  // Blanks inside the text stay; a field of blanks alone gives an empty text.
  SharedString text = file.FieldText(offset, width);
  text.TrimRightBlanks();
  text.TrimLeftBlanks();
  return text;
}

} // namespace

DataFile::DataFile(const DataFileLayout& layout) : RecordFile(layout.fileName), layout_(layout) {
  SetLayout(layout.recordLength, layout.readAhead);
  DataFile::StampLayout(); // the layout is this class's data: no subclass stamps its own
}

// Closing cannot be left to the base class: layout_ is already destroyed when RecordFile's
// destructor runs.
DataFile::~DataFile() {
  // Here the layout can still be stamped; a failure cannot be reported from a destructor.
  (void)Close();
}

void DataFile::ClearReserved() {
  // Both bounds belong to the range, hence the + 1: for the block layout 252 - 140 + 1 = 113
  // bytes.
  PutText(layout_.reservedFirst, layout_.reservedLast - layout_.reservedFirst + 1, SharedString());
}

void DataFile::StampLayout() {
  StampFrame();
  char* record = Record();
  // The offsets are not checked here, so each must be below the layout's recordLength.
  for (uint32_t i = 0; i < layout_.separatorCount; ++i) {
    record[layout_.separators[i]] = '|';
  }
}

bool DataFile::FindDeleted() {
  return FindFirstMarkedRecord(kDeletionMarkOffset);
}

bool DataFile::IsDeleted() const {
  return IsMarkSet(kDeletionMarkOffset);
}

// Uses the same offset as FindDeleted and IsDeleted, so a record marked here is one they
// recognise.
void DataFile::MarkDeleted() {
  PutMark(kDeletionMarkOffset, true);
}

BlockDataFile::BlockDataFile() : DataFile(kBlockLayout) {
}

BlockDataFile::~BlockDataFile() = default;

SharedString BlockDataFile::Value() const {
  return TrimmedField(*this, kValueOffset, kValueWidth);
}

// Value trims what it reads, so blanks at either end of value do not come back.
void BlockDataFile::SetEntry(uint32_t type, const SharedString& value, uint32_t group) {
  PutNumber(kTypeOffset, kTypeWidth, type);
  PutText(kValueOffset, kValueWidth, value);
  PutNumber(kGroupOffset, kGroupWidth, group);
}

AliasDataFile::AliasDataFile() : DataFile(kAliasLayout) {
}

AliasDataFile::~AliasDataFile() = default;

SharedString AliasDataFile::Source() const {
  return TrimmedField(*this, kSourceOffset, kSourceWidth);
}

SharedString AliasDataFile::Target() const {
  return TrimmedField(*this, kTargetOffset, kTargetWidth);
}

void AliasDataFile::SetAlias(const SharedString& source, const SharedString& target, bool keep) {
  PutText(kSourceOffset, kSourceWidth, source);
  PutText(kTargetOffset, kTargetWidth, target);
  // Written for false as well, so a mark left from the record's earlier content does not survive.
  PutMark(kKeepOffset, keep);
}

UserDataFile::UserDataFile() : DataFile(kUserLayout) {
}

UserDataFile::~UserDataFile() = default;

SharedString UserDataFile::Address() const {
  return TrimmedField(*this, kAddressOffset, kAddressWidth);
}

SharedString UserDataFile::Name() const {
  return TrimmedField(*this, kNameOffset, kNameWidth);
}

void UserDataFile::SetUser(const SharedString& address, const SharedString& name) {
  PutText(kAddressOffset, kAddressWidth, address);
  PutText(kNameOffset, kNameWidth, name);
}

DummyDataFile::DummyDataFile() : DataFile(kDummyLayout) {
}

DummyDataFile::~DummyDataFile() = default;

ConfDataFile::ConfDataFile() : DataFile(kConfLayout) {
}

ConfDataFile::~ConfDataFile() = default;

bool ConfDataFile::StoreVersionText() {
  SharedString stored = FieldText(kVersionOffset, kVersionWidth);
  // Only the right side is trimmed before the comparison, so a stored text with a leading blank
  // counts as different and is replaced.
  stored.TrimRightBlanks();
  if (TextSlice(stored).EqualsExact(TextSlice::FromCString(kVersionText))) {
    return false;
  }
  PutText(kVersionOffset, kVersionWidth, SharedString(kVersionText));
  return true;
}

bool OpenDataFile(std::unique_ptr<ConfDataFile>& fileOut) {
  // The explicit template argument selects the template; a plain call would pick this overload
  // again and recurse without end.
  if (!OpenDataFile<ConfDataFile>(fileOut)) {
    return false;
  }
  // An append is tried only on a file without records, so success means that at least one record
  // exists. If it fails, the file object is released and the caller gets a null pointer along with
  // false.
  if (fileOut->RecordCount() == 0 && !fileOut->AppendRecord(false)) {
    fileOut.reset();
    return false;
  }
  return true;
}

} // namespace brask
