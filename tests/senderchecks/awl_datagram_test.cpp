// The auto-white-list datagram: the bytes of a request and an answer, the checks of a received
// request and of a reply, and the request text with its split.
#include "senderchecks/awl_datagram.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace brask {
namespace {

// Checks the datagram functions byte by byte, in both directions. Requests and answers that are
// built are compared with literal bytes, while received ones are crafted by hand, so that parsing
// is tested apart from building. A header is eight bytes, four fields of two bytes with the low
// byte first, and a request's text follows it. The remaining tests cover the peer text with its
// colon and the range of new identifiers.
std::vector<uint8_t> Bytes(const uint8_t* data, uint32_t length) {
  return std::vector<uint8_t>(data, data + length);
}

// A request datagram written field by field: length field, identifier, kind, text-length field,
// then the text (into a 512-byte zero-filled buffer, as the listener receives it).
std::array<uint8_t, kAwlDatagramSize> Crafted(uint32_t lengthField, uint16_t identifier,
                                              uint16_t kind, uint32_t textLengthField,
                                              const std::string& text) {
  std::array<uint8_t, kAwlDatagramSize> buffer{};
  const uint32_t fields[] = {lengthField, identifier, kind, textLengthField};
  for (int i = 0; i < 4; ++i) {
    // Field i takes bytes 2*i and 2*i+1, low byte first: a length of 512 is written as 0x00, 0x02.
    buffer[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(fields[i] & 0xFF);
    buffer[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(fields[i] >> 8);
  }
  // The text is cut at the end of the buffer, so at most 504 bytes fit behind the header. The
  // text-length field is not adjusted, which lets a case claim more text than there is.
  for (size_t i = 0; i < text.size() && kAwlHeaderSize + i < buffer.size(); ++i) {
    buffer[kAwlHeaderSize + i] = static_cast<uint8_t>(text[i]);
  }
  return buffer;
}

TEST(AwlDatagramTest, QueryAndAnswerBytes) {
  std::array<uint8_t, kAwlDatagramSize> request{};
  uint32_t length = 0;
  // The length is 8 header bytes plus 5 text bytes, hence 0x0d, and identifier 0x1234 appears as
  // 0x34, 0x12.
  ASSERT_TRUE(BuildAwlRequest(kAwlQuery, 0x1234, "a@b.c", request.data(), length));
  EXPECT_EQ(Bytes(request.data(), length),
            (std::vector<uint8_t>{0x0d, 0x00, 0x34, 0x12, 0x01, 0x00, 0x05, 0x00, 0x61, 0x40, 0x62,
                                  0x2e, 0x63}));
  std::array<uint8_t, kAwlHeaderSize> answer{};
  // An answer is a bare header whose last field holds the result instead of a text length: 1 for
  // listed, 2 for not listed.
  ASSERT_EQ(BuildAwlAnswer(0x1234, true, answer.data()), kAwlHeaderSize);
  EXPECT_EQ(Bytes(answer.data(), kAwlHeaderSize),
            (std::vector<uint8_t>{0x08, 0x00, 0x34, 0x12, 0x02, 0x00, 0x01, 0x00}));
  ASSERT_EQ(BuildAwlAnswer(0x0007, false, answer.data()), kAwlHeaderSize);
  EXPECT_EQ(Bytes(answer.data(), kAwlHeaderSize),
            (std::vector<uint8_t>{0x08, 0x00, 0x07, 0x00, 0x02, 0x00, 0x02, 0x00}));
}

TEST(AwlDatagramTest, TextsBeyond504BytesAreNotBuilt) {
  struct Case {
    const char* label;
    size_t textLength;
    bool built;
  };

  const Case cases[] = {
      {"empty", 0, true}, {"504 bytes", 504, true}, {"505 bytes", 505, false}, {"600", 600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::array<uint8_t, kAwlDatagramSize> request{};
    // The filler makes a write to the buffer visible, just as the starting length of 99 shows that
    // a refused build sets it to 0.
    request.fill(0xEE);
    uint32_t length = 99;
    const SharedString text(std::string(c.textLength, 'x').c_str());
    EXPECT_EQ(BuildAwlRequest(kAwlUpdate, 1, text, request.data(), length), c.built);
    // The largest text gives 8 + 504 = 512 bytes, exactly a full datagram.
    EXPECT_EQ(length, c.built ? kAwlHeaderSize + c.textLength : 0U);
    if (!c.built) {
      EXPECT_EQ(request[0], 0xEE); // nothing written
    }
  }
}

TEST(AwlDatagramTest, ReceivedRequests) {
  struct Case {
    const char* label;
    uint32_t lengthField;
    uint16_t kind;
    uint32_t textLengthField;
    std::string text;
    uint32_t received;
    bool valid;
    std::string wantText;
  };

  // A length field below the received count is accepted, one above it is not. The text must also
  // end within the received bytes: 13 received leave 5 for text, so 40 is refused, and 505 would
  // need 513 of 512.
  const Case cases[] = {
      {"query", 13, kAwlQuery, 5, "a@b.c", 13, true, "a@b.c"},
      {"update with a user part", 22, kAwlUpdate, 14, "a@b.c:u@corp.t", 22, true, "a@b.c:u@corp.t"},
      {"delete", 13, kAwlDelete, 5, "a@b.c", 13, true, "a@b.c"},
      {"length field smaller than received", 8, kAwlQuery, 5, "a@b.c", 13, true, "a@b.c"},
      {"length field larger than received", 14, kAwlQuery, 5, "a@b.c", 13, false, ""},
      {"kind 2 (an answer)", 13, kAwlAnswer, 5, "a@b.c", 13, false, ""},
      {"kind 5", 13, 5, 5, "a@b.c", 13, false, ""},
      {"kind 0", 13, 0, 5, "a@b.c", 13, false, ""},
      {"fewer than eight bytes", 0, 0, 0, "", 7, false, ""},
      {"text reaching past the bytes received", 13, kAwlQuery, 40, "a@b.c", 13, false, ""},
      {"text length 600", 13, kAwlQuery, 600, "a@b.c", 13, false, ""},
      {"text length 505 in a full datagram", 512, kAwlQuery, 505, std::string(504, 'y'), 512, false,
       ""},
      {"text length 504 in a full datagram", 512, kAwlQuery, 504, std::string(504, 'y'), 512, true,
       std::string(504, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto buffer = Crafted(c.lengthField, 0x0102, c.kind, c.textLengthField, c.text);
    AwlHeader header;
    TextSlice text;
    ASSERT_EQ(ParseAwlRequest(buffer.data(), c.received, header, text), c.valid);
    // After a refused request the header and the slice are not looked at.
    if (c.valid) {
      EXPECT_EQ(header.identifier, 0x0102);
      // The slice points into the buffer and is measured by its length, so the text is copied by
      // count.
      EXPECT_EQ(std::string(text.pointer, static_cast<size_t>(text.length)), c.wantText);
    }
  }
}

TEST(AwlDatagramTest, RepliesThatConfirm) {
  struct Case {
    const char* label;
    std::vector<uint8_t> reply;
    bool confirms;
  };

  // Each refused reply departs from the first one in a single respect, so it shows that this check
  // alone is enough to refuse.
  const Case cases[] = {
      {"listed", {0x08, 0x00, 0x34, 0x12, 0x02, 0x00, 0x01, 0x00}, true},
      {"not listed", {0x08, 0x00, 0x34, 0x12, 0x02, 0x00, 0x02, 0x00}, false},
      {"wrong identifier", {0x08, 0x00, 0x35, 0x12, 0x02, 0x00, 0x01, 0x00}, false},
      {"kind 1", {0x08, 0x00, 0x34, 0x12, 0x01, 0x00, 0x01, 0x00}, false},
      {"length field beyond the reply", {0x09, 0x00, 0x34, 0x12, 0x02, 0x00, 0x01, 0x00}, false},
      {"short reply", {0x08, 0x00, 0x34, 0x12, 0x02, 0x00}, false},
      {"zero bytes", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The buffer is always full size and the reply's length is passed separately, so the zeros
    // after a short reply do not count as received.
    std::array<uint8_t, kAwlDatagramSize> buffer{};
    std::copy(c.reply.begin(), c.reply.end(), buffer.begin());
    EXPECT_EQ(IsAwlConfirmation(buffer.data(), static_cast<uint32_t>(c.reply.size()), 0x1234),
              c.confirms);
  }
}

TEST(AwlDatagramTest, RequestTextsAndTheirSplit) {
  // Without a second part no colon is added, so the text stays a plain address.
  EXPECT_STREQ(AwlPeerText("a@ext.test", SharedString()).CStr(), "a@ext.test");
  EXPECT_STREQ(AwlPeerText("a@ext.test", "corp.test").CStr(), "a@ext.test:corp.test");

  struct Case {
    const char* label;
    const char* text;
    const char* user;
    const char* address;
  };

  // Without a colon the whole text is the address and the user stays empty. Otherwise the first
  // colon divides, so "x:y:z" gives "x" and "y:z".
  const Case cases[] = {
      {"no colon", "a@ext.test", "", "a@ext.test"},
      {"one colon", "a@ext.test:u@corp.test", "a@ext.test", "u@corp.test"},
      {"first colon splits", "x:y:z", "x", "y:z"},
      {"leading colon", ":a@ext.test", "", "a@ext.test"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString user;
    SharedString address;
    SplitAwlPeerText(TextSlice::FromCString(c.text), user, address);
    EXPECT_STREQ(user.CStr(), c.user);
    EXPECT_STREQ(address.CStr(), c.address);
  }
}

TEST(AwlDatagramTest, IdentifiersStayBelow32768) {
  for (int i = 0; i < 256; ++i) {
    // Staying below 0x8000 means the top bit of the 16-bit identifier is clear.
    EXPECT_LT(NewAwlIdentifier(), 0x8000);
  }
}

} // namespace
} // namespace brask
