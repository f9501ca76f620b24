// The administration program's one data object: the five shared data files opened together under
// the data lock file "BRASKDTB.LCK" (the server takes the same lock before it opens them), the
// lock count of nested users, the record deletions of the list dialogs, and the reference data of
// the configuration pages (the country list, the S/MIME folders) with a few small page services.
//
// Window thread only: the object's Lock is never switched on.
#pragma once

#include "config/data_files.h"
#include "foundation/lock.h"
#include "foundation/lock_file.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace brask {

class AdminData : public Lock {
public:
  // Names the lock file, builds the country list and the S/MIME folders (from "SMIMEPath" of the
  // current AppContext's store, else its program folder); opens nothing.
  AdminData();
  AdminData(const AdminData&) = delete;
  AdminData& operator=(const AdminData&) = delete;
  // Closes the data files when they are open.
  ~AdminData() override;

  // The one instance (null before it is made and after ReleaseAdminData).
  static AdminData* Get();
  // Makes the one instance (replacing any earlier one, whose files are closed).
  static AdminData* Create();

  // Takes the lock file with one attempt, then opens "DataDumm.DAT", "DataUser.DAT",
  // "DataAlia.DAT", "DataBloc.DAT" and "DATACONF.DAT" in this order (a missing file is created;
  // an empty "DATACONF.DAT" gets one blank record). Any failure closes what was opened and
  // releases the lock file.
  [[nodiscard]] bool OpenDataFiles();
  // Closes the files in the order DataDumm, DataUser, DataAlia, DataBloc, DATACONF (each writes
  // its changed record), then releases the lock file. A file whose changed record cannot be
  // written is named in an error message. Returns 1.
  int CloseDataFiles();

  bool AreDataFilesOpen() const { return dummyFile != nullptr; }

  // Writes '*' into byte 1 of record n and goes back to the record that was current; the result
  // is that of going back (non-zero when that record exists). 0 when the files are closed.
  int DeleteAliasRecord(uint32_t n);
  int DeleteBlockRecord(uint32_t n);
  int DeleteUserRecord(uint32_t n);

  // A copy of the country list ("code - name" entries in table order).
  StringArray CountryList() const;
  // The first country entry that begins with text (case significant), else the text itself.
  SharedString FindCountryEntry(const SharedString& text) const;

  const SharedString& SmimeCertificateFolder() const { return certificateFolder_; }

  const SharedString& SmimePrivateKeyFolder() const { return privateKeyFolder_; }

  const SharedString& SmimePublicKeyFolder() const { return publicKeyFolder_; }

  // The open data files, null while closed; read directly by the sheets and grids.
  std::unique_ptr<DummyDataFile> dummyFile;
  std::unique_ptr<UserDataFile> userFile;
  std::unique_ptr<BlockDataFile> blockFile;
  std::unique_ptr<ConfDataFile> confFile;
  std::unique_ptr<AliasDataFile> aliasFile;

private:
  LockFile lockFile_;
  StringArray countries_;
  SharedString certificateFolder_;
  SharedString privateKeyFolder_;
  SharedString publicKeyFolder_;
};

// The pause between two attempts of LockDataFiles. The program's waiter waits until the clock's
// second changes and then more than 3 seconds (AppContext::WaitSeconds), without running window
// events. Tests put a shorter one in; an empty function restores the program's.
using LockPauseFunction = std::function<void()>;
void SetLockPause(LockPauseFunction pause);

// Attempts of LockDataFiles before it gives up.
inline constexpr int kLockAttempts = 5;

// 1 when the data files are open for the caller (opened now, or already open for an outer
// caller), 0 when they cannot be locked after five attempts or Cancel in the wait dialog (the
// user has been told). Every 1 must be matched by one UnlockDataFiles.
int LockDataFiles();
// Ends one use; the last one closes the data files and clears the "Locked" indicator. Returns 1.
int UnlockDataFiles();
// Number of LockDataFiles calls not yet matched by UnlockDataFiles.
int32_t DataLockCount();
// Closes the data files when open, deletes the one instance and forgets it.
void ReleaseAdminData();

// Shows "Unable to write " with the data file's name and "!" (error icon, "Brask Admin").
void ReportDataFileWriteFailure(const char* fileName);

// Entry of the private-key lists that stands for "no certificate".
inline constexpr const char* kVoidCertificateEntry = "!!void-certificate!!";

// Names (without folder) of the files, not folders, named "*.pem" in the certificate folder,
// sorted by name; empty when the folder is missing.
StringArray ListSmimeCertificateFiles();
// The same in the private-key folder, after kVoidCertificateEntry when withVoidEntry is set.
StringArray ListSmimePrivateKeyFiles(int withVoidEntry);
// The same in the public-key folder.
StringArray ListSmimePublicKeyFiles();

// True when the setting "AdminBRFQueryStatus" is 2, else IsContentFilterAddOnEnabled.
bool IsJunkFolderActionAllowed();

// The text between double quotes.
SharedString QuoteText(const SharedString& text);

// True for a plain file name of the program folder that the program may write: no '/', not empty,
// "." or "..", and not the configuration or key file ("brask.ini", "brask.keys"). Any thread.
bool IsPlainProgramFileName(const SharedString& fileName);
// Writes lines into the program folder's file fileName, created anew through a temporary file, as
// UTF-8 with a byte-order mark. Only a plain file name (IsPlainProgramFileName) is taken;
// otherwise nothing is written and the result is false. True when every line was written.
bool SaveWideListInProgramFolder(const SharedString& fileName, const WideStringArray& lines);

// Splits text at its colons: out1 before the first, out2 between the first and the second; out3
// the rest when no third colon follows, else the text between the second and third, and out4 all
// after the third. False (out1, out2 possibly set; out3 and out4 unchanged) with fewer than two
// colons.
bool SplitColonFields(const SharedString& text, SharedString& out1, SharedString& out2,
                      SharedString& out3, SharedString& out4);

} // namespace brask
