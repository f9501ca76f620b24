// The typed setters by key name and the per-entry comments by name: each case changes a loaded
// store, saves it with ConfigStore::Save and compares the file with its golden .ref file.
#include "config/config_store.h"
#include "foundation/charset.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/config/test_home.h"

namespace brask {
namespace {

using F = ConfigValueFlags;

// Changes a loaded store through the setters that take a key name and checks what a save then puts
// in the file. Every test starts from a fresh copy of input.ini in a temporary folder, registers
// the same keys and loads the copy before it changes anything. The first test compares saved files
// with golden files, the second looks at what a setter must leave untouched inside the store, and
// the third asks for the wrong value type. Changing input.ini affects all three, since they rely
// on its values and comments.
const std::string kSetterFixtures = std::string(BRASK_FIXTURES) + "/config/setters/";

// The keys of input.ini, in the order the file lists them.
void RegisterSetterKeys(ConfigStore& store) {
  store.AddInt("Interval", 30);
  store.AddBool("Verbose", 1);
  store.AddStringList("SMTPInvalidDomain", F::Trim);
  store.AddAddressList("InboundCCSIgnoreIP", 0);
  store.AddWideStringList("OutboundDisclaimerText", 0);
  store.AddInt("MaxSize", 0);
  store.AddString("MachineName", "", 0);
}

// Keeps the order and also keeps empty texts as elements, which matters for comments: an empty one
// holds the place of an entry that has none.
StringArray TextArray(const std::vector<const char*>& texts) {
  StringArray array;
  for (const char* text : texts) {
    array.Append(SharedString(text));
  }
  return array;
}

class ConfigSetters : public ::testing::Test {
protected:
  // The test framework runs this before each test, and the golden-file test also calls it by hand
  // to undo the save of the case before.
  void SetUp() override {
    home_.Write("brask.ini", TestHome::ReadFileBytes(kSetterFixtures + "input.ini"));
  }

  SharedString IniPath() const { return SharedString(home_.Path("brask.ini").c_str()); }

  TestHome home_;
};

// Runs each change on its own store and copy of the file, so no case depends on another. Refused
// changes are saved as well, to show that they left no trace in the file.
TEST_F(ConfigSetters, SavedFilesMatchTheirGoldenFiles) {
  struct Case {
    const char* label;
    std::function<bool(ConfigStore&)> change; // the setters' combined result
    const char* ref;                          // null: the file stays byte for byte the same
    // Defaults to true, so only the refused changes have to state a result.
    bool wantResult = true;
  };

  const Case cases[] = {
      {"an integer back to its default is left out, with its comment lines",
       [](ConfigStore& store) { return store.SetIntByName("Interval", 30); },
       "interval-default.ref"},
      {"yes/no back to its default (any non-zero is yes) is left out",
       [](ConfigStore& store) { return store.SetBoolByName("Verbose", 5); }, "verbose-yes.ref"},
      {"an empty list empties a list key",
       [](ConfigStore& store) { return store.SetStringListByName("SMTPInvalidDomain", {}); },
       "list-empty.ref"},
      {"list items get the key's flags; comments set by name stand on their entries' lines",
       [](ConfigStore& store) {
         // The comments are set only if the list was accepted, and they are matched to the entries
         // by position: the first and third get one, the second stays bare. A semicolon inside a
         // comment is allowed, because only the first one on a line ends the value.
         return store.SetStringListByName("SMTPInvalidDomain",
                                          TextArray({"  c.example  ", "a.example", "d.example"})) &&
                store.SetCommentsByName("SMTPInvalidDomain",
                                        TextArray({" third", "", " fourth ;x"}));
       },
       "list-comments.ref"},
      {"an address list stays an address list of parsed entries",
       [](ConfigStore& store) {
         // "mail" is no address, yet the call succeeds and the entry stays in the list.
         return store.SetStringListByName("InboundCCSIgnoreIP",
                                          TextArray({"192.168.0.0/16", "10.1.2.3", "::1", "mail"}));
       },
       "address-list.ref"},
      {"a UTF-16 list",
       [](ConfigStore& store) {
         // The second text holds a character outside ASCII, so the case also covers the conversion
         // from UTF-16 to the bytes of the file.
         WideStringArray texts;
         texts.Append(AnsiCStringToWide("Ciao"));
         texts.Append(WideString(u"\u20AC 5"));
         return store.SetWideStringListByName("OutboundDisclaimerText", texts);
       },
       "wide-list.ref"},
      {"two keys changed one after the other keep the file's key order",
       [](ConfigStore& store) {
         // Set in the reverse of the registration order, so a save that wrote keys in the order of
         // their changes would not match.
         return store.SetIntByName("MaxSize", 200) && store.SetIntByName("Interval", 90);
       },
       "two-keys.ref"},
      {"setting the value the key already has changes nothing",
       [](ConfigStore& store) {
         // Both calls still report success: the result tells whether the key took the value, not
         // whether the value is different.
         return store.SetIntByName("MaxSize", 100) && store.SetBoolByName("Verbose", 0);
       },
       nullptr},
      // A name that is not registered changes nothing.
      {"unregistered integer",
       [](ConfigStore& store) { return store.SetIntByName("NoSuchKey", 1); }, nullptr, false},
      {"names are matched with their case",
       [](ConfigStore& store) { return store.SetBoolByName("verbose", 0); }, nullptr, false},
      {"empty name",
       [](ConfigStore& store) { return store.SetStringListByName("", TextArray({"x"})); }, nullptr,
       false},
      {"null name", [](ConfigStore& store) { return store.SetStringListByName(nullptr, {}); },
       nullptr, false},
      {"unregistered UTF-16 list",
       [](ConfigStore& store) { return store.SetWideStringListByName("Disclaimer", {}); }, nullptr,
       false},
      {"comments of a name with a trailing space",
       [](ConfigStore& store) { return store.SetCommentsByName("Interval ", TextArray({"x"})); },
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case saved over the file, so the input has to be put back before the next store
    // loads it.
    SetUp();
    ConfigStore store(IniPath());
    RegisterSetterKeys(store);
    ASSERT_TRUE(store.Load());
    const uint32_t count = store.Count();
    EXPECT_EQ(c.change(store), c.wantResult);
    // A setter given an unknown name must not register it, so the number of keys stays the same
    // for accepted and refused changes alike.
    EXPECT_EQ(store.Count(), count);
    ASSERT_TRUE(store.Save());
    // Without a golden file the expected content is the input itself, so loading and saving must
    // reproduce it byte for byte.
    const std::string want =
        TestHome::ReadFileBytes(kSetterFixtures + (c.ref != nullptr ? c.ref : "input.ini"));
    EXPECT_EQ(home_.Read("brask.ini"), want);
  }
}

TEST_F(ConfigSetters, SettersKeepNameFlagsDefaultAndPosition) {
  ConfigStore store(IniPath());
  RegisterSetterKeys(store);
  ASSERT_TRUE(store.Load());
  // Taken before the change, to show that the setter replaces the value in place and does not move
  // the key or add another.
  const uint32_t position = store.FindSetting("InboundCCSIgnoreIP");
  ASSERT_TRUE(store.SetStringListByName("InboundCCSIgnoreIP", TextArray({"10.0.0.0/8", "bad"})));
  EXPECT_EQ(store.FindSetting("InboundCCSIgnoreIP"), position);
  const ConfigValue& list = store.GetValueByName("InboundCCSIgnoreIP");
  EXPECT_EQ(list.Type(), ConfigValueType::AddressList);
  // Both texts are kept, although only the first is a network.
  ASSERT_EQ(list.NetworkList().Count(), 2u);
  EXPECT_TRUE(list.NetworkList().At(1)->IsValid());
  EXPECT_FALSE(list.NetworkList().At(2)->IsValid())
      << "an entry that does not parse matches nothing";
  EXPECT_EQ(list.DefaultNetworkList().Count(), 0u);
  // This comment comes from the loaded file. Replacing the values leaves the comment of the entry
  // at the same position in place.
  EXPECT_STREQ(store.GetCommentsByName("InboundCCSIgnoreIP").At(1)->CStr(), " office");

  ASSERT_TRUE(store.SetStringListByName("SMTPInvalidDomain", TextArray({" x.example "})));
  const ConfigValue& domains = store.GetValueByName("SMTPInvalidDomain");
  EXPECT_EQ(domains.Flags(), F::Trim);
  EXPECT_STREQ(domains.TextList().At(1)->CStr(), "x.example");

  ASSERT_TRUE(store.SetIntByName("Interval", -5));
  EXPECT_EQ(store.GetIntByName("Interval"), -5);
  // The setter changes the current value only; the default has to survive, because a save compares
  // against it to decide whether the key is written.
  EXPECT_EQ(store.GetValueByName("Interval").DefaultInt(), 30);
  EXPECT_EQ(store.GetValueByName("Interval").CommentLines().Count(), 1u);
  ASSERT_TRUE(store.SetBoolByName("Verbose", 1));
  EXPECT_EQ(store.GetIntByName("Verbose"), 1);
  // Setting a value equal to the default makes the key default again, however it got there.
  EXPECT_TRUE(store.GetValueByName("Verbose").IsDefault());
}

// The type has to fit the setter, even between yes/no and number, which share the integer getter.
// In a debug build the block runs in a child process that stops at its first call; otherwise it
// runs here and each call has to return false.
TEST_F(ConfigSetters, ValueOfAnotherTypeIsRefused) {
  ConfigStore store(IniPath());
  RegisterSetterKeys(store);
  ASSERT_TRUE(store.Load());
  // A programming error: debug builds stop at the assertion, others refuse the change.
  EXPECT_DEBUG_DEATH(
      {
        EXPECT_FALSE(store.SetIntByName("Verbose", 1));
        EXPECT_FALSE(store.SetBoolByName("Interval", 1));
        EXPECT_FALSE(store.SetWideStringListByName("SMTPInvalidDomain", {}));
        EXPECT_FALSE(store.SetCommentsByName("MachineName", {}));
      },
      "another value type");
  // Holds in both kinds of build: the types are unchanged and the list still has its two entries
  // from the file.
  EXPECT_EQ(store.GetValueByName("Verbose").Type(), ConfigValueType::YesNo);
  EXPECT_EQ(store.GetValueByName("Interval").Type(), ConfigValueType::Number);
  EXPECT_EQ(store.GetTextListByName("SMTPInvalidDomain").Count(), 2u);
}

} // namespace
} // namespace brask
