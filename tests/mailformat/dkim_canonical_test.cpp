// DKIM header entries, canonicalisation, b= removal and tag writers.
#include "foundation/disk_file.h"
#include "mailformat/dkim_canonical.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "tests/foundation/std_strings.h"
#include "tests/mailformat/temp_folder.h"

namespace brask {
namespace {

// Builds the string from a pointer and an explicit length, so nothing in a test text depends on
// where a terminator falls. The length is narrowed to int32_t, which is ample for the short texts
// used here.
SharedString S(const std::string& text) {
  return SharedString::FromBytes(text.data(), static_cast<int32_t>(text.size()));
}

std::string Base64Of(const unsigned char* bytes, unsigned int n) {
  // Base64 turns every started group of 3 bytes into 4 characters, and EVP_EncodeBlock also writes
  // a terminating NUL, hence the extra byte. A 32-byte SHA-256 hash needs 4 * 11 + 1 = 45 bytes.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
  // The return value leaves out the NUL, so this cuts the buffer to the text alone, 44 characters
  // for SHA-256. Without it the comparison with a plain literal would fail on the trailing byte.
  out.resize(static_cast<size_t>(written));
  return out;
}

// Hashes the expected canonical bytes in one call with OpenSSL alone. The tests compare this with
// the digest that DkimCanonicalizeBody feeds, so a match means that both saw the same byte
// sequence.
std::string DigestOf(const std::string& bytes, const EVP_MD* md) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), hash, &n, md, nullptr), 1);
  return Base64Of(hash, n);
}

// Runs the body canonicaliser on text written to a temporary file and returns the finished digest
// with both byte counts. Tests state the canonical bytes they expect and compare hashes, because
// the canonical form itself is never handed back.
class DkimBodyTest : public TempFolderTest {
protected:
  struct BodyResult {
    std::string digest; // base64
    // Canonical bytes that went into the digest. With a length limit this stops at the limit, or
    // at the body's size if that is smaller.
    uint64_t counted = 0;
    // Canonical bytes left out because they lie past the limit; 0 when no limit is given.
    uint64_t beyond = 0;
  };

  // Canonicalises the body text (as a file of its own) into a fresh digest of md.
  BodyResult Canonicalize(const std::string& body, int mode, const EVP_MD* md,
                          uint32_t limit = kDkimNoLengthLimit, bool wireLines = false) {
    // The file holds the body only, with no header block, so reading from its start is reading
    // from the start of the body. Repeated calls in one test use the same file name.
    Put("body.txt", body);
    DiskFile file(SPath("body.txt"));
    EXPECT_TRUE(file.Open(kFileModeRead));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EXPECT_EQ(EVP_DigestInit_ex(context.get(), md, nullptr), 1);
    BodyResult result;
    // The canonicaliser only adds bytes to the context. The digest must therefore be initialised
    // before this call and finalised after it, which is also what lets the caller choose the
    // algorithm.
    EXPECT_TRUE(DkimCanonicalizeBody(file, context.get(), mode, limit, result.counted,
                                     result.beyond, wireLines));
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_DigestFinal_ex(context.get(), hash, &n), 1);
    result.digest = Base64Of(hash, n);
    return result;
  }
};

TEST_F(DkimBodyTest, CanonicalBodies) {
  struct Case {
    const char* label;
    std::string body;
    int mode;
    std::string want; // the canonical bytes
  };

  // Each entry gives the raw body and the exact bytes that should be hashed. Note how the modes
  // part on an empty body: simple yields one CRLF, relaxed yields nothing. Trailing empty lines
  // are dropped in both, but a line of blanks counts as empty only when relaxed, since its blanks
  // are removed first.
  const Case cases[] = {
      // RFC 6376 section 3.4.6.
      {"rfc example, simple", " C \r\nD \t E\r\n\r\n\r\n", kDkimCanonSimple, " C \r\nD \t E\r\n"},
      {"rfc example, relaxed", " C \r\nD \t E\r\n\r\n\r\n", kDkimCanonRelaxed, " C\r\nD E\r\n"},
      {"three trailing empty lines dropped", "a\r\nb\r\n\r\n\r\n\r\n", kDkimCanonSimple,
       "a\r\nb\r\n"},
      {"inner empty lines kept", "a\r\n\r\n\r\nb\r\n", kDkimCanonSimple, "a\r\n\r\n\r\nb\r\n"},
      {"last line without line end", "a\r\nb", kDkimCanonSimple, "a\r\nb\r\n"},
      {"bare LF line ends", "a\nb\n\n", kDkimCanonSimple, "a\r\nb\r\n"},
      {"stray CR before the line end", "a\r\r\nb\r\n", kDkimCanonSimple, "a\r\nb\r\n"},
      {"empty body, simple", "", kDkimCanonSimple, "\r\n"},
      {"empty body, relaxed", "", kDkimCanonRelaxed, ""},
      {"empty lines only, simple", "\r\n\r\n\r\n", kDkimCanonSimple, "\r\n"},
      {"empty lines only, relaxed", "\r\n\r\n", kDkimCanonRelaxed, ""},
      {"blank lines are empty when relaxed", "a\r\n  \t\r\n \r\n", kDkimCanonRelaxed, "a\r\n"},
      {"blank lines count when simple", "a\r\n  \r\n", kDkimCanonSimple, "a\r\n  \r\n"},
      {"relaxed keeps a leading space", "\t\tx  y\t\r\n", kDkimCanonRelaxed, " x y\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const EVP_MD* md : {EVP_sha256(), EVP_sha1()}) {
      const BodyResult got = Canonicalize(c.body, c.mode, md);
      EXPECT_EQ(got.digest, DigestOf(c.want, md));
      EXPECT_EQ(got.beyond, 0u);
    }
  }
}

TEST_F(DkimBodyTest, EmptyBodyHashesMatchTheKnownValues) {
  struct Case {
    const char* label;
    int mode;
    const EVP_MD* md;
    const char* want;
  };

  // Fixed literals make this check independent of DigestOf. The simple values are hashes of a
  // single CRLF, the relaxed ones hashes of zero bytes.
  const Case cases[] = {
      {"sha256 simple", kDkimCanonSimple, EVP_sha256(),
       "frcCV1k9oG9oKj3dpUqdJg1PxRT2RSN/XKdLCPjaYaY="},
      {"sha256 relaxed", kDkimCanonRelaxed, EVP_sha256(),
       "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"sha1 simple", kDkimCanonSimple, EVP_sha1(), "uoq1oCgLlTqpdDX/iUbLy7J1Wic="},
      {"sha1 relaxed", kDkimCanonRelaxed, EVP_sha1(), "2jmj7l5rSw0yVb/vlWAYkK/YBwk="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Canonicalize("", c.mode, c.md).digest, c.want);
    // A body of empty lines only must hash like no body at all, in either mode.
    EXPECT_EQ(Canonicalize("\r\n\r\n", c.mode, c.md).digest, c.want);
  }
}

TEST_F(DkimBodyTest, LengthLimitCountsFedAndBeyondBytes) {
  // 25 canonical bytes: "0123456789abc\r\n" (15) + "\r\n" (held back, then fed) + "xxxxxx\r\n".
  const std::string body = "0123456789abc\r\n\r\nxxxxxx\r\n\r\n";

  struct Case {
    const char* label;
    uint32_t limit;
    std::string wantFed;
    uint64_t wantBeyond;
  };

  // The limit applies to canonical bytes and may cut a line end in two. With l=16 the first line
  // takes 15 bytes and the CR of the empty line takes the last one; its LF and the 8 bytes of the
  // x line make 9 beyond. A limit of 0 is a real limit that feeds nothing, distinct from
  // kDkimNoLengthLimit.
  const Case cases[] = {
      {"l=10 inside the first line", 10, "0123456789", 15},
      {"l=15 at a line end", 15, "0123456789abc\r\n", 10},
      {"l=16 inside a held-back empty line", 16, "0123456789abc\r\n\r", 9},
      {"l=25 the whole body", 25, "0123456789abc\r\n\r\nxxxxxx\r\n", 0},
      {"l=0 nothing", 0, "", 25},
      {"l larger than the body", 1000, "0123456789abc\r\n\r\nxxxxxx\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const BodyResult got = Canonicalize(body, kDkimCanonSimple, EVP_sha256(), c.limit);
    EXPECT_EQ(got.digest, DigestOf(c.wantFed, EVP_sha256()));
    EXPECT_EQ(got.counted, c.wantFed.size());
    EXPECT_EQ(got.beyond, c.wantBeyond);
  }
}

// A signer hashes the body as it leaves: a line past 998 octets as the pieces the sending side
// breaks it into, so that the signature holds for the lines the receiver gets. Without wireLines
// (a verifier) the line counts as it came.
TEST_F(DkimBodyTest, WireLinesHashTheBrokenBody) {
  // 998 octets is the longest line mail allows, not counting its CRLF, so one more octet forces a
  // break.
  const std::string x(998, 'x');

  struct Case {
    const char* label;
    std::string body;
    std::string broken; // as it leaves
  };

  // Breaking has to come before whitespace handling. In the last case the first piece is 997 x and
  // one blank, the second is " z". Relaxed mode then drops the blank at the end of the first piece
  // and keeps the one leading the second; treating the line whole would merge both into one blank
  // before z. The piece of 998 blanks likewise becomes an inner empty line when relaxed, and is
  // kept.
  const Case cases[] = {
      {"2,000 octets", x + x + "yyyy\r\n", x + "\r\n" + x + "\r\nyyyy\r\n"},
      {"exactly 998 octets", x + "\r\nend\r\n", x + "\r\nend\r\n"},
      {"a piece of blanks only", x + std::string(998, ' ') + "z\r\n",
       x + "\r\n" + std::string(998, ' ') + "\r\nz\r\n"},
      {"blanks across the break", std::string(997, 'x') + "  z\r\n",
       std::string(997, 'x') + " \r\n z\r\n"},
  };
  for (const Case& c : cases) {
    for (const int mode : {kDkimCanonSimple, kDkimCanonRelaxed}) {
      SCOPED_TRACE(std::string(c.label) + (mode == kDkimCanonSimple ? ", simple" : ", relaxed"));
      // The left side breaks the long line itself, while the right side gets text already broken
      // and leaves wireLines off. Equal digests show the two routes agree.
      EXPECT_EQ(Canonicalize(c.body, mode, EVP_sha256(), kDkimNoLengthLimit, true).digest,
                Canonicalize(c.broken, mode, EVP_sha256()).digest);
    }
  }
  // Counter-check: without wireLines a line of 999 octets stays whole, so it must not hash like
  // its broken form.
  EXPECT_NE(Canonicalize(x + "y\r\n", kDkimCanonSimple, EVP_sha256()).digest,
            Canonicalize(x + "\r\ny\r\n", kDkimCanonSimple, EVP_sha256()).digest);
}

class DkimHeaderBlockTest : public TempFolderTest {};

TEST_F(DkimHeaderBlockTest, ReadsEntriesAndStopsAtTheBody) {
  // The first line starts with a blank but has no entry to continue, so it becomes an entry of its
  // own. The line holding a single blank continues "C:" and doesn't end the header; only a truly
  // empty line does.
  Put("m.eml", " leading: continuation without entry\r\nA: X\r\nB : Y\t\r\n\tZ  \r\n"
               "C:\r\n \r\n\r\nbody line\r\nmore\r\n");
  DiskFile file(SPath("m.eml"));
  ASSERT_TRUE(file.Open(kFileModeRead));
  StringArray entries;
  DkimReadHeaderBlock(file, entries);
  ASSERT_EQ(entries.Count(), 4u);
  // Entries are counted from 1. They keep inner line ends and trailing blanks, and lose only the
  // final CRLF, because simple canonicalisation needs the original bytes.
  EXPECT_EQ(Str(*entries.At(1)), " leading: continuation without entry");
  EXPECT_EQ(Str(*entries.At(2)), "A: X");
  EXPECT_EQ(Str(*entries.At(3)), "B : Y\t\r\n\tZ  ");
  EXPECT_EQ(Str(*entries.At(4)), "C:\r\n ");
  SharedString line;
  // The empty separator line has been consumed and nothing after it, so the file stands at the
  // first body line, ready for the body to be canonicalised.
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(Str(line), "body line");
}

TEST_F(DkimHeaderBlockTest, HeaderOnlyFileEndsAtItsEnd) {
  // There is neither an empty line nor a final line end here, yet the last entry must still be
  // delivered at the end of the file.
  Put("m.eml", "A: 1\r\nB: 2");
  DiskFile file(SPath("m.eml"));
  ASSERT_TRUE(file.Open(kFileModeRead));
  StringArray entries;
  DkimReadHeaderBlock(file, entries);
  EXPECT_EQ(entries.Count(), 2u);
  SharedString line;
  EXPECT_FALSE(file.ReadLine(line));
}

TEST(DkimHeaderTest, RelaxedHeaderAndValue) {
  struct Case {
    const char* label;
    std::string entry;
    std::string wantRelaxed;
    std::string wantValue;
  };

  // Relaxed form lower-cases the name, drops blanks around the first colon, unfolds, and shrinks
  // each run of blanks to one. Later colons belong to the value. An entry without a colon comes
  // back unchanged from both functions, capitals included.
  const Case cases[] = {
      {"folded subject", "Subject :  Hello\r\n\tWorld", "subject:Hello World", "Hello World"},
      {"rfc example A", "A: X", "a:X", "X"},
      {"rfc example B", "B : Y\t\r\n\tZ  ", "b:Y Z", "Y Z"},
      {"empty value", "X-Empty:   ", "x-empty:", ""},
      {"colon in the value", "To: a:b  c", "to:a:b c", "a:b c"},
      {"no colon", "Not a Field", "Not a Field", "Not a Field"},
      {"upper case only in the name", "DKIM-Signature: D=Ab", "dkim-signature:D=Ab", "D=Ab"},
      {"byte above 0x7F kept", "X-\xC4: \xC4 ", "x-\xC4:\xC4", "\xC4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(DkimRelaxedHeader(S(c.entry))), c.wantRelaxed);
    EXPECT_EQ(Str(DkimHeaderValue(S(c.entry))), c.wantValue);
    // Simple mode must return the entry byte for byte, folds and trailing blanks included.
    EXPECT_EQ(Str(DkimCanonicalHeader(S(c.entry), kDkimCanonSimple)), c.entry);
  }
}

TEST(DkimHeaderTest, NameMatchingAndFinding) {
  struct Case {
    const char* label;
    const char* name;
    const char* entry;
    bool want;
  };

  // A match needs the whole name, then optional blanks, then a colon. "From-Other" fails at the
  // hyphen, and "Subj" ends before the name does. An empty name matches an entry that starts with
  // its colon.
  const Case cases[] = {
      {"exact", "From", "From: a@b.test", true},
      {"case ignored", "from", "FROM: a@b.test", true},
      {"blank before the colon", "Subject", "Subject \t: x", true},
      {"longer field name", "From", "From-Other: x", false},
      {"shorter entry", "Subject", "Subj", false},
      {"no colon", "From", "From a@b.test", false},
      {"empty name", "", ": x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(
        DkimHeaderNameMatches(TextSlice::FromCString(c.name), TextSlice::FromCString(c.entry)),
        c.want);
  }

  StringArray entries;
  // Order matters: the near miss stands before the real signature, which shows that the search
  // returns the first entry that fits and ignores case.
  entries.Append("Received: x");
  entries.Append("dkim-signaturex: v=1");
  entries.Append("DKIM-Signature: v=1; second");
  SharedString found;
  ASSERT_TRUE(DkimFindHeader(entries, TextSlice::FromCString("DKIM-Signature"), found));
  EXPECT_EQ(Str(found), "dkim-signaturex: v=1"); // a prefix: the colon is not checked
  EXPECT_FALSE(DkimFindHeader(entries, TextSlice::FromCString("From"), found));
}

TEST(DkimHeaderTest, SignatureValueRemoval) {
  struct Case {
    const char* label;
    std::string text;
    std::string wantStripped;
    std::string wantMasked;
  };

  // Stripping empties b= alone, while the log mask empties bh= too. Everything from the equals
  // sign to the next semicolon or the end goes, folds included, but blanks before the equals sign
  // stay. A tag may start after a semicolon or after the field name's colon; the "X:b=3D1" inside
  // z= follows a colon within a value and must survive.
  const Case cases[] = {
      {"v, bh, b", "v=1; bh=AbC=; b=XyZ=", "v=1; bh=AbC=; b=", "v=1; bh=; b="},
      {"b before bh", "b=XyZ;bh=AbC", "b=;bh=AbC", "b=;bh="},
      {"b right after the field name", "DKIM-Signature: b=XyZ; v=1", "DKIM-Signature: b=; v=1",
       "DKIM-Signature: b=; v=1"},
      {"relaxed field name", "dkim-signature:v=1; b=Xy\r\n Z; d=a.test",
       "dkim-signature:v=1; b=; d=a.test", "dkim-signature:v=1; b=; d=a.test"},
      {"b written with blanks", "v=1;\r\n\tb =  XyZ ;x=1", "v=1;\r\n\tb =;x=1",
       "v=1;\r\n\tb =;x=1"},
      {"b= inside another value", "z=Subject:ab=3Dcd|X:b=3D1; b=Q",
       "z=Subject:ab=3Dcd|X:b=3D1; b=", "z=Subject:ab=3Dcd|X:b=3D1; b="},
      {"tag names are case sensitive", "B=Q; BH=R", "B=Q; BH=R", "B=Q; BH=R"},
      {"no b tag", "v=1; a=rsa-sha256", "v=1; a=rsa-sha256", "v=1; a=rsa-sha256"},
      {"trailing semicolon kept", "b=Q;", "b=;", "b=;"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(DkimStripSignatureValue(S(c.text))), c.wantStripped);
    EXPECT_EQ(Str(DkimMaskSignatureForLog(S(c.text))), c.wantMasked);
  }
}

TEST(DkimHeaderTest, TagWriters) {
  SharedString text = "DKIM-Signature:";
  DkimAppendTag(text, TextSlice::FromCString("v"), TextSlice::FromCString("1"));
  DkimAppendTag(text, TextSlice::FromCString("a"), TextSlice::FromCString("rsa-sha256"));
  DkimAppendFold(text);
  DkimAppendTag(text, TextSlice::FromCString("d"), TextSlice::FromCString("a.test"));
  // Each tag ends in a semicolon and is normally set off by one space. After a fold the tab
  // already separates it, so d= follows directly with no added space.
  EXPECT_EQ(Str(text), "DKIM-Signature: v=1; a=rsa-sha256;\r\n\td=a.test;");
}

} // namespace
} // namespace brask
