// The BinHex 4.0 decoder (RFC 1741): a mail part of type application/mac-binhex40 holds a
// Macintosh file as 6-bit text over a run-length compressed stream of a header, the data fork and
// the resource fork, each with a CRC. The decoder writes the data fork into a temporary file; the
// resource fork is never extracted.
//
// Every function works on its own files only and may be called from several threads at once;
// temporary files come from the application context (AppContext::CreateTempFile).
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Result codes of the BinHex functions (34..36 are the program's general file codes).
enum : int {
  kBinHexCreateTemp = 34,     // a temporary file could not be created
  kBinHexOpenInput = 35,      // the input file could not be opened
  kBinHexWriteFork = 36,      // writing the data fork file failed
  kBinHexTruncated = 37,      // the stream ended inside the header or the data fork (or expanded
                              // beyond its limit)
  kBinHexHeaderCrc = 131,     // header CRC mismatch
  kBinHexDataForkCrc = 132,   // data fork CRC mismatch
  kBinHexNoData = 134,        // no start line, no data line, a "#" line before the data, or an
                              // empty decoded stream
  kBinHexEmptyDataFork = 135, // the data fork length is 0
};

// The expanded stream of one BinHex text may not grow beyond this many bytes unless the caller
// sets another limit: runs of "0x90 0xFF" expand about a hundredfold.
constexpr uint64_t kDefaultBinHexExpandLimit = 256ULL * 1024 * 1024;

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final XOR) of n bytes,
// continuing crc. Computing it this way equals the BinHex 4.0 form that shifts the message bits
// into the low end of the register and feeds two zero bytes after the covered bytes.
uint16_t BinHexCrc(uint16_t crc, const void* bytes, size_t n);

// Decodes the BinHex text in the file at inputPath. On success (kOk) dataForkPathOut names a new
// temporary file holding the data fork, which the caller owns from then on, and nameOut holds the
// file name of the BinHex header (bytes as they stand). Otherwise one of the codes above, and no
// file of the decoding is left. expandLimit bounds the run-length expanded stream (reaching it
// gives kBinHexTruncated). Both intermediate temporary files are deleted on every path.
[[nodiscard]] int DecodeBinHexFile(const SharedString& inputPath, SharedString& dataForkPathOut,
                                   SharedString& nameOut,
                                   uint64_t expandLimit = kDefaultBinHexExpandLimit);

// Reads the header, the data fork and the data fork CRC from the expanded stream (open for
// reading at its start). On success (kOk) dataForkPathOut names the data fork file and nameOut
// the header's file name. On failure the code, and the data fork file (when one was made) is
// deleted and dataForkPathOut cleared.
[[nodiscard]] int ParseBinHexStream(DiskFile& stream, SharedString& nameOut,
                                    SharedString& dataForkPathOut);

// Copies length bytes of the stream into a new temporary file in blocks of at most 64 KB, feeding
// each byte into crcInOut. pathOut names the file from its creation on, whatever the result.
// Returns kOk, kBinHexCreateTemp, kBinHexTruncated (short read) or kBinHexWriteFork.
[[nodiscard]] int CopyBinHexDataFork(DiskFile& stream, uint32_t length, SharedString& pathOut,
                                     uint16_t& crcInOut);

} // namespace brask
