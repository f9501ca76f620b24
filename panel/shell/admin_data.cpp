// The data object: the locked opening of the shared data files and the page services.
#include "panel/shell/admin_data.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/content_filter_addon.h"
#include "config/country_table.h"
#include "foundation/disk_file.h"
#include "foundation/password_scramble.h"
#include "foundation/path_helpers.h"
#include "foundation/text_slice.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/data_texts.h"
#include "panel/shell/prog_bar.h"
#include "panel/shell/wait_dialog.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace brask {

namespace {

// Keeps the shared data files behind one lock file and one use count, and answers small page
// requests for file lists, countries and text. LockDataFiles has the single AdminData object open
// the files when they are closed, pausing between attempts, and adds one to gLockCount;
// UnlockDataFiles takes one off and closes the files at zero. Create must come first, since
// LockDataFiles returns 0 without an object. The constructor works out the S/MIME folders once, so
// the application context and its store have to be in place before Create.
std::unique_ptr<AdminData> gAdminData;
int32_t gLockCount = 0;
LockPauseFunction gLockPause;

// The seconds after the clock's second changes that one pause between attempts lasts.
constexpr uint32_t kLockPauseSeconds = 3;

void PauseBetweenAttempts() {
  if (gLockPause) {
    gLockPause();
    return;
  }
  if (AppContext* context = GetAppContext()) {
    static_cast<void>(context->WaitSeconds(kLockPauseSeconds));
  }
}

// Closes one data file, naming it in an error message when its changed record cannot be written.
template <typename File>
void CloseOneDataFile(std::unique_ptr<File>& file) {
  if (file == nullptr) {
    return;
  }
  const bool closed = file->Close();
  // Dropped before the message is shown: the box runs window events, and code reached from them
  // then finds a null pointer instead of a closed file.
  file.reset();
  if (!closed) {
    ReportDataFileWriteFailure(File::kFileName);
  }
}

// Marks record n of the file deleted and goes back to the record that was current.
int DeleteRecord(RecordFile* file, uint32_t n) {
  if (file == nullptr) {
    return 0;
  }
  // Read first because GoTo(n) moves the position that other users of the same file object rely
  // on. When record n cannot be reached nothing is marked, yet the result is still 1 if the way
  // back succeeds.
  const uint32_t current = file->CurrentRecord();
  if (file->GoTo(n)) {
    file->MarkDeleted();
  }
  return file->GoTo(current) ? 1 : 0;
}

// The file names of folder + "*.pem", sorted by name (a directory has no order of its own).
void AppendPemFileNames(StringArray& namesOut, const SharedString& folder) {
  StringArray found;
  static_cast<void>(AddFileNames(found, folder + "*.pem")); // a missing folder lists nothing
  // Names compare byte by byte, so "Zeta.pem" comes before "alpha.pem". Entries already in
  // namesOut are not sorted and stay in front.
  std::vector<std::string> names;
  for (uint32_t i = 1; i <= found.Count(); ++i) {
    names.emplace_back(found.At(i)->CStr(), found.At(i)->Length());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    namesOut.Append(SharedString(name.c_str()));
  }
}

const AdminData* DataOrNull() {
  return gAdminData.get();
}

} // namespace

AdminData::AdminData() {
  lockFile_.SetName(SharedString(kDataLockFileName));
  for (const char* entry : kCountryTable) {
    countries_.Append(SharedString(entry));
  }
  SharedString base;
  SharedString programFolder;
  if (AppContext* context = GetAppContext()) {
    programFolder = context->ProgramFolder();
    if (const ConfigStore* config = context->GetConfig()) {
      base = FolderPath(config->GetTextByName(keyname::SMIMEPath));
    }
  }
  if (base.IsBlank()) {
    base = programFolder;
  }
  // The names are joined without adding a separator, so base has to end in one: "/srv/mail/" gives
  // "/srv/mail/CERT/" and then "/srv/mail/CERT/PRIV/".
  certificateFolder_ = base + "CERT/";
  privateKeyFolder_ = certificateFolder_ + "PRIV/";
  publicKeyFolder_ = certificateFolder_ + "PUB/";
}

AdminData::~AdminData() {
  CloseDataFiles();
}

AdminData* AdminData::Get() {
  return gAdminData.get();
}

AdminData* AdminData::Create() {
  // The new object is built before the old one is destroyed, which works because the constructor
  // neither takes the lock file nor opens a data file. Pointers from an earlier Get are invalid
  // afterwards.
  gAdminData = std::make_unique<AdminData>();
  return gAdminData.get();
}

bool AdminData::OpenDataFiles() {
  LockGuard guard(*this);
  // The lock file comes first and || stops at the first failure, so no data file is opened without
  // the lock. After this call the files are either all open or all closed, which lets
  // AreDataFilesOpen look at dummyFile alone.
  if (!lockFile_.Acquire(1) || !OpenDataFile(dummyFile) || !OpenDataFile(userFile) ||
      !OpenDataFile(aliasFile) || !OpenDataFile(blockFile) || !OpenDataFile(confFile)) {
    CloseDataFiles();
    return false;
  }
  return true;
}

int AdminData::CloseDataFiles() {
  LockGuard guard(*this);
  CloseOneDataFile(dummyFile);
  CloseOneDataFile(userFile);
  CloseOneDataFile(aliasFile);
  CloseOneDataFile(blockFile);
  CloseOneDataFile(confFile);
  // Released last, so that changed records are written while the lock is still held.
  lockFile_.Release();
  return 1;
}

int AdminData::DeleteAliasRecord(uint32_t n) {
  return DeleteRecord(aliasFile.get(), n);
}

int AdminData::DeleteBlockRecord(uint32_t n) {
  return DeleteRecord(blockFile.get(), n);
}

int AdminData::DeleteUserRecord(uint32_t n) {
  return DeleteRecord(userFile.get(), n);
}

StringArray AdminData::CountryList() const {
  return countries_;
}

SharedString AdminData::FindCountryEntry(const SharedString& text) const {
  const TextSlice wanted(text);
  for (uint32_t i = 1; i <= countries_.Count(); ++i) {
    const SharedString& entry = *countries_.At(i);
    if (TextSlice(entry).StartsWith(wanted)) {
      return entry;
    }
  }
  return text;
}

void SetLockPause(LockPauseFunction pause) {
  gLockPause = std::move(pause);
}

int LockDataFiles() {
  AdminData* data = AdminData::Get();
  if (data == nullptr) {
    return 0;
  }
  if (!data->AreDataFilesOpen()) {
    // Nothing returns between here and wxEndBusyCursor, so the cursor, progress bar and wait
    // dialog are put back on success, failure and Cancel alike.
    wxBeginBusyCursor();
    if (CProgBar* bar = MainProgBar()) {
      bar->StartProgress(kPaneProgress, kLockAttempts);
    }
    SetStatusText(GetLocalizedText(kRowLockingDataFiles));
    bool opened = false;
    bool waitShown = false;
    for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
      if (data->OpenDataFiles()) {
        opened = true;
        break;
      }
      if (CProgBar* bar = MainProgBar()) {
        bar->StepProgress();
      }
      // A lock that is free at once shows no wait dialog. If it comes free at the third attempt,
      // attempt 1 shows the dialog, attempt 2 checks for Cancel, and attempt 3 ends the loop.
      if (!waitShown) {
        const SharedString text = GetLocalizedText(kRowTryingToLockDataFiles);
        static_cast<void>(ShowWaitDialog(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr,
                                         kAdminTitle, text.CStr()));
        waitShown = true;
      } else if (Cwm_WaitDlg::PumpAndCheckCancel()) {
        break;
      }
      PauseBetweenAttempts();
    }
    if (CProgBar* bar = MainProgBar()) {
      bar->EndProgress();
    }
    ShowReadyText();
    wxEndBusyCursor();
    if (waitShown) {
      CloseWaitDialog();
    }
    // A failed call leaves gLockCount as it was, so the caller must not call UnlockDataFiles for
    // it.
    if (!opened) {
      AdminMessage(kMessageIconError, kAdminTitle)
          .AppendText(GetLocalizedText(kRowUnableToLockDataFiles))
          .Apply(AdminMessage::Show);
      if (gLockCount == 0) {
        ClearDataLockIndicator();
      }
      return 0;
    }
  }
  ++gLockCount;
  ShowDataLockIndicator();
  return 1;
}

int UnlockDataFiles() {
  // With two nested users the count goes from 2 to 1 and the files stay open; the second call
  // reaches 0 and closes them.
  --gLockCount;
  if (gLockCount != 0) {
    return 1;
  }
  if (AdminData* data = AdminData::Get(); data != nullptr && data->AreDataFilesOpen()) {
    data->CloseDataFiles();
  }
  ClearDataLockIndicator();
  return 1;
}

int32_t DataLockCount() {
  return gLockCount;
}

void ReleaseAdminData() {
  if (gAdminData != nullptr) {
    gAdminData->CloseDataFiles();
    gAdminData.reset();
  }
  // Uses still counted are forgotten here, so their owners must be finished: a later
  // UnlockDataFiles would take the count to -1.
  gLockCount = 0;
}

StringArray ListSmimeCertificateFiles() {
  StringArray names;
  if (const AdminData* data = DataOrNull()) {
    AppendPemFileNames(names, data->SmimeCertificateFolder());
  }
  return names;
}

StringArray ListSmimePrivateKeyFiles(int withVoidEntry) {
  StringArray names;
  // Added before the object is looked up, so the entry is there even without an AdminData, and it
  // stays ahead of the sorted file names.
  if (withVoidEntry != 0) {
    names.Append(SharedString(kVoidCertificateEntry));
  }
  if (const AdminData* data = DataOrNull()) {
    AppendPemFileNames(names, data->SmimePrivateKeyFolder());
  }
  return names;
}

StringArray ListSmimePublicKeyFiles() {
  StringArray names;
  if (const AdminData* data = DataOrNull()) {
    AppendPemFileNames(names, data->SmimePublicKeyFolder());
  }
  return names;
}

bool IsJunkFolderActionAllowed() {
  AppContext* context = GetAppContext();
  if (context != nullptr && context->GetConfig() != nullptr &&
      context->GetConfig()->GetIntByName(keyname::AdminBRFQueryStatus) == 2) {
    return true;
  }
  return IsContentFilterAddOnEnabled() != 0;
}

SharedString QuoteText(const SharedString& text) {
  return SharedString("\"") + text + "\"";
}

bool IsPlainProgramFileName(const SharedString& fileName) {
  // Refusing '/' keeps the name from leading into another folder; "." and ".." hold no slash and
  // need tests of their own.
  return !fileName.IsEmpty() && fileName.CountChar('/') == 0 && !(fileName == SharedString(".")) &&
         !(fileName == SharedString("..")) && !(fileName == SharedString(kConfigFileName)) &&
         !(fileName == SharedString(kPasswordKeyFileName));
}

bool SaveWideListInProgramFolder(const SharedString& fileName, const WideStringArray& lines) {
  // The name comes from what the administrator typed: a plain name of the program folder only,
  // never the configuration or its key file.
  if (!IsPlainProgramFileName(fileName)) {
    return false;
  }
  AppContext* context = GetAppContext();
  // With an empty folder the joined path would be the bare name, which resolves against the
  // current directory, so nothing is written then.
  if (context == nullptr || context->ProgramFolder().IsEmpty()) {
    return false;
  }
  return lines.SaveWideLines(context->ProgramFolder() + fileName, kEncodingUtf8);
}

bool SplitColonFields(const SharedString& text, SharedString& out1, SharedString& out2,
                      SharedString& out3, SharedString& out4) {
  // Each split shortens rest: "a:b:c:d:e" gives "a", "b", "c" and "d:e", while "a:b:c" gives "a",
  // "b", "c" and leaves out4 as the caller passed it. Because of the copy, an output may be the
  // same object as text.
  SharedString rest = text;
  if (!rest.SplitAtChar(':', out1) || !rest.SplitAtChar(':', out2)) {
    return false;
  }
  SharedString third;
  if (rest.SplitAtChar(':', third)) {
    out3 = third;
    out4 = rest;
  } else {
    out3 = rest;
  }
  return true;
}

void ReportDataFileWriteFailure(const char* fileName) {
  AdminMessage(kMessageIconError, kAdminTitle)
      .AppendText(GetLocalizedText(kRowUnableToWriteFile))
      .AppendText(fileName)
      .AppendText("!")
      .Apply(AdminMessage::Show);
}

} // namespace brask
