// The tests of the attachment list: blocked names, exploits, and the image, PDF, RAR, ZIP and
// e-card spam tests with their check. A part's display name comes from the sender: it is only
// ever compared as text here, never opened, split as a real path or used as a pattern.
#include "config/config_keys.h"
#include "foundation/path_helpers.h"
#include "foundation/text_slice.h"
#include "foundation/wide_case.h"
#include "mailformat/file_type_probe.h"
#include "pipeline/check_gate.h"
#include "pipeline/content_checks.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/processing_switches.h"

#include <string>
#include <vector>

namespace brask {

namespace {

// Names longer than this give no parts when split into folder, name and extension.
constexpr int32_t kLongestSplitName = 260;

bool IsArchiveEntry(const MimePartInfo& part) {
  return part.kind == kPartInZip || part.kind == kPartInRar;
}

// A range test, so it relies on the program types having neighbouring codes: a code placed between
// the two ends counts as executable here without further changes.
bool IsExecutableType(int32_t type) {
  return type >= kFileTypeDosProgram && type <= kFileTypeLeProgram;
}

// Also a range test over neighbouring codes. IsPictureAtLeast applies it both to the type stored
// with the part and to the type that ImageDimensions returns.
bool IsPictureType(int32_t type) {
  return type >= kFileTypeBmp && type <= kFileTypePng;
}

bool IsAsciiAlnum(char16_t ch) {
  return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

char16_t AsciiLower(char16_t ch) {
  return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + (u'a' - u'A')) : ch;
}

// Positions count from 1 and GetAt returns false past the last one, which ends the loop. The first
// match decides, and an empty list matches nothing.
bool MatchesAnyPattern(const WideString& name, const WideStringArray& patterns) {
  WideString pattern;
  for (uint32_t position = 1; patterns.GetAt(position, pattern); ++position) {
    if (WideSlice(name).MatchPattern(pattern)) {
      return true;
    }
  }
  return false;
}

// Folds one character into one character, so the copy keeps the length of the text and the search
// can work on plain indexes.
std::u16string Folded(const WideString& text) {
  std::u16string folded(text.Data(), static_cast<size_t>(text.Length()));
  for (char16_t& ch : folded) {
    ch = WideCharFold(ch);
  }
  return folded;
}

// The text holds what, as plain text with case ignored (WideCharFold). Both come from the sender,
// so the search is Knuth-Morris-Pratt: linear in both lengths, whatever they hold.
bool HoldsTextNoCase(const WideString& text, const WideString& what) {
  // An empty what must stop here: the search below reads p[0], and a part without a name must not
  // count as named by the subject.
  if (what.IsEmpty() || what.Length() > text.Length()) {
    return false;
  }
  const std::u16string t = Folded(text);
  const std::u16string p = Folded(what);
  // border[i]: the length of the longest proper border of p[0..i].
  std::vector<size_t> border(p.size(), 0);
  // Each step extends the border of the previous prefix or falls back to the next shorter one. For
  // "abab" the borders are 0, 0, 1, 2: the last two characters repeat the first two.
  for (size_t i = 1, k = 0; i < p.size(); ++i) {
    while (k > 0 && p[i] != p[k]) {
      k = border[k - 1];
    }
    if (p[i] == p[k]) {
      ++k;
    }
    border[i] = k;
  }
  for (size_t i = 0, k = 0; i < t.size(); ++i) {
    // A mismatch shortens the matched length k but never moves i back. Searching "abab" in
    // "abaabab", the second "a" of the "aa" arrives with k = 3, falls to 1, then to 0, and starts
    // a new match that completes at the end.
    while (k > 0 && t[i] != p[k]) {
      k = border[k - 1];
    }
    // Returning as soon as k reaches the pattern length also keeps p[k] in range on the next turn.
    if (t[i] == p[k] && ++k == p.size()) {
      return true;
    }
  }
  return false;
}

bool ContainsNoCase(const WideString& text, const char16_t* pattern) {
  return WideSlice(text).ContainsPatternNoCase(WideSlice::FromCString(pattern));
}

// The subject rule of the PDF, RAR and ZIP spam tests: a blank subject, one that is blank after a
// short prefix ("Re: "), or one that holds the part's name or its base name.
bool SubjectNamesPart(const WideString& subject, const WideString& name) {
  if (subject.IsBlank()) {
    return true;
  }
  // Only this slice moves past the prefix; the subject stays whole for the name search below.
  WideSlice rest(subject);
  if (rest.SkipShortPrefix() && WideString::FromSlice(rest).IsBlank()) {
    return true;
  }
  // HoldsTextNoCase rejects an empty second text, so a name whose base name is empty cannot match
  // every subject.
  return HoldsTextNoCase(subject, name) || HoldsTextNoCase(subject, FileBaseNameWide(name));
}

// The one attachment of a message with a blank text that passes accept, or null: null also when
// any attachment fails it or there is more than one.
template <typename Accept>
const MimePartInfo* OnlyAttachment(const MailMessage& message, const WideString& text,
                                   Accept accept) {
  // Any visible text in the message rules it out before a single part is looked at.
  if (!text.IsBlank()) {
    return nullptr;
  }
  const MimePartInfo* found = nullptr;
  for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
    const MimePartInfo& part = *message.parts.At(position);
    // Parts of other kinds neither count nor disqualify, so the entries unpacked from an attached
    // archive do not turn one attachment into several.
    if (part.kind != kPartAttachment) {
      continue;
    }
    // The order of the parts makes no difference: one accepted and one rejected attachment give
    // null whichever comes first, and so do two accepted ones.
    if (!accept(part) || found != nullptr) {
      return nullptr;
    }
    found = &part;
  }
  return found;
}

// Whether the part is a picture at least minHeight high and minWidth wide, by its file's header.
bool IsPictureAtLeast(const MimePartInfo& part, uint32_t minHeight, uint32_t minWidth) {
  // The type stored with the part is tested first, so the file of a part that is no picture is not
  // opened for its size.
  if (!IsPictureType(part.fileType)) {
    return false;
  }
  uint32_t height = 0;
  uint32_t width = 0;
  // The type found while reading the size must be a picture type as well, since a part can be
  // marked as a picture and still give no usable header. With both limits 0, any picture that
  // passes this type test is large enough.
  return IsPictureType(ImageDimensions(part.Path(), height, width)) && height >= minHeight &&
         width >= minWidth;
}

// A negative setting becomes 0, which means no lower limit. Cast directly, -1 would become
// 4294967295 and no real picture could reach it.
uint32_t SizeSetting(const ConfigStore& config, const char* key) {
  const int32_t value = config.GetIntByName(key);
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

} // namespace

// Reports the first part, in list order, whose name is blocked. With invert the patterns are a
// list of permitted names, and the first name that matches none of them is reported. nameOut is
// written only when the result is true.
bool FindBlockedAttachment(const MailMessage& message, const WideStringArray& patterns,
                           WideString& nameOut, bool invert, bool inArchive) {
  // Needed for invert: with no patterns every name would fail to match, and every attachment would
  // be reported.
  if (patterns.IsEmpty()) {
    return false;
  }
  for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
    const MimePartInfo& part = *message.parts.At(position);
    // These kinds are passed over in both modes. Without this, an inverted list would report the
    // HTML body of a message because its name is not among the permitted ones.
    if (part.kind == kPartTnef || part.kind == kPartHtmlBody || part.kind == kPartWholeMessage ||
        (IsArchiveEntry(part) && !inArchive)) {
      continue;
    }
    // Blocked means a match without invert or no match with it: true != false and false != true
    // both report the part, the other two combinations let it pass.
    if (MatchesAnyPattern(part.displayName, patterns) != invert) {
      nameOut = part.displayName;
      return true;
    }
  }
  return false;
}

// Runs the name test once per recipient with the patterns gathered for that recipient. The first
// recipient whose patterns hit decides for the whole message, and nameOut then holds the name
// found for that recipient.
bool MatchUserAttachmentRules(const RecipientArray& recipients, const MailMessage& message,
                              const StringArray& addressPatterns, const WideStringArray& patterns,
                              WideString& nameOut, bool inArchive) {
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    // Declared inside the loop so that the patterns of one recipient are not applied to the next.
    WideStringArray gathered;
    if (CollectUserValues(recipient, addressPatterns, patterns, gathered) &&
        FindBlockedAttachment(message, gathered, nameOut, false, inArchive)) {
      return true;
    }
  }
  return false;
}

bool HasClsidExtension(const WideString& name) {
  // Both braces are looked for before the split, so ordinary names leave early. Names beyond the
  // limit would give no extension to test anyway.
  if (name.Length() > kLongestSplitName || FindWideChar(name.Data(), name.Length(), u'{') < 0 ||
      FindWideChar(name.Data(), name.Length(), u'}') < 0) {
    return false;
  }
  WideString drive;
  WideString folder;
  WideString base;
  WideString extension;
  SplitPathWide(name, drive, folder, base, extension);
  // A dot, two braces, 32 digits and four hyphens make 39 characters. The test also keeps the
  // fixed indexes below, up to 38, inside the extension.
  if (extension.Length() < 39) {
    return false;
  }
  const char16_t* e = extension.Data();
  // Only the frame of ".{8-4-4-4-12}" is compared: braces at 1 and 38, hyphens at 10, 15, 20 and
  // 25. The characters between them are not tested, and text after the closing brace does not
  // prevent a match.
  return e[1] == u'{' && e[10] == u'-' && e[15] == u'-' && e[20] == u'-' && e[25] == u'-' &&
         e[38] == u'}';
}

// Compares the last extension with the short run of letters and digits before it. In
// "photo.jpg.exe" the last dot is at 9 and the run starts at 6, so "jpg" and "exe" are compared,
// differ, and the result is true.
bool HasDoubleExtension(const WideString& name) {
  const char16_t* chars = name.Data();
  int32_t end = name.Length();
  if (name.CountChar(u'.') < 2) {
    return false;
  }
  // Blanks at the end are left out, so "photo.jpg.exe" followed by spaces gets the same answer and
  // the length of the last extension stays right.
  while (end > 0 && IsWideSpaceChar(chars[end - 1])) {
    --end;
  }
  int32_t lastDot = end - 1;
  while (lastDot >= 0 && chars[lastDot] != u'.') {
    --lastDot;
  }
  if (lastDot < 0) {
    return false;
  }
  // The earlier extension: read backwards from the last dot up to the dot before it, the start
  // of the name or the first character that is neither a letter nor a digit.
  int32_t start = lastDot;
  while (start > 0 && chars[start - 1] != u'.' && IsAsciiAlnum(chars[start - 1])) {
    --start;
  }
  const int32_t earlierLength = lastDot - start;
  if (earlierLength < 1 || earlierLength > 4) {
    return false;
  }
  bool allDigits = true;
  for (int32_t i = start; i < lastDot; ++i) {
    allDigits = allDigits && IsWideDigitChar(chars[i]);
  }
  // A number before the extension is not an extension, so "report.2024.pdf" gives false.
  if (allDigits) {
    return false;
  }
  // Not the same extension twice (ASCII case ignored).
  const int32_t lastLength = end - lastDot - 1;
  // Different lengths cannot be the same extension, so "backup.tar.gz" (3 against 2) is already
  // decided here. Past this point both runs have the same length, which keeps the loop below
  // within the name.
  if (lastLength != earlierLength) {
    return true;
  }
  for (int32_t i = 0; i < earlierLength; ++i) {
    if (AsciiLower(chars[start + i]) != AsciiLower(chars[lastDot + 1 + i])) {
      return true;
    }
  }
  return false;
}

// Walks the parts in order and stops at the first hit, so one exploit is reported for a message
// that has several. Within a part the program tests come first, then the password test for archive
// entries or the name tests for the others. On false, kindOut and nameOut keep their values.
bool FindAttachmentExploit(const MailMessage& message, bool clsid, bool dotAtEnd,
                           bool doubleExtension, bool passwordArchive, bool executable,
                           bool executableInArchive, bool passwordInArchive, int32_t& kindOut,
                           WideString& nameOut) {
  // Every password state gives kind 6, nested in another archive or not.
  static_cast<void>(passwordInArchive);
  if (message.parts.IsEmpty() || !(clsid || dotAtEnd || doubleExtension || passwordArchive ||
                                   executable || executableInArchive)) {
    return false;
  }
  WideString archiveName;
  const auto found = [&](int32_t kind, const WideString& name) {
    kindOut = kind;
    nameOut = name;
    return true;
  };
  for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
    const MimePartInfo& part = *message.parts.At(position);
    const WideString& name = part.displayName;
    // Remembers the latest archive seen, whose name is shown for the entries after it. This relies
    // on an archive standing before its entries in the list; a nested archive replaces the outer
    // name.
    if (part.fileType == kFileTypeZip || part.fileType == kFileTypeRar) {
      archiveName = name;
    }
    // The type of the part decides here, not its name, so a renamed program is still found. Each
    // place has its own switch: a program inside an archive is reported only with
    // executableInArchive on.
    if ((executable || executableInArchive) && IsExecutableType(part.fileType) &&
        !part.HasNoFile()) {
      if (IsArchiveEntry(part) && executableInArchive) {
        return found(kExploitExecutableInArchive, name);
      }
      if (!IsArchiveEntry(part) && executable) {
        return found(kExploitExecutable, name);
      }
    }
    if (IsArchiveEntry(part)) {
      if (passwordArchive && part.detail >= 1 && part.detail <= 3) {
        if (archiveName.IsEmpty()) {
          return found(kExploitPasswordArchive, name);
        }
        // The name shown joins archive and entry: "docs.zip" and "plan.doc" give "docs.zip
        // [plan.doc]".
        WideString shown = archiveName;
        shown.AppendCString(u" [");
        shown += name;
        shown += u']';
        return found(kExploitPasswordArchive, shown);
      }
      // Entries of archives never reach the three name tests below; those apply only to parts
      // carried by the message itself.
      continue;
    }
    // The length test protects the index for a part without a name. This test stands before the
    // double extension, so "a.exe." is reported as a dot at the end when both are on.
    if (dotAtEnd && name.Length() > 0 && name.Data()[name.Length() - 1] == u'.') {
      return found(kExploitDotAtEnd, name);
    }
    if (clsid && HasClsidExtension(name)) {
      return found(kExploitClsid, name);
    }
    if (doubleExtension && HasDoubleExtension(name)) {
      return found(kExploitDoubleExtension, name);
    }
  }
  return false;
}

bool HasOnlyHtmlParts(const MailMessage& message) {
  bool inline5 = false;
  for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
    const int32_t kind = message.parts.At(position)->kind;
    if (kind == kPartAttachment || kind == kPartInZip || kind == kPartInRar ||
        kind == kPartUuencoded) {
      return false;
    }
    // Needs at least one inline part: a message with none gives false even though no part ruled it
    // out. Kinds not named in this loop, such as the HTML body, have no influence.
    inline5 = inline5 || kind == kPartHtmlInline;
  }
  return inline5;
}

bool IsEmptyHtmlPictureSpam(const MailMessage& message, const WideString& text,
                            const WideString& htmlText, const WideString& htmlSource) {
  // The blank texts show that the reader sees no words, so a picture tag in the source is all the
  // message has to show.
  return text.IsBlank() && htmlText.IsBlank() && HasOnlyHtmlParts(message) &&
         WideSlice(htmlSource).Find(WideSlice::FromCString(u"<img "), kTextIgnoreCase) >= 0;
}

bool IsBackgroundPictureSpam(const MailMessage& message, const WideString& htmlSource,
                             uint32_t minHeight, uint32_t minWidth) {
  // The source must show a picture carried in the message itself ("cid:") and hold no link of the
  // listed form. These text tests run before any picture file is opened.
  if (!HasOnlyHtmlParts(message) || ContainsNoCase(htmlSource, u"href=\"http:") ||
      !ContainsNoCase(htmlSource, u"<img ") || !ContainsNoCase(htmlSource, u"src=\"cid:")) {
    return false;
  }
  for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
    const MimePartInfo& part = *message.parts.At(position);
    if (part.kind == kPartHtmlInline && IsPictureAtLeast(part, minHeight, minWidth)) {
      return true;
    }
  }
  return false;
}

// Goes by the name alone; the stored file type is not looked at, unlike in the RAR and ZIP tests.
bool IsPdfSpam(const MailMessage& message, const WideString& text) {
  const MimePartInfo* part = OnlyAttachment(message, text, [](const MimePartInfo& p) {
    return WideSlice(p.displayName).EndsWithNoCase(WideSlice::FromCString(u".pdf"));
  });
  return part != nullptr && SubjectNamesPart(message.subject, part->displayName);
}

// Looks for a mismatch: the content is RAR while the name says ".zip". A RAR file under its own
// extension is not matched.
bool IsRarSpam(const MailMessage& message, const WideString& text) {
  const MimePartInfo* part = OnlyAttachment(message, text, [](const MimePartInfo& p) {
    return p.fileType == kFileTypeRar &&
           WideSlice(p.displayName).EndsWithNoCase(WideSlice::FromCString(u".zip"));
  });
  return part != nullptr && SubjectNamesPart(message.subject, part->displayName);
}

// Goes by the file type alone, so a ZIP file counts under any name.
bool IsZipSpam(const MailMessage& message, const WideString& text) {
  const MimePartInfo* part = OnlyAttachment(
      message, text, [](const MimePartInfo& p) { return p.fileType == kFileTypeZip; });
  return part != nullptr && SubjectNamesPart(message.subject, part->displayName);
}

// Both halves are needed: one of the card words in the subject and the link pattern in the text.
bool IsEcardSpam(const MailMessage& message, const WideString& text) {
  const WideString& subject = message.subject;
  return (ContainsNoCase(subject, u" ecard ") || ContainsNoCase(subject, u" e-card ") ||
          ContainsNoCase(subject, u" card ") || ContainsNoCase(subject, u" postcard ")) &&
         ContainsNoCase(text, u"http://#.#.#.#/");
}

bool IsEmptyPictureSpam(const MailMessage& message, const WideString& text,
                        const WideString& htmlText, uint32_t minHeight, uint32_t minWidth) {
  if (!text.IsBlank() || !htmlText.IsBlank()) {
    return false;
  }
  for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
    const MimePartInfo& part = *message.parts.At(position);
    if (part.kind == kPartAttachment) {
      // Returns at the first attachment either way, so a large picture behind a small one or
      // behind a document does not count.
      return IsPictureAtLeast(part, minHeight, minWidth); // only the first is looked at
    }
  }
  return false;
}

void CheckImageSpam(const ConfigStore& config, const ContentRuleLists& /*rules*/,
                    const SpoolMessage& entry, InboundMessageState& state) {
  using namespace keyname;
  const bool emptyHtml = SwitchOn(config, InboundBlockEMP);
  const bool background = SwitchOn(config, InboundBlockMBP);
  const bool pdf = SwitchOn(config, InboundBlockAPD);
  const bool archives = SwitchOn(config, InboundBlockRRZ);
  const bool ecard = SwitchOn(config, InboundBlockGRE);
  const bool emptyPicture = SwitchOn(config, InboundBlockMLP);
  // The gate stands last because it can append a tag to the exclusion tags. With every switch off
  // it is not asked, and no tag is left for a check that would not have run.
  if (!(emptyHtml || background || pdf || archives || ecard || emptyPicture) ||
      !PassesCheckGate(config, CheckStep::kImageSpam, state.gate, entry, state.exclusionTags)) {
    return;
  }
  const MailMessage& message = state.message;
  int32_t kind = 0;
  // The chain stops at the first match, so its order decides which kind is recorded when several
  // would fit. The size settings are read only when their own test is reached.
  if (emptyHtml &&
      IsEmptyHtmlPictureSpam(message, state.joinedText, state.joinedHtmlText, state.joinedHtml)) {
    kind = kImageSpamEmptyHtmlPicture;
  } else if (background && IsBackgroundPictureSpam(message, state.joinedHtml,
                                                   SizeSetting(config, InboundBlockMBPHeight),
                                                   SizeSetting(config, InboundBlockMBPWidth))) {
    kind = kImageSpamBackgroundPicture;
  } else if (pdf && IsPdfSpam(message, state.joinedText)) {
    kind = kImageSpamPdf;
  } else if (archives && IsRarSpam(message, state.joinedText)) {
    kind = kImageSpamRar;
  } else if (archives && IsZipSpam(message, state.joinedText)) {
    kind = kImageSpamZip;
  } else if (ecard && IsEcardSpam(message, state.joinedText)) {
    kind = kImageSpamEcard;
  } else if (emptyPicture && IsEmptyPictureSpam(message, state.joinedText, state.joinedHtmlText,
                                                SizeSetting(config, InboundBlockMLPHeight),
                                                SizeSetting(config, InboundBlockMLPWidth))) {
    kind = kImageSpamEmptyPicture;
  }
  // Without a match nothing is written: the check only ever sets the reason flag and does not
  // clear one.
  if (kind != 0) {
    state.imageSpamKind = kind;
    state.reasons[static_cast<size_t>(kReasonImageSpam)] = 1;
  }
}

} // namespace brask
