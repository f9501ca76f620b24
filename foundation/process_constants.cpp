// Process-wide start moment, fixed networks, service networks and product name (see
// process_constants.h), and the address tests that read the fixed networks.
#include "foundation/process_constants.h"

#include <mutex>

namespace brask {
namespace {

struct StartMoment {
  std::mutex mutex;
  CalendarDate date;
  TimeOfDay time;

  StartMoment() { Record(); }

  void Record() {
    CalendarDate d;
    TimeOfDay t;
    (void)GetLocalDateTime(d, t);
    std::lock_guard<std::mutex> guard(mutex);
    date = d;
    time = t;
  }
};

StartMoment& Start() {
  static StartMoment moment;
  return moment;
}

// Taken while the program is loaded, so the moment is the process start, not the first use.
const bool kStartRecorded = (Start(), true);

IpNetwork FixedNetwork(const char* text) {
  IpNetwork network;
  const bool parsed = ParseIpPrefix(network, TextSlice::FromCString(text));
  (void)parsed; // constant texts, covered by the tests
  return network;
}

IpNetworkArray& ServiceNetworkArray() {
  static IpNetworkArray* networks = [] {
    auto* array = new IpNetworkArray(); // never freed: read until the process ends
    array->Create();
    return array;
  }();
  return *networks;
}

struct ProductName {
  std::mutex mutex;
  SharedString text{"Brask"};
};

ProductName& Product() {
  static ProductName* product = new ProductName(); // outlives every thread that reads it
  return *product;
}

} // namespace

CalendarDate ProcessStartDate() {
  StartMoment& start = Start();
  std::lock_guard<std::mutex> guard(start.mutex);
  return start.date;
}

TimeOfDay ProcessStartTime() {
  StartMoment& start = Start();
  std::lock_guard<std::mutex> guard(start.mutex);
  return start.time;
}

void RecordProcessStart() {
  (void)kStartRecorded;
  Start().Record();
}

const IpNetworkArray& LocalPrivateNetworks() {
  static const IpNetworkArray* networks = [] {
    auto* array = new IpNetworkArray(); // never freed: read until the process ends
    for (const char* text : {"127.0.0.0/24", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                             "169.254.0.0/16", "224.0.0.0/8"}) {
      array->Append(FixedNetwork(text));
    }
    return array;
  }();
  return *networks;
}

const IpNetwork& BlockListAnswerNetwork() {
  static const IpNetwork network = FixedNetwork("127.0.0.0/8");
  return network;
}

bool IsBlockListAnswer(const IpAddress& answer) {
  return answer.IsInNetwork(BlockListAnswerNetwork());
}

const IpNetworkArray& ServiceNetworks() {
  return ServiceNetworkArray();
}

int SetServiceNetworks(const StringArray& entries) {
  IpNetworkArray parsed;
  int failed = 0;
  for (uint32_t position = 1;; ++position) {
    SharedString entry;
    if (!entries.GetAt(position, entry)) {
      break;
    }
    IpNetwork network;
    if (ParseIpPrefix(network, entry)) {
      parsed.Append(network);
    } else {
      ++failed;
    }
  }
  IpNetworkArray& networks = ServiceNetworkArray();
  LockGuard guard(networks);
  networks.Clear();
  networks.AppendAll(parsed);
  return failed;
}

SharedString ProductNameText() {
  ProductName& product = Product();
  std::lock_guard<std::mutex> guard(product.mutex);
  return product.text;
}

void SetProductNameText(const SharedString& text) {
  ProductName& product = Product();
  std::lock_guard<std::mutex> guard(product.mutex);
  product.text = text;
}

bool IpAddress::IsLocalOrPrivate() const {
  if (family == kIpFamilyIpv4) {
    return LocalPrivateNetworks().Contains(*this);
  }
  if (family == kIpFamilyIpv6) {
    // Stored in reverse: bytes 15 and 14 are the first two of the address (fe80::/10).
    return IsLoopback() || (ipv6[15] == 0xFE && ipv6[14] >= 0x80 && ipv6[14] <= 0xBF);
  }
  return false;
}

bool IpAddress::IsServiceNetwork() const {
  return ServiceNetworks().Contains(*this);
}

} // namespace brask
