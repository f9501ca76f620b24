// The data file and the part files handed to an administrator's program.
#include "pipeline/part_files.h"

#include "config/app_context.h"
#include "foundation/disk_file.h"

namespace brask {

namespace {

// The part files' positions in kPartFileSuffixes.
enum : int {
  kInfoFile = 0,
  kSubjectFile,
  kTextFile,
  kHtmlFile,
  kEnvelopeFile,
  kAddressFile,
  kDisplayNameFile,
  kAttachmentFile,
  kAttachmentNameFile,
};

// The item as one line: CR and LF become blanks.
SharedString OneLine(const SharedString& item) {
  SharedString line = item;
  line.ReplaceChar('\r', ' ');
  line.ReplaceChar('\n', ' ');
  return line;
}

WideString OneLine(const WideString& item) {
  WideString line = item;
  line.ReplaceAll(u"\r", u" ");
  line.ReplaceAll(u"\n", u" ");
  return line;
}

void AddLine(StringArray& lines, const SharedString& item) {
  lines.Append(OneLine(item));
}

void AddLine(WideStringArray& lines, const WideString& item) {
  lines.Append(OneLine(item));
}

SharedString Decimal(int32_t value) {
  return SharedString::FromInt(value);
}

// The writer of one call: the open data file and the delete list.
class PartFileWriter {
public:
  PartFileWriter(DiskFile& dataFile, StringArray& deleteList)
      : dataFile_(dataFile), deleteList_(deleteList) {}

  // Saves the lines as the part file of that position, puts it on the delete list and writes
  // its path into the data file. False when the save or the write fails.
  template <typename Lines, typename Save>
  bool Write(int position, const Lines& lines, Save save) {
    const SharedString path = dataFile_.Path() + kPartFileSuffixes[position];
    if (!save(lines, path)) {
      return false;
    }
    deleteList_.Append(path);
    return dataFile_.WriteLine(path.Data(), path.Length());
  }

  bool Ansi(int position, const StringArray& lines) {
    return Write(position, lines, [](const StringArray& items, const SharedString& path) {
      return items.SaveLines(path);
    });
  }

  bool Wide(int position, const WideStringArray& lines) {
    return Write(position, lines, [](const WideStringArray& items, const SharedString& path) {
      return items.SaveWideLines(path, kEncodingUtf16);
    });
  }

  bool EmptyLine() { return dataFile_.WriteLine("", 0); }

private:
  DiskFile& dataFile_;
  StringArray& deleteList_;
};

} // namespace

int WriteExternalPartFiles(SharedString& dataPathOut, StringArray& deleteList,
                           const SpoolMessage& received, const MailMessage& message,
                           const SharedString& line3Text, const SharedString& line4Text,
                           int32_t line7Number, int32_t line8Number, const SharedString& line1Text,
                           int32_t line2Number) {
  AppContext* context = GetAppContext();
  DiskFile dataFile;
  if (context == nullptr || !context->CreateTempFile(dataFile)) {
    return 0;
  }
  dataPathOut = dataFile.Path();
  deleteList.Append(dataPathOut);
  PartFileWriter writer(dataFile, deleteList);
  bool ok = dataFile.WriteLine(received.messagePath.Data(), received.messagePath.Length());

  StringArray info;
  AddLine(info, line1Text);
  AddLine(info, Decimal(line2Number));
  AddLine(info, line3Text);
  AddLine(info, line4Text);
  AddLine(info, received.peer.FirstAddress().ToText());
  AddLine(info, received.peer.name);
  AddLine(info, Decimal(line7Number));
  AddLine(info, Decimal(line8Number));
  ok = ok && writer.Ansi(kInfoFile, info);

  WideStringArray subject;
  AddLine(subject, message.subject);
  ok = ok && writer.Wide(kSubjectFile, subject);
  ok = ok && writer.Wide(kTextFile, message.textLines);
  ok = ok && writer.Wide(kHtmlFile, message.htmlLines);

  StringArray envelope;
  AddLine(envelope, received.sender.address);
  for (uint32_t i = 1; i <= received.recipients.Count(); ++i) {
    AddLine(envelope, received.recipients.At(i)->address);
  }
  ok = ok && writer.Ansi(kEnvelopeFile, envelope);

  // The first From entry (an empty line without one), then every To entry; the display names
  // in the same order.
  StringArray addresses;
  WideStringArray displayNames;
  const MailAddress* first = message.from.Count() != 0 ? message.from.At(1) : nullptr;
  AddLine(addresses, first != nullptr ? first->address : SharedString());
  AddLine(displayNames, first != nullptr ? first->displayName : WideString());
  for (uint32_t i = 1; i <= message.to.Count(); ++i) {
    AddLine(addresses, message.to.At(i)->address);
    AddLine(displayNames, message.to.At(i)->displayName);
  }
  ok = ok && writer.Ansi(kAddressFile, addresses);
  ok = ok && writer.Wide(kDisplayNameFile, displayNames);

  if (message.parts.Count() == 0) {
    ok = ok && writer.EmptyLine() && writer.EmptyLine();
  } else {
    StringArray files;
    WideStringArray names;
    for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
      AddLine(files, message.parts.At(i)->Path());
      AddLine(names, message.parts.At(i)->displayName);
    }
    ok = ok && writer.Ansi(kAttachmentFile, files) && writer.Wide(kAttachmentNameFile, names);
  }
  const bool closed = dataFile.Close();
  return ok && closed ? 1 : 0;
}

} // namespace brask
