// The record sheets, their pages and runners.
#include "panel/shell/record_sheets.h"

#include "config/data_files.h"
#include "panel/resources/record_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/sim_dialog.h"
#include "panel/shell/validators.h"

#include <wx/choice.h>

#include <memory>

namespace brask {

wxIMPLEMENT_CLASS(Cwm_AliasPropSheet, Cwm_BasePropSheet);
wxIMPLEMENT_CLASS(Cwm_BlockPropSheet, Cwm_BasePropSheet);
wxIMPLEMENT_CLASS(Cwm_UserPropSheet, Cwm_BasePropSheet);

namespace {

// The text of a record field as the page shows it: without its trailing blanks.
wxString FieldForPage(const SharedString& field) {
  SharedString text = field;
  text.TrimRightBlanks();
  return WxFromAnsi(text);
}

// The Windows-1252 form of a validated page text (the page refused anything else).
SharedString FieldFromPage(const wxString& text) {
  return AnsiFromWxOrQuestionMarks(text);
}

// Binds the text changes of the ids to the page's OnControlChanged.
void BindTextChanges(SettingsPage& page, std::initializer_list<int32_t> ids) {
  for (const int32_t id : ids) {
    page.Bind(
        wxEVT_TEXT, [&page](wxCommandEvent& /*event*/) { page.OnControlChanged(); }, id);
  }
}

// One field chain: the text, its length limit, not blank, an SMTP address when asked, and a text
// the file can hold.
void ExchangeRecordText(CDataExchange& dx, int32_t id, wxString& value, int32_t maxLength,
                        bool smtpAddress) {
  DdxText(dx, id, value);
  DdxLimitedText(dx, id, value, maxLength);
  ValidateNotBlank(dx, value);
  if (smtpAddress) {
    ValidateSmtpAddress(dx, value, false);
  }
  ValidateRecordText(dx, value);
}

// What differs between the three runners.
template <class File, class Page>
struct RecordSheetKind {
  std::unique_ptr<File> AdminData::*file;
  const char* pageName;
  const MessageRow* caption;
  const MessageRow* notFound;
  bool reuseDeleted; // a new record takes the place of the first deleted one
  void (*load)(const File& file, Page& page);
  void (*store)(File& file, const Page& page);
};

void ShowRecordNotFound(const MessageRow& text) {
  AdminMessage(kMessageIconError, kAdminTitle)
      .AppendText(GetLocalizedText(text))
      .Apply(AdminMessage::Show);
}

// On OK: a new record started (at the end, or in a deleted record's place), the page's fields
// stored, and the record written now, so that a failed write is reported by the runner rather
// than when the file later moves on. False when starting or writing the record failed.
template <class File, class Page>
bool StoreRecord(File& file, uint32_t recordNumber, const Page& page,
                 const RecordSheetKind<File, Page>& kind) {
  if (recordNumber == 0 && !file.AppendRecord(kind.reuseDeleted)) {
    return false;
  }
  kind.store(file, page);
  return file.WriteCurrent();
}

// The runner's steps: lock, the file, the sheet with its page, the record into the page, the
// modal run, on OK the record stored and written, unlock.
template <class Sheet, class File, class Page>
int RunRecordSheet(wxWindow* parent, uint32_t recordNumber,
                   const RecordSheetKind<File, Page>& kind) {
  if (LockDataFiles() == 0) {
    return -1;
  }
  AdminData* data = AdminData::Get();
  File* file = data != nullptr ? (data->*kind.file).get() : nullptr;
  int result = -1;
  if (file != nullptr) {
    Sheet sheet(parent, GetLocalizedText(*kind.caption), 0);
    auto owned = std::make_unique<Page>(DialogResourceName(kind.pageName));
    Page& page = *owned;
    sheet.AddPage(std::move(owned));
    if (recordNumber != 0 && !file->GoTo(recordNumber)) {
      ShowRecordNotFound(*kind.notFound);
    } else {
      if (recordNumber != 0) {
        kind.load(*file, page);
      }
      result = sheet.DoModal();
      if (result == 1 && !StoreRecord(*file, recordNumber, page, kind)) {
        ReportDataFileWriteFailure(File::kFileName);
        result = -1;
      }
    }
  }
  UnlockDataFiles();
  return result;
}

void LoadAlias(const AliasDataFile& file, AliasPage& page) {
  page.fromAddress = FieldForPage(file.FromAddress());
  page.toAddress = FieldForPage(file.ToAddress());
  page.deliverToOriginal = file.Keep() ? 1 : 0;
}

void StoreAlias(AliasDataFile& file, const AliasPage& page) {
  file.PutText(AliasDataFile::kSourceOffset, AliasDataFile::kSourceWidth,
               FieldFromPage(page.fromAddress));
  file.PutText(AliasDataFile::kTargetOffset, AliasDataFile::kTargetWidth,
               FieldFromPage(page.toAddress));
  file.PutMark(AliasDataFile::kKeepOffset, page.deliverToOriginal != 0);
}

void LoadBlock(const BlockDataFile& file, BlockAdrPage& page) {
  page.kind = file.Type();
  page.value = FieldForPage(file.BlockedValue());
}

void StoreBlock(BlockDataFile& file, const BlockAdrPage& page) {
  file.PutNumber(BlockDataFile::kGroupOffset, BlockDataFile::kGroupWidth, 0);
  // No kind selected (the record's kind is one the list does not offer): the stored kind stays.
  if (page.kind >= 0) {
    file.PutNumber(BlockDataFile::kTypeOffset, BlockDataFile::kTypeWidth,
                   static_cast<uint32_t>(page.kind));
  }
  file.PutText(BlockDataFile::kValueOffset, BlockDataFile::kValueWidth, FieldFromPage(page.value));
}

void LoadUser(const UserDataFile& file, UserAdrPage& page) {
  page.name = FieldForPage(file.UserName());
  page.address = FieldForPage(file.FromAddress());
}

void StoreUser(UserDataFile& file, const UserAdrPage& page) {
  file.PutText(UserDataFile::kNameOffset, UserDataFile::kNameWidth, FieldFromPage(page.name));
  file.PutText(UserDataFile::kAddressOffset, UserDataFile::kAddressWidth,
               FieldFromPage(page.address));
}

} // namespace

void ValidateRecordText(CDataExchange& dx, const wxString& value) {
  if (dx.Failed() || !dx.IsSaving()) {
    return;
  }
  SharedString ansi;
  int32_t bad = 0;
  wxUniChar refused;
  if (!AnsiFromWx(value, ansi, &bad)) {
    refused = value[static_cast<size_t>(bad)];
  } else {
    const wxString::size_type at = value.find_first_of(wxString("\r\n", 2) + wxUniChar(0));
    if (at == wxString::npos) {
      return;
    }
    refused = value[at];
  }
  wxString text = WxFromAnsi(GetLocalizedText(kRowRecordCharacter));
  text.Replace("<CHAR>", CharacterNameForMessage(refused));
  dx.Refuse(text);
}

bool RecordPage::OnInitDialog() {
  RefreshControlStates();
  return SettingsPage::OnInitDialog();
}

AliasPage::AliasPage(const SharedString& templateName) : RecordPage(templateName) {
}

bool AliasPage::OnInitDialog() {
  BindTextChanges(*this, {kCtlAliasFrom, kCtlAliasTo});
  Bind(
      wxEVT_CHECKBOX, [this](wxCommandEvent& /*event*/) { OnControlChanged(); }, kCtlAliasKeep);
  return RecordPage::OnInitDialog();
}

void AliasPage::DoDataExchange(CDataExchange& dx) {
  ExchangeRecordText(dx, kCtlAliasFrom, fromAddress, kRecordAddressLength, true);
  ExchangeRecordText(dx, kCtlAliasTo, toAddress, kRecordAddressLength, true);
  DdxCheck(dx, kCtlAliasKeep, deliverToOriginal);
}

BlockAdrPage::BlockAdrPage(const SharedString& templateName) : RecordPage(templateName) {
}

bool BlockAdrPage::OnInitDialog() {
  if (auto* kinds = dynamic_cast<wxChoice*>(FindWindow(kCtlBlockKind))) {
    for (const MessageRow* row : {&kRowBlockKindIp, &kRowBlockKindHost, &kRowBlockKindSender}) {
      kinds->Append(WxFromAnsi(GetLocalizedText(*row)));
    }
  }
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent& /*event*/) { OnControlChanged(); }, kCtlBlockKind);
  BindTextChanges(*this, {kCtlBlockValue});
  return RecordPage::OnInitDialog();
}

void BlockAdrPage::DoDataExchange(CDataExchange& dx) {
  DdxSelectionIndex(dx, kCtlBlockKind, kind);
  ExchangeRecordText(dx, kCtlBlockValue, value, kRecordAddressLength, false);
}

UserAdrPage::UserAdrPage(const SharedString& templateName) : RecordPage(templateName) {
}

bool UserAdrPage::OnInitDialog() {
  BindTextChanges(*this, {kCtlUserAddress, kCtlUserName});
  return RecordPage::OnInitDialog();
}

void UserAdrPage::DoDataExchange(CDataExchange& dx) {
  ExchangeRecordText(dx, kCtlUserName, name, kRecordNameLength, false);
  ExchangeRecordText(dx, kCtlUserAddress, address, kRecordAddressLength, true);
}

int RunAliasRecordSheet(wxWindow* parent, uint32_t recordNumber) {
  static constexpr RecordSheetKind<AliasDataFile, AliasPage> kKind = {&AdminData::aliasFile,
                                                                      kAliasPageName,
                                                                      &kRowCaptionSmtpForwarding,
                                                                      &kRowRecordNotFoundAlias,
                                                                      false,
                                                                      LoadAlias,
                                                                      StoreAlias};
  return RunRecordSheet<Cwm_AliasPropSheet>(parent, recordNumber, kKind);
}

int RunBlockRecordSheet(wxWindow* parent, uint32_t recordNumber) {
  static constexpr RecordSheetKind<BlockDataFile, BlockAdrPage> kKind = {&AdminData::blockFile,
                                                                         kBlockPageName,
                                                                         &kRowCaptionSmtpBlocking,
                                                                         &kRowRecordNotFoundBlock,
                                                                         false,
                                                                         LoadBlock,
                                                                         StoreBlock};
  return RunRecordSheet<Cwm_BlockPropSheet>(parent, recordNumber, kKind);
}

int RunUserRecordSheet(wxWindow* parent, uint32_t recordNumber) {
  static constexpr RecordSheetKind<UserDataFile, UserAdrPage> kKind = {&AdminData::userFile,
                                                                       kUserPageName,
                                                                       &kRowCaptionUserAddress,
                                                                       &kRowRecordNotFoundUser,
                                                                       true,
                                                                       LoadUser,
                                                                       StoreUser};
  return RunRecordSheet<Cwm_UserPropSheet>(parent, recordNumber, kKind);
}

} // namespace brask
