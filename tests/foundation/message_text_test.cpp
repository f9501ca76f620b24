// Tests of the message rows, the error texts and the duration text.
#include "foundation/file_failure.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// The English text of every code that has one, written out independently of the rows file.
const std::map<int32_t, std::string>& EnglishTexts() {
  // Built once, on the first call, and shared by reference afterwards. A code listed twice would
  // keep only one of its texts without any error, because a map ignores a repeated key. The order
  // of the entries doesn't matter, which is why 220 can stand before 214. The texts are compared
  // to the last character, so new wording in the rows file has to be entered here as well.
  static const std::map<int32_t, std::string> texts = {
      {1, "Program termination requested"},
      {3, "Unable to convert hostname to IP address ( no answer from DNS server )"},
      {4, "Unexpected error in connect"},
      {6, "Unable to establish a connection with host"},
      {7, "Timeout"},
      {8, "Client not responding"},
      {9, "Timeout in reading data"},
      {10, "Timeout in writing data"},
      {11, "Connection closed by peer for no good reason"},
      {12, "Unable to establish a connection with dial-up network"},
      {13, "Unable to establish a connection with POP3 host"},
      {14, "Unable to establish a connection with mail host"},
      {15, "Unable to establish a connection with FTP host"},
      {16, "Unable to establish a connection with IMAP host"},
      {17, "Recipient mailbox over quota or recipient mail system storage has been exceeded"},
      {18, "Unable to establish a connection with HTTP host"},
      {20, "Unable to create file"},
      {21, "Unable to write to file"},
      {22, "Unable to open file"},
      {23, "Unable to create file"},
      {24, "Unable to write to file"},
      {25, "Unable to write to file"},
      {26, "Unable to create file"},
      {27, "Unable to open file"},
      {28, "Unable to write to file"},
      {29, "Unable to create file"},
      {30, "Unable to create file"},
      {31, "Unable to create file"},
      {32, "Unable to open file"},
      {33, "Unable to write to file"},
      {34, "Unable to create file"},
      {35, "Unable to open file"},
      {36, "Unable to write to file"},
      {38, "Unable to create file"},
      {39, "Unable to write to file"},
      {40, "Unable to parse the required data"},
      {41, "Unable to create thread"},
      {42, "Unable to create thread"},
      {46, "No SendTo address given"},
      {47, "Unable to convert SendTo to MSMail address"},
      {48, "Unable to open file"},
      {50, "Unable to export ATT file"},
      {51, "No SendTo address given"},
      {52, "Unable to convert SendTo address"},
      {53, "Unable to convert From address"},
      {54, "Unable to convert ReturnPath address"},
      {55, "Unable to create SMIME"},
      {60, "Permanent message handling problem"},
      {61, "Temporary message handling problem"},
      {62, "Unable to expand data"},
      {63, "The message could not be stored"},
      {65, "Rescheduled due to running connection"},
      {66, "relaying denied"},
      {67, "access denied"},
      {68, "message exceeds message size limit"},
      {69, "sender domain must resolve"},
      {70, "sender domain must resolve"},
      {71, "spam access denied"},
      {72, "must issue a STARTTLS command first"},
      {73, "sender IP must have reverse lookup (DNS PTR)"},
      {74, "sender HELO/EHLO FQDN must resolve"},
      {75, "sender HELO/EHLO FQDN must resolve"},
      {76, "sender domain must resolve (enh)"},
      {77, "user does not exist"},
      {78, "blank sender not allowed"},
      {79, "greylisting"},
      {80, "ip address access denied"},
      {81, "e-mail address access denied"},
      {82, "SPF access denied"},
      {83, "country ip address access denied"},
      {84, "too many recipients"},
      {85, "auto ip address access denied"},
      {88, "self-sending spam access denied"},
      {90, "Invalid names server"},
      {91, "Invalid domain"},
      {92, "Unable to connect to DNS server"},
      {93, "No response from DNS server"},
      {94, "No MX records available"},
      {95, "Too many DNS server redirections"},
      {96, "Unable to get the name of the mail host from the DNS server"},
      {97, "Unable to receive data from DNS server"},
      {98, "Answer from DNS server is null"},
      {99, "Answer from DNS server is to short"},
      {100, "DNS server reported a format error"},
      {101, "DNS server reported a server failure"},
      {102, "DNS server reported not implemented"},
      {103, "DNS server refused query"},
      {104, "DNS server reported an unknown error"},
      {105, "DNS server reported that the domain does not exist"},
      {106, "DNS server reported a name error"},
      {107, "The MX record points to localhost"},
      {108, "DNS server reported that the hostname does not exist"},
      {110, "Unable to connect to SOCKS4 host"},
      {111, "No response from SOCKS4 host"},
      {112, "SOCKS4 answer is not complete"},
      {113, "SOCKS4 request failed"},
      {114, "SOCKS host is unable to connect to target host"},
      {115, "SOCKS4 host reported different Indetd"},
      {116, "SOCKS4 host reported an unknown error"},
      {117, "Unable to connect to SOCKS5 host"},
      {118, "No response from SOCKS5 host"},
      {119, "SOCKS5 general failure"},
      {120, "SOCKS5 connection not allowed by ruleset"},
      {121, "SOCKS5 host reports that the network is unreachable"},
      {122, "SOCKS5 host reports that the host is unreachable"},
      {123, "SOCKS5 host reports that the connection is refused"},
      {124, "SOCKS5 host reports that the TTL is expiered"},
      {125, "SOCKS5 host reports that the command is not supported"},
      {126, "SOCKS5 host reports that the address type is not supported"},
      {127, "SOCKS5 host reports that there is an unknown error"},
      {128, "SOCKS5 host reports that this is not an acceptable method"},
      {129, "SOCKS5 host reports that there is a failure in authentication"},
      {130, "SOCKS5 host reports that this is not a valid ATYPE"},
      {136, "No AUTH command in EHLO found, Authentication failed"},
      {137, "Authentication failed"},
      {140, "FTP host reports that there is an unknown warning"},
      {141, "FTP host reports that there is an unknown error"},
      {143, "Unable to change directory"},
      {144, "Unable to upload file"},
      {145, "Temporary NNTP server problem"},
      {146, "Permanent NNTP server problem"},
      {150, "Expected an OK, but got a BAD"},
      {151, "Expected an OK, but got a NO"},
      {152, "This version of IMAP is not supported"},
      {160, "Unable to initialize TLS"},
      {161, "Unable to establish a TLS connection"},
      {162, "Unable to negotiate TLS cipher"},
      {163, "Unable to get the TLS certificate from host"},
      {164, "Unable to get the TLS common name from host"},
      {165, "Unable to read the certificate file"},
      {166, "Unable to read the private key file"},
      {167, "Unable to verify the private key"},
      {168, "The host's certificate matches none of its DNSSEC-authenticated TLSA records (DANE)"},
      {169, "The host has DNSSEC-authenticated TLSA records (DANE), but no TLS session was "
            "established with it"},
      {170, "Expected an +OK, but got an -ERR"},
      {171, "Mailbox is locked by another session"},
      {172, "Unable to authenticate (wrong mailbox or password)"},
      {185, "No To address given"},
      {186, "Invalid To address given"},
      {187, "Invalid CC address given"},
      {188, "No SendTo address given"},
      {195, "Timeout in session"},
      {196, "Stack misses IPv6 ability"},
      {197, "IPv6 prohibited"},
      {200, "Protocol not supported"},
      {201, "Too many HTTP redirections"},
      {202, "Permanent HTTP handling problem"},
      {210, "DKIM reported an error"},
      {211, "DKIM problem with the private key"},
      {212, "DKIM signing problem"},
      {213, "DKIM requires a From: in the message"},
      {220, "Decompressed data exceed the size limit"},
      {214, "Unable to open file"},
      {215, "Unable to create file"},
      {216, "Unable to write to file"},
      {231, "Line too long"},
      {232, "Received data exceeds the size limit"},
      {233, "Unable to establish a connection with the ClamAV daemon (clamd)"},
      {240, "Not a regular file (a FIFO, device or socket); it is not replaced"},
      {241, "The message header exceeds its size limit"},
      {242, "The MIME parts of the message are nested too deeply"},
      {243, "Authentication cancelled by the client"},
      {244, "Malformed authentication data"},
      {245, "Authentication for another identity refused"},
      {246, "Too many DNS lookups"},
      {247, "Message line longer than 998 octets"},
      {248, "Message data arriving below the minimum rate"},
      {249, "Connection taken over for a new peer"},
      {10004, "Interrupted function call"},
      {10009, "Bad file descriptor"},
      {10013, "Permission denied"},
      {10014, "Bad address"},
      {10022, "Invalid argument"},
      {10024, "Too many open files"},
      {10035, "Resource temporarily unavailable (would block)"},
      {10036, "Operation now in progress"},
      {10037, "Operation already in progress"},
      {10038, "Socket operation on non-socket"},
      {10039, "Destination address required"},
      {10040, "Message too long"},
      {10041, "Protocol wrong type for socket"},
      {10042, "Bad protocol option"},
      {10043, "Not supported"},
      {10044, "Type not supported"},
      {10045, "Operation not supported"},
      {10046, "Protocol family not supported"},
      {10047, "Address family not supported by protocol family"},
      {10048, "Port or address already in use"},
      {10049, "Assign requested address"},
      {10050, "Network is down"},
      {10051, "Network is unreachable"},
      {10052, "Network dropped connection on reset"},
      {10053, "Software caused connection abort"},
      {10054, "Connection closed by peer for no good reason"},
      {10055, "No buffer space available"},
      {10056, "Socket is already connected"},
      {10057, "Socket is not connected"},
      {10058, "Cannot send after socket shutdown"},
      {10059, "Too many references; can't splice"},
      {10060, "Connection timed out"},
      {10061, "Connection refused"},
      {10062, "Too many levels of symbolic links"},
      {10063, "File name too long"},
      {10064, "Host is down"},
      {10065, "No route to host"},
      {10066, "Directory not empty"},
      {10067, "Too many processes"},
      {10068, "Too many users"},
      {10069, "Disc quota exceeded"},
      {10070, "Stale NFS file handle"},
      {10071, "Too many levels of remote in path"},
      {10091, "Network subsystem is unavailable"},
      {10092, "WinSock.DLL version out of range"},
      {10093, "Successful WSAStartup() not yet performed"},
      {11001, "Host not found"},
      {11002, "Non-authoritative host not found"},
      {11003, "This is a non-recoverable error"},
      {11004, "Valid name, no data record of requested type"},
  };
  return texts;
}

// ErrorText and the localized lookups take the language from state that outlives a test. Setting
// English again after each test, even a failed one, keeps a German or French setting from reaching
// tests that expect English.
class MessageTextTest : public ::testing::Test {
protected:
  void TearDown() override { SetCurrentLanguage(kLanguageEnglish); }
};

// Runs through each code from -5 to 11010, so the gaps between the listed codes are tested along
// with the codes themselves. Code 7 must give "Error: Timeout [7]", and code 5, which has no text,
// "Error: Unknown Error [5]".
TEST_F(MessageTextTest, EveryCodeGivesItsTextOrUnknownError) {
  SetCurrentLanguage(kLanguageEnglish);
  ForgetFileFailure(); // no file of an earlier test is named (file_failure_test.cpp has those)
  const auto& english = EnglishTexts();
  for (int32_t code = -5; code <= 11010; ++code) {
    auto it = english.find(code);
    std::string want;
    // This case comes first because the iterator may only be dereferenced in the branches below
    // when the code was found.
    if (it == english.end()) {
      want = "Error: Unknown Error";
    } else if (code >= 160 && code <= 169) {
      want = "TLS/SSL Problem: " + it->second;
    } else {
      want = "Error: " + it->second;
    }
    want += " [" + std::to_string(code) + "]";
    // A fatal check, so that a mistake common to all lines, such as a changed prefix, is reported
    // once and not some eleven thousand times.
    ASSERT_EQ(std::string(ErrorText(code).CStr()), want) << "code " << code;
  }
  // The ends of the integer range lie far outside the loop. They show that the lookup copes with
  // extreme codes and that the smallest value is printed with its sign and all its digits.
  EXPECT_STREQ(ErrorText(INT32_MIN).CStr(), "Error: Unknown Error [-2147483648]");
  EXPECT_STREQ(ErrorText(INT32_MAX).CStr(), "Error: Unknown Error [2147483647]");
  // Equal sizes catch what the loop can't see: a row whose code lies outside the tested range, or
  // a code that stands twice in the rows.
  EXPECT_EQ(ErrorCodeRows().size(), english.size());
}

// Checks that prefix, text and the "Unknown Error" wording all follow the current language, while
// the code in brackets is added in the same way in each. The unknown codes used here are 5, 0, -1
// and 11005, the last one just past the highest listed code.
TEST_F(MessageTextTest, ErrorLinesInEachLanguage) {
  struct Case {
    const char* label;
    // Held as a plain number so that a row can pass a language that doesn't exist. Language 9 must
    // give the English text and not read past the five texts of a row.
    uint32_t language;
    int32_t code;
    const char* want; // Windows-1252 bytes
  };

  // The German text is split into two literals on purpose. A hex escape in C++ takes in all the
  // hex digits that follow, so "\xFC" directly before "berschreitung" would swallow the "b" and
  // the "e" too.
  const Case cases[] = {
      {"German timeout", kLanguageGerman, 7,
       "Fehler: Zeit\xFC"
       "berschreitung [7]"},
      {"French TLS: two blanks, no error prefix", kLanguageFrench, 165,
       "Probl\xE8me TLS/SSL:  Impossible de lire le fichier de certificat [165]"},
      {"Italian TLS", kLanguageItalian, 160,
       "Problema TLS/SSL: Impossibile inizializzare TLS [160]"},
      {"Spanish unknown", kLanguageSpanish, 5, "Error: Error Desconocido [5]"},
      {"German unknown", kLanguageGerman, 0, "Fehler: Unbekannter Fehler [0]"},
      {"French unknown", kLanguageFrench, -1, "Erreur: Erreur inconnue [-1]"},
      {"Italian unknown", kLanguageItalian, 11005, "Errore: Errore sconosciuto [11005]"},
      {"out-of-range language reads as English", 9, 7, "Error: Timeout [7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetCurrentLanguage(c.language);
    EXPECT_STREQ(ErrorText(c.code).CStr(), c.want);
  }
}

TEST_F(MessageTextTest, SharedAndDistinctRows) {
  // 10054 and 11 share a row; 69/70, 74/75 and 46/188 share only their English text.
  for (uint32_t language = 0; language <= kLanguageSpanish; ++language) {
    SCOPED_TRACE(language);
    // Compares pointers: both codes must lead to the very same row, so a changed translation
    // applies to both at once.
    EXPECT_EQ(FindErrorRow(10054), FindErrorRow(11));
    // These codes need rows of their own, since their translations differ even though the English
    // is the same. All six have a text, so the pointers dereferenced below are not null.
    for (auto [a, b] : {std::pair{69, 70}, std::pair{74, 75}, std::pair{46, 188}}) {
      SCOPED_TRACE(a);
      // The language is passed in here, so the loop doesn't touch the current one. Holding the
      // texts as std::string makes the comparison below go by characters and not by address.
      std::string first = GetLocalizedTextIn(*FindErrorRow(a), language).CStr();
      std::string second = GetLocalizedTextIn(*FindErrorRow(b), language).CStr();
      // Checks both directions in one line: in English the two texts must be equal, and in each of
      // the other four languages they must differ.
      EXPECT_EQ(first == second, language == kLanguageEnglish);
    }
  }
  // A code without a text gives a null pointer and not a row for unknown errors, so a caller has
  // to test the result before using it.
  EXPECT_EQ(FindErrorRow(5), nullptr);
  EXPECT_EQ(FindErrorRow(0), nullptr);
}

// A translation that lost a placeholder would drop a value, such as a host name, from the message
// in that language only. The rows are therefore checked as data, and the table further down then
// checks the checker itself.
TEST_F(MessageTextTest, EveryRowHasFiveTextsWithTheSamePlaceholders) {
  for (const ErrorCodeRow& entry : ErrorCodeRows()) {
    SCOPED_TRACE(entry.code);
    EXPECT_TRUE(IsWellFormedRow(*entry.row));
    // The translations are real: only short technical terms may equal the English text.
    int sameAsEnglish = 0;
    // Starts at 1 because text[0] is the English text that the other four are compared with.
    for (int language = 1; language < 5; ++language) {
      sameAsEnglish += std::string(entry.row->text[language]) == entry.row->text[0] ? 1 : 0;
    }
    // One translation may match the English, but two point to a text that was copied and not
    // translated.
    EXPECT_LE(sameAsEnglish, 1) << entry.row->text[0];
  }

  struct Case {
    const char* label;
    MessageRow row;
    bool want;
  };

  // Pins what counts as well formed: the five texts hold the same tags the same number of times,
  // in whatever order, and none is empty or null. "<N> <N>" beside "<N>" fails for the count
  // alone. A name in lower case is ordinary text, so "<host>" in one text asks nothing of the
  // others.
  const Case cases[] = {
      {"same tags, other order",
       {{"<A> to <B>", "<B> an <A>", "<A> <B>", "<B><A>", "<A>-<B>"}},
       true},
      {"a tag missing", {{"<HOST> x", "x", "<HOST>", "<HOST>", "<HOST>"}}, false},
      {"a tag twice in one text only", {{"<N>", "<N> <N>", "<N>", "<N>", "<N>"}}, false},
      {"an empty text", {{"a", "b", "", "d", "e"}}, false},
      {"a missing text", {{"a", "b", "c", nullptr, "e"}}, false},
      {"lower case is no tag", {{"<host>", "x", "y", "z", "w"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsWellFormedRow(c.row), c.want);
  }
}

TEST_F(MessageTextTest, GeneratedRowsMatchTheirSource) {
  // The committed fragment must be what the generator makes of the rows file.
  std::string command = std::string("python3 ") + BRASK_SOURCE_DIR +
                        "/scripts/gen_message_rows.py " + BRASK_SOURCE_DIR +
                        "/foundation/error_text_rows.rows - | cmp -s - " + BRASK_SOURCE_DIR +
                        "/foundation/error_text_rows.inc";
  // Starts as a failure, so a status that was never filled in can't pass for success.
  int status = -1;
  RunCommand(command, &status);
  EXPECT_EQ(status, 0) << "regenerate foundation/error_text_rows.inc";
}

TEST_F(MessageTextTest, WideTextAndMessageSizeLines) {
  SetCurrentLanguage(kLanguageGerman);
  // The rows hold Windows-1252 bytes, and the wide text is UTF-16. The byte 0xFC of the German row
  // has to arrive as the single unit U+00FC.
  EXPECT_TRUE(GetLocalizedWideText(*FindErrorRow(7)) == WideString(u"Zeit\u00FCberschreitung"));
  SetCurrentLanguage(kLanguageEnglish);

  struct Case {
    uint32_t size;
    const char16_t* want;
  };

  // Sizes up to and including 1024 are given in bytes. Above that the size is divided by 1024 and
  // rounded down, so 1025 and 2047 both give 1 K. There is no larger unit: 1048576 gives 1024 K,
  // and the largest 32-bit size gives 4194303 K.
  const Case cases[] = {
      {0, u"Message size is 0 Bytes"},      {1024, u"Message size is 1024 Bytes"},
      {1025, u"Message size is 1 K"},       {2047, u"Message size is 1 K"},
      {1048576, u"Message size is 1024 K"}, {4294967295u, u"Message size is 4194303 K"},
  };
  // One array serves all the calls, which also shows that each call adds exactly one line after
  // those already there.
  WideStringArray lines;
  for (const Case& c : cases) {
    AddMessageSizeLine(c.size, lines);
  }
  // Has to be fatal: the loop below uses the number of lines as an index into the table and would
  // run past its end if there were too many.
  ASSERT_EQ(lines.Count(), std::size(cases));
  for (uint32_t i = 0; i < lines.Count(); ++i) {
    SCOPED_TRACE(cases[i].size);
    // The table counts from 0 and the array from 1, hence the shift by one.
    EXPECT_TRUE(*lines.At(i + 1) == WideString(cases[i].want));
  }
}

TEST(ReplaceTag, PlaceholderFilling) {
  struct Case {
    const char* label;
    // Holds the finished result, because the calls run while the table is being built. The loop
    // below only compares, and the label tells which call went wrong.
    SharedString got;
    const char* want;
  };

  const SharedString text = "From <HOST> to <HOST> (<host>)";
  // After a replacement the search goes on behind the inserted value, so a value that holds its
  // own tag ends up in the text once and can't loop. A null value leaves the tag standing, whereas
  // an empty one removes it. With several pairs, each pass works on the result of the one before:
  // "<TO> <COUNT> <DATA>" becomes "<COUNT> <COUNT> <DATA>", then "2 2 <DATA>", then "2 2 d". A
  // value can therefore bring in a later tag, but an earlier tag brought in by a later value stays
  // as it is.
  const Case cases[] = {
      {"every occurrence, case-sensitive", ReplaceTag(text, "<HOST>", "mx"),
       "From mx to mx (<host>)"},
      {"a value holding its tag is not expanded again", ReplaceTag(text, "<HOST>", "a<HOST>"),
       "From a<HOST> to a<HOST> (<host>)"},
      {"empty value removes", ReplaceTag(text, "<HOST>", ""), "From  to  (<host>)"},
      {"tag not in the text", ReplaceTag(text, "<IP>", "1.2.3.4"),
       "From <HOST> to <HOST> (<host>)"},
      {"null tag", ReplaceTag(text, nullptr, "x"), "From <HOST> to <HOST> (<host>)"},
      {"empty tag", ReplaceTag(text, "", "x"), "From <HOST> to <HOST> (<host>)"},
      {"text shorter than the tag", ReplaceTag("<A", "<A>", "x"), "<A"},
      {"tag at both ends", ReplaceTag("<A>-<A>", "<A>", "x"), "x-x"},
      {"null value", ReplaceTwoTags(text, "<HOST>", nullptr, "<host>", "h"),
       "From <HOST> to <HOST> (h)"},
      {"first value holds the second tag", ReplaceTwoTags("Hi <A>", "<A>", "<B>!", "<B>", "you"),
       "Hi you!"},
      {"second value holding the first tag stays",
       ReplaceTwoTags("<A> <B>", "<A>", "a", "<B>", "<A>"), "a <A>"},
      {"three pairs in order",
       ReplaceThreeTags("<TO> <COUNT> <DATA>", "<TO>", "<COUNT>", "<COUNT>", "2", "<DATA>", "d"),
       "2 2 d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(c.got.CStr(), c.want);
  }
  // All the calls above were given this same text, so a replacement made in place would have
  // changed it for the rows that followed.
  EXPECT_STREQ(text.CStr(), "From <HOST> to <HOST> (<host>)") << "the source is unchanged";
}

// A larger unit comes into use only when the time is more than one of it, so exactly 3600 seconds
// is "60m 0s" and 3601 is "1h 1s". Minutes that come to zero below an hour or a day are left out,
// but the seconds are written even when they are 0.
TEST(DurationText, SplitsOnlyAboveWholeUnits) {
  struct Case {
    uint32_t seconds;
    const char* want;
  };

  // The pairs on either side of 60, 3600 and 86400 pin the strict comparison. The last row is the
  // largest input: 49710 days take 4294944000 seconds and leave 23295, which is 6 hours (21600),
  // 28 minutes (1680) and 15 seconds.
  const Case cases[] = {
      {0, "0s"},
      {60, "60s"},
      {61, "1m 1s"},
      {3600, "60m 0s"},
      {3601, "1h 1s"},
      {3661, "1h 1m 1s"},
      {86400, "24h 0s"},
      {86401, "1d 1s"},
      {90061, "1d 1h 1m 1s"},
      {172800, "2d 0s"},
      {4294967295u, "49710d 6h 28m 15s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_STREQ(DurationText(c.seconds).CStr(), c.want);
  }
}

} // namespace
} // namespace brask
