// The command link layer of dial-up links: the phone book "dialup.ini", the up and down commands
// and the links' interface addresses.
#include "net/dial_up_link.h"

#include "config/config_store.h"
#include "config/external_program.h"
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "net/platform/dial_link.h"

#include <mutex>
#include <utility>

namespace brask {
namespace {

constexpr int32_t kDefaultWaitSeconds = 60;
// Lines longer than this are not phone-book lines.
constexpr int32_t kMaxPhoneBookLine = 4096;
constexpr uint32_t kAddressPollMs = 250;

struct PhoneBookEntry {
  SharedString name;
  SharedString upProgram;
  SharedString upArguments;
  SharedString downProgram;
  SharedString downArguments;
  SharedString interfaceName;
  int32_t waitSeconds = kDefaultWaitSeconds;
};

// Key names match without regard to case. An unknown key is ignored, and a repeated key overwrites
// the earlier value.
void SetEntryKey(PhoneBookEntry& entry, const SharedString& key, const SharedString& value) {
  const TextSlice name(key);
  if (name.EqualsNoCaseExact(TextSlice("Up", 2))) {
    entry.upProgram = value;
  } else if (name.EqualsNoCaseExact(TextSlice("UpArgs", 6))) {
    entry.upArguments = value;
  } else if (name.EqualsNoCaseExact(TextSlice("Down", 4))) {
    entry.downProgram = value;
  } else if (name.EqualsNoCaseExact(TextSlice("DownArgs", 8))) {
    entry.downArguments = value;
  } else if (name.EqualsNoCaseExact(TextSlice("Interface", 9))) {
    entry.interfaceName = value;
  } else if (name.EqualsNoCaseExact(TextSlice("Wait", 4))) {
    // Zero, a negative number or text that yields no number falls back to 60 seconds, so an entry
    // cannot end up without a wait.
    int32_t seconds = 0;
    value.ToInt(seconds);
    entry.waitSeconds = seconds > 0 ? seconds : kDefaultWaitSeconds;
  }
}

// Reads the sections of the phone book; false when the file cannot be opened.
bool ReadPhoneBook(const SharedString& path, std::vector<PhoneBookEntry>& entriesOut) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  SharedString line;
  while (file.ReadLine(line)) {
    line.Trim();
    if (line.IsEmpty() || line.Length() > kMaxPhoneBookLine || line.At(0) == ';') {
      continue;
    }
    // The section test precedes the key parsing. "[office]" has 8 characters, so 6 are copied from
    // offset 1, giving "office"; the name between the brackets is not trimmed again.
    if (line.At(0) == '[' && line.At(line.Length() - 1) == ']') {
      PhoneBookEntry entry;
      entry.name = SharedString::FromBytes(line.Data() + 1, line.Length() - 2);
      entriesOut.push_back(entry);
      continue;
    }
    SharedString key;
    SharedString value;
    SharedString comment;
    // Keys belong to the section read last; those before the first section are dropped because
    // there is no entry to receive them.
    if (!entriesOut.empty() && ParseIniLine(line, key, value, comment)) {
      SetEntryKey(entriesOut.back(), key, value);
    }
  }
  static_cast<void>(file.Close());
  return true;
}

// Keeps no record of which links are up: each question is answered by looking up the IPv4 address
// of the entry's interface at that moment. A link started by other means is therefore seen just
// like one dialed here.
class CommandLinkLayer final : public DialUpLinkLayer {
public:
  explicit CommandLinkLayer(std::vector<PhoneBookEntry> entries) : entries_(std::move(entries)) {}

  int EnumConnections(StringArray& namesOut, std::vector<DialUpHandle>& handlesOut) override {
    namesOut.Clear();
    handlesOut.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
      IpAddress address;
      // An interface with an IPv4 address counts as a link that is up. The handle is the entry's
      // index plus 1, which keeps 0 free for no link; the first entry has handle 1.
      if (InterfaceIpv4Address(entries_[i].interfaceName, address)) {
        namesOut.Append(entries_[i].name);
        handlesOut.push_back(static_cast<DialUpHandle>(i + 1));
      }
    }
    return 0;
  }

  // Finds the entry, runs its up command and then polls for the interface address. The command and
  // the address each get the entry's wait, so with the default of 60 seconds an attempt can take
  // about 120.
  int Dial(const DialUpParams& params, DialUpHandle& handleOut) override {
    handleOut = 0;
    const DialUpHandle handle = FindEntry(params.entryName);
    if (handle == 0) {
      return kStatusDialUpNoEntry;
    }
    const PhoneBookEntry& entry = entries_[handle - 1];
    handleOut = handle; // an attempt is under way from here on: a failure is hung up
    if (!RunCommand(entry, entry.upProgram, entry.upArguments, &params)) {
      return kStatusDialUpCommand;
    }
    // The command may return before the link has its address (a dialer that goes on in the
    // background): wait for the address within the entry's wait.
    const uint32_t start = TicksNow();
    const uint32_t waitMs = static_cast<uint32_t>(entry.waitSeconds) * 1000;
    IpAddress address;
    // The address is looked up before the time is checked, so a link that is already up succeeds
    // without a pause. A program shutdown ends the wait with the same code as a time-out.
    while (!InterfaceIpv4Address(entry.interfaceName, address)) {
      if (TicksElapsed(start, TicksNow()) >= waitMs || !IsRunning()) {
        return kStatusDialUpNoAddress;
      }
      PauseTicks(kAddressPollMs);
    }
    return 0;
  }

  int ReadIpAddress(DialUpHandle handle, SharedString& addressOut) override {
    IpAddress address;
    // Handles run from 1 to the number of entries; the range is tested first because the index
    // below is not checked.
    if (handle == 0 || handle > entries_.size() ||
        !InterfaceIpv4Address(entries_[handle - 1].interfaceName, address)) {
      return kDialUpLinkGone;
    }
    addressOut = address.ToText();
    return 0;
  }

  void HangUp(DialUpHandle handle) override {
    if (handle == 0 || handle > entries_.size()) {
      return;
    }
    const PhoneBookEntry& entry = entries_[handle - 1];
    // The result is dropped since the caller judges success by polling ConnectStatus. If the entry
    // has no down command nothing is run, and the caller waits until the address disappears or its
    // 30 seconds are over.
    static_cast<void>(RunCommand(entry, entry.downProgram, entry.downArguments, nullptr));
  }

  int ConnectStatus(DialUpHandle handle) override {
    SharedString address;
    // There is no state between up and gone: losing the interface address is what ends the wait in
    // DialUpConnection::HangUp.
    return ReadIpAddress(handle, address) == 0 ? 0 : kDialUpLinkGone;
  }

  int ErrorString(int code, SharedString& textOut) override {
    switch (code) {
    case kStatusDialUpNoEntry:
      textOut = "The dial-up entry is not in the phone book";
      return 0;
    case kStatusDialUpCommand:
      textOut = "The dial-up command failed";
      return 0;
    case kStatusDialUpNoAddress:
      textOut = "The dial-up link did not come up in time";
      return 0;
    default:
      // Non-zero leaves textOut alone and makes DialUpConnection::ErrorText use its general
      // wording.
      return 1;
    }
  }

private:
  DialUpHandle FindEntry(const SharedString& name) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      // The comparison is case-sensitive, unlike that of the keys. When two sections share a name,
      // the first one is dialed.
      if (TextSlice(entries_[i].name).EqualsExact(name)) {
        return static_cast<DialUpHandle>(i + 1);
      }
    }
    return 0;
  }

  // Runs one of the entry's commands within its wait. The password reaches the command only as
  // the file named by "<PASSWORDFILE>". True when it ended by itself with exit code 0.
  static bool RunCommand(const PhoneBookEntry& entry, const SharedString& program,
                         const SharedString& arguments, const DialUpParams* params) {
    // An entry without an up program therefore fails to dial with 651.
    if (program.IsBlank()) {
      return false;
    }
    ExternalProgram command(program, arguments, 0);
    command.SetPlaceholder("<ENTRY>", entry.name);
    command.SetTimeout(entry.waitSeconds * 1000);
    // Declared outside the block below so that the file object outlives the run of the command;
    // created further in, it would be gone before the command could read it.
    std::unique_ptr<SecretFile> passwordFile;
    // Only the up command gets parameters. For the down command the user, domain and password
    // placeholders are not filled in; "<ENTRY>" is.
    if (params != nullptr) {
      command.SetPlaceholder("<USER>", params->userName);
      command.SetPlaceholder("<DOMAIN>", params->domain);
      // The password is written to disk only when the arguments ask for it. If the file cannot be
      // made, the command is not started and the dial fails.
      if (arguments.Contains(TextSlice("<PASSWORDFILE>", 14))) {
        passwordFile = std::make_unique<SecretFile>(TempFolder(), params->password);
        if (!passwordFile->IsReady()) {
          return false;
        }
        command.SetPlaceholder("<PASSWORDFILE>", passwordFile->Path());
      }
    }
    return command.RunExternalProgram(false, true) && command.ExitCode() == 0;
  }

  // Must not be reordered or shrunk after construction, because handles are positions in it.
  std::vector<PhoneBookEntry> entries_;
};

// Guards gOpener alone; the layers it opens are protected by the dial-up lock.
std::mutex gOpenerLock;
DialUpLinkLayerOpener gOpener;

} // namespace

DialUpLinkLayerPtr OpenCommandLinkLayer() {
  SharedString path = ProgramFolder();
  path += kDialUpPhoneBookName;
  std::vector<PhoneBookEntry> entries;
  // Only a file that cannot be opened gives null. A phone book without sections gives a working
  // layer with no entries, where each dial ends with 623.
  if (!ReadPhoneBook(path, entries)) {
    return nullptr;
  }
  return std::make_unique<CommandLinkLayer>(std::move(entries));
}

void SetDialUpLinkLayerOpener(DialUpLinkLayerOpener opener) {
  std::lock_guard<std::mutex> guard(gOpenerLock);
  gOpener = std::move(opener);
}

DialUpLinkLayerPtr OpenDialUpLinkLayer() {
  DialUpLinkLayerOpener opener;
  {
    // The opener is copied under the lock and run after it is released, so reading the phone book
    // does not block SetDialUpLinkLayerOpener, and an opener that calls it does not deadlock on
    // this non-recursive mutex.
    std::lock_guard<std::mutex> guard(gOpenerLock);
    opener = gOpener;
  }
  // An empty function object tests false, which is how setting null restores the command layer.
  return opener ? opener() : OpenCommandLinkLayer();
}

} // namespace brask
