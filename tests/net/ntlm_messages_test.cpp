// NTLM negotiate and authenticate messages: field layouts, login splitting, the limits of the
// payload area and of the challenge, and the responses against the NTLMv1 vectors of MS-NLMP
// section 4.2.2.
#include "net/ntlm_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brask {
namespace {

// One length, maximum and offset triple as the messages store it. The tables below list expected
// values in this order, so {4, 4, 35} means four bytes, room for four, starting at 35.
struct Descriptor {
  uint32_t length;
  uint32_t maximum;
  uint32_t offset;
};

// Assembles the value low byte first whatever the byte order of the host. Nothing checks the
// range, so at and at + 1 must lie inside the buffer.
uint32_t Read16(const ByteBuffer& buffer, int32_t at) {
  return uint32_t{buffer.Data()[at]} | (uint32_t{buffer.Data()[at + 1]} << 8);
}

// The low half comes first: the bytes 07 B2 00 00 give 0xB207 | (0 << 16) = 0x0000B207.
uint32_t Read32(const ByteBuffer& buffer, int32_t at) {
  return Read16(buffer, at) | (Read16(buffer, at + 2) << 16);
}

// A descriptor takes eight bytes: length at +0, maximum at +2, offset at +4. The checks are
// EXPECT, so one wrong field does not hide the other two, and the position in the text tells which
// descriptor failed.
void ExpectDescriptor(const ByteBuffer& buffer, int32_t at, const Descriptor& want) {
  EXPECT_EQ(Read16(buffer, at), want.length) << "length of the descriptor at " << at;
  EXPECT_EQ(Read16(buffer, at + 2), want.maximum) << "maximum of the descriptor at " << at;
  EXPECT_EQ(Read32(buffer, at + 4), want.offset) << "offset of the descriptor at " << at;
}

// The explicit length keeps zero bytes, which the signature and all widened text contain; building
// from a C string would stop at the first one.
std::string BytesAt(const ByteBuffer& buffer, uint32_t offset, uint32_t length) {
  return std::string(buffer.Chars() + offset, length);
}

// Widens by putting a zero after each byte, low byte first, so "SRV" becomes six bytes. This holds
// for characters whose code equals their byte value, such as 0xF6 in the layout table.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char ch : text) {
    out.push_back(ch);
    out.push_back('\0');
  }
  return out;
}

// The login is both input and output: on a split it keeps only what follows the first backslash,
// so "A\B\c" leaves "B\c" and the domain "A".
TEST(NtlmMessages, SplitDomain) {
  struct Case {
    const char* label;
    const char* login;
    int want;
    const char* wantUser;
    const char* wantDomain;
  };

  const Case cases[] = {
      {"domain and user", "CORP\\bob", 0, "bob", "CORP"},
      {"first backslash splits", "A\\B\\c", 0, "B\\c", "A"},
      {"empty domain", "\\bob", 0, "bob", ""},
      {"no backslash", "bob@corp", -1, "bob@corp", "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString login = c.login;
    // A marker value, so the row without a backslash can show that the domain is left untouched,
    // while the empty-domain row shows it being overwritten with nothing.
    SharedString domain = "unchanged";
    EXPECT_EQ(SplitNtlmDomain(login, domain), c.want);
    EXPECT_STREQ(login.CStr(), c.wantUser);
    EXPECT_STREQ(domain.CStr(), c.wantDomain);
  }
}

// The payload starts at 32 with the user, then the domain: "bob" sits at 32 and "CORP" at 32 + 3 =
// 35. An empty field's offset is expected without the 32 added, hence {0, 0, 3} for an empty
// domain after "bob". The payload may hold 1,024 bytes: 1000 + 24 passes and 1000 + 25 is refused.
TEST(NtlmMessages, Negotiate) {
  struct Case {
    const char* label;
    std::string user;
    std::string domain;
    bool wantOk;
    Descriptor wantUser;
    Descriptor wantDomain;
  };

  const Case cases[] = {
      {"user and domain", "bob", "CORP", true, {3, 3, 32}, {4, 4, 35}},
      {"empty user", "", "CORP", true, {0, 0, 0}, {4, 4, 32}},
      {"empty domain", "bob", "", true, {3, 3, 32}, {0, 0, 3}},
      {"both empty", "", "", true, {0, 0, 0}, {0, 0, 0}},
      {"payload exactly full",
       std::string(1000, 'u'),
       std::string(24, 'd'),
       true,
       {1000, 1000, 32},
       {24, 24, 1032}},
      {"one byte too many", std::string(1000, 'u'), std::string(25, 'd'), false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteBuffer buffer;
    buffer.Allocate(kNtlmNegotiateBufferSize);
    const bool ok =
        BuildNtlmNegotiate(buffer, SharedString(c.user.c_str()), SharedString(c.domain.c_str()));
    ASSERT_EQ(ok, c.wantOk);
    // A refused message has no contents to compare, which is why the failing row leaves its
    // descriptors empty.
    if (!ok) {
      continue;
    }
    EXPECT_EQ(BytesAt(buffer, 0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(Read32(buffer, 8), 1U);
    EXPECT_EQ(Read32(buffer, 12), 0x0000B207U);
    ExpectDescriptor(buffer, 16, c.wantUser);
    ExpectDescriptor(buffer, 24, c.wantDomain);
    // The length is worked out from the finished buffer alone, so it also tests that the
    // descriptors can be read back: for "bob" and "CORP" it must be 32 + 3 + 4 = 39.
    const auto length = static_cast<size_t>(NtlmNegotiateLength(buffer));
    EXPECT_EQ(length, 32 + c.user.size() + c.domain.size());
    EXPECT_EQ(BytesAt(buffer, 32, static_cast<uint32_t>(length - 32)), c.user + c.domain);
  }
}

// A challenge message (MS-NLMP section 2.2.1.2) with the target name at targetOffset, the server
// challenge 0123456789abcdef of the section 4.2.2 vectors and the given flags; the decoded length
// is the header, the target name and extra bytes.
struct Challenge {
  ByteBuffer buffer;
  // Count of decoded bytes given to the builder, kept apart from the buffer's fixed size so that a
  // test can claim fewer bytes than were written.
  int32_t length = 0;
};

Challenge MakeChallenge(const std::string& targetUtf16, uint32_t targetOffset, uint32_t flags,
                        int32_t decodedLength) {
  Challenge challenge;
  challenge.buffer.Allocate(kNtlmChallengeBufferSize);
  uint8_t* bytes = challenge.buffer.Data();
  const uint8_t signature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
  std::copy_n(signature, 8, bytes);
  bytes[8] = 2;
  const auto targetLength = static_cast<uint32_t>(targetUtf16.size());
  // Writes the same value twice, as the length at 12 and the maximum at 14.
  for (int i = 0; i < 2; ++i) {
    bytes[12 + 2 * i] = static_cast<uint8_t>(targetLength & 0xFF);
    bytes[13 + 2 * i] = static_cast<uint8_t>(targetLength >> 8);
  }
  // Stores both numbers low byte first, the offset at 16 to 19 and the flags at 20 to 23.
  for (int i = 0; i < 4; ++i) {
    bytes[16 + i] = static_cast<uint8_t>((targetOffset >> (8 * i)) & 0xFF);
    bytes[20 + i] = static_cast<uint8_t>((flags >> (8 * i)) & 0xFF);
  }
  const uint8_t serverChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  std::copy_n(serverChallenge, 8, bytes + 24);
  // An offset meant to be refused must not make this helper write outside its own buffer. For
  // 0xFFFFFFF0 and the six bytes of "SRV" the sum is 0xFFFFFFF6, so the name is not copied and
  // only the header carries the bad offset.
  if (targetOffset + targetLength <= static_cast<uint32_t>(kNtlmChallengeBufferSize)) {
    std::copy(targetUtf16.begin(), targetUtf16.end(), bytes + targetOffset);
  }
  challenge.length = decodedLength;
  return challenge;
}

// The target name "Server" takes 12 bytes after the 48-byte header, which gives the decoded length
// of 60.
TEST(NtlmMessages, AuthenticateResponsesMatchPublishedVectors) {
  // MS-NLMP section 4.2.2: password "Password", server challenge 0123456789abcdef.
  const Challenge challenge = MakeChallenge(Utf16("Server"), 48, 0xE2028233U, 60);
  ByteBuffer buffer;
  buffer.Allocate(kNtlmAuthenticateBufferSize);
  ASSERT_TRUE(BuildNtlmAuthenticate(challenge.buffer, challenge.length, buffer, "User", "Domain",
                                    "Password"));
  const std::string lmv1 = "\x98\xde\xf7\xb8\x7f\x88\xaa\x5d\xaf\xe2\xdf\x77\x96\x88\xa1\x72"
                           "\xde\xf1\x1c\x7d\x5c\xcd\xef\x13";
  const std::string ntlmv1 = "\x67\xc4\x30\x11\xf3\x02\x98\xa2\xad\x35\xec\xe6\x4f\x16\x33\x1c"
                             "\x44\xbd\xbe\xd9\x27\x84\x1f\x94";
  // The two 24-byte responses open the payload at 64 and 88. They end at 112, where the text
  // fields of the layout test begin.
  ExpectDescriptor(buffer, 12, {24, 24, 64});
  ExpectDescriptor(buffer, 20, {24, 24, 88});
  EXPECT_EQ(BytesAt(buffer, 64, 24), lmv1);
  EXPECT_EQ(BytesAt(buffer, 88, 24), ntlmv1);
}

// Text follows the responses as domain, user, workstation. With "Domain" and "User" these start at
// 112, 124 and 132 and end at 140. The session key is empty and its expected offset counts from
// the payload start: 140 - 64 = 76. An empty domain is counted the same way, 112 - 64 = 48.
TEST(NtlmMessages, AuthenticateLayout) {
  struct Case {
    const char* label;
    std::string targetUtf16;
    uint32_t targetOffset;
    // With "SRV" at 48 the name ends at 54, so 53 cuts it by one byte and is refused when the
    // domain must come from it. A length of 31 is refused even with a domain given, as the server
    // challenge fills bytes 24 to 31.
    int32_t decodedLength;
    std::string user;
    std::string domain;
    bool wantOk;
    std::string wantDomainText;
    Descriptor wantDomain;
    Descriptor wantUser;
    Descriptor wantWorkstation;
    Descriptor wantSessionKey;
  };

  // The login is stored twice, as user and as workstation, at two bytes a character. One more
  // character therefore adds four bytes, and 1,026 no longer fits.
  const std::string longUser(242, 'u'); // 48 + 6 ("DOM") + 2 x 484 = 1,022 of 1,024 bytes
  const Case cases[] = {
      {"caller's domain wins",
       Utf16("SRV"),
       48,
       54,
       "User",
       "Domain",
       true,
       "Domain",
       {12, 12, 112},
       {8, 8, 124},
       {8, 8, 132},
       {0, 0, 76}},
      {"blank domain takes the target name",
       Utf16("SRV"),
       48,
       54,
       "bob",
       "  ",
       true,
       "SRV",
       {6, 6, 112},
       {6, 6, 118},
       {6, 6, 124},
       {0, 0, 66}},
      {"empty domain and empty target",
       "",
       48,
       48,
       "bob",
       "",
       true,
       "",
       {0, 0, 48},
       {6, 6, 112},
       {6, 6, 118},
       {0, 0, 60}},
      {"ANSI text widened",
       Utf16("SRV"),
       48,
       54,
       "j\xF6rg",
       "D",
       true,
       "D",
       {2, 2, 112},
       {8, 8, 114},
       {8, 8, 122},
       {0, 0, 66}},
      {"target name passes the decoded bytes",
       Utf16("SRV"),
       48,
       53,
       "bob",
       "",
       false,
       "",
       {},
       {},
       {},
       {}},
      {"target offset far outside",
       Utf16("SRV"),
       0xFFFFFFF0U,
       54,
       "bob",
       "",
       false,
       "",
       {},
       {},
       {},
       {}},
      {"target name ignored when a domain is given",
       Utf16("SRV"),
       0xFFFFFFF0U,
       54,
       "bob",
       "D",
       true,
       "D",
       {2, 2, 112},
       {6, 6, 114},
       {6, 6, 120},
       {0, 0, 62}},
      {"challenge shorter than its header", "", 48, 31, "bob", "D", false, "", {}, {}, {}, {}},
      {"longest login that fits",
       "",
       48,
       48,
       longUser,
       "DOM",
       true,
       "DOM",
       {6, 6, 112},
       {484, 484, 118},
       {484, 484, 602},
       {0, 0, 1022}},
      {"login too long", "", 48, 48, longUser + "u", "DOM", false, "", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // These flags differ from the 0x0000B207 of the negotiate message, so the flags comparison
    // below can tell an echoed value from a fixed one.
    const Challenge challenge =
        MakeChallenge(c.targetUtf16, c.targetOffset, 0x00088207U, c.decodedLength);
    ByteBuffer buffer;
    buffer.Allocate(kNtlmAuthenticateBufferSize);
    const bool ok =
        BuildNtlmAuthenticate(challenge.buffer, challenge.length, buffer,
                              SharedString(c.user.c_str()), SharedString(c.domain.c_str()), "pw");
    ASSERT_EQ(ok, c.wantOk);
    if (!ok) {
      continue;
    }
    EXPECT_EQ(BytesAt(buffer, 0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(Read32(buffer, 8), 3U);
    ExpectDescriptor(buffer, 28, c.wantDomain);
    ExpectDescriptor(buffer, 36, c.wantUser);
    ExpectDescriptor(buffer, 44, c.wantWorkstation);
    ExpectDescriptor(buffer, 52, c.wantSessionKey);
    // The challenge's flags byte for byte, not those of the negotiate message.
    EXPECT_EQ(BytesAt(buffer, 60, 4), BytesAt(challenge.buffer, 20, 4));
    std::string userUtf16;
    for (char ch : c.user) {
      userUtf16.push_back(ch);
      userUtf16.push_back('\0');
    }
    // An offset below 64 can only be the payload-relative one of an empty domain, so 64 is added
    // to bring it back to a message position: 48 becomes 112.
    EXPECT_EQ(BytesAt(buffer,
                      c.wantDomain.offset < 64 ? 64 + c.wantDomain.offset : c.wantDomain.offset,
                      c.wantDomain.length),
              Utf16(c.wantDomainText));
    EXPECT_EQ(BytesAt(buffer, c.wantUser.offset, c.wantUser.length), userUtf16);
    // The workstation field is expected to repeat the user name.
    EXPECT_EQ(BytesAt(buffer, c.wantWorkstation.offset, c.wantWorkstation.length), userUtf16);
    // The empty session key marks the end of the payload, so its offset plus the 64-byte header is
    // the whole message: 64 + 76 = 140 in the first row.
    EXPECT_EQ(static_cast<uint32_t>(NtlmAuthenticateLength(buffer)), 64 + c.wantSessionKey.offset);
  }
}

} // namespace
} // namespace brask
