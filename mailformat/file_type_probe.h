// The file-type and image-size probe: looks at the first bytes of a stored part file and tells
// whether it is a DOS or Windows program or library, a zip or RAR archive or a BMP, GIF, JPEG or
// PNG image, and for images also their size in pixels. The parser keeps the code of every part
// file in MimePartInfo::fileType; the image-spam checks compare the sizes with their settings and
// the archive checks look for the zip and RAR codes.
//
// Only headers are read (the chunk headers of a PNG, the segment headers of a JPEG up to its
// frame header), nothing is written, and a file whose structure does not check out gives
// kFileTypeUnknown, never a failure. Every function may be called from several threads at once
// (the RAR test takes the lock of the RAR holder, mailformat/rar_library.h).
#pragma once

#include "foundation/shared_string.h"

#include <cstddef>
#include <cstdint>

namespace brask {

// File-type codes.
enum : int32_t {
  kFileTypeUnknown = 1,       // no known type, or a known signature whose structure is wrong
  kFileTypeNoFile = 2,        // blank path, the file cannot be opened or holds fewer than 4 bytes
  kFileTypeDosProgram = 10,   // "MZ" header without a valid newer header
  kFileTypeWinProgram = 11,   // PE
  kFileTypeWin16Program = 12, // NE
  kFileTypeWinLibrary = 13,   // PE with the DLL characteristic
  kFileTypeWin16Library = 14, // NE with the library flag
  kFileTypeLeProgram = 15,    // LE
  kFileTypeZip = 20,
  kFileTypeRar = 21,
  kFileTypeBmp = 30,
  kFileTypeGif = 31,
  kFileTypeJpeg = 32,
  kFileTypePng = 33,
};

// The type code of the file at path, chosen by its first bytes. For the image codes (30 to 33)
// heightOut and widthOut receive the image size; for every other code they are left alone.
[[nodiscard]] int32_t ImageDimensions(const SharedString& path, uint32_t& heightOut,
                                      uint32_t& widthOut);

// ImageDimensions without the image size: the code kept in a part's fileType.
[[nodiscard]] int32_t ProbeFileType(const SharedString& path);
// ProbeFileType for a file holding the n bytes, as far as it can be told from them alone:
// kFileTypeNoFile for fewer than 4 bytes, kFileTypeUnknown when no probe applies to the first
// bytes, 0 when a probe must read the file.
[[nodiscard]] int32_t ProbeFileTypeOfBytes(const void* bytes, size_t n);

// The probes behind ImageDimensions. Each opens the file itself and returns its own code,
// kFileTypeUnknown when the structure does not check out or kFileTypeNoFile when the file
// cannot be opened.

// DOS header, then a PE, NE or LE header at the offset stored at byte 60: 10 to 15.
[[nodiscard]] int32_t ProbeExecutable(const SharedString& path);
// 20 when IsZipArchive accepts the file.
[[nodiscard]] int32_t ProbeZip(const SharedString& path);
// 21 when IsRarArchive answers nonzero: with the RAR holder never started every "Rar!" file,
// with it started only a file that opens as RAR.
[[nodiscard]] int32_t ProbeRar(const SharedString& path);
// The logical screen size of a GIF: 31.
[[nodiscard]] int32_t ProbeGif(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut);
// The size of a BMP as stored (a top-down bitmap's negative height comes out as a large
// unsigned number): 30.
[[nodiscard]] int32_t ProbeBmp(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut);
// The size in the first start-of-frame segment of a JPEG: 32.
[[nodiscard]] int32_t ProbeJpeg(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut);
// The size in the IHDR chunk of a PNG: 33.
[[nodiscard]] int32_t ProbePng(const SharedString& path, uint32_t& heightOut, uint32_t& widthOut);

} // namespace brask
