/*
 * Derives a machine identifier from network card and disk data, and reports on the volume that
 * holds a path. AdapterInventory gathers adapters, transports and physical cards into three
 * separate lists. They are joined by the braced interface name, and PickAddress counts an address
 * only when its interface is also in the card list. MachineIdentifier runs these steps, adds the
 * first flagged disk's model and hashes the result. The readers take their paths from Sources, a
 * copy made under a mutex, so an override reaches them on their next call.
 */
#include "foundation/MachineInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

constexpr size_t kMaxCards = 1024;
constexpr size_t kMaxCardName = 1024;
// A longer file is cut at this size, not refused.
constexpr size_t kMaxSysfsFile = 4096;

// Guards the two statics below. They are handed out by reference, so callers must hold this mutex
// for as long as they use them.
std::mutex& SourcesMutex() {
  static std::mutex mutex;
  return mutex;
}

MachineInfoSources& OverrideSources() {
  static MachineInfoSources sources;
  return sources;
}

bool& HasOverride() {
  static bool has = false;
  return has;
}

// Returns a copy, so the caller can read files without holding the lock and keeps one consistent
// set of paths even if the override changes meanwhile.
MachineInfoSources Sources() {
  std::lock_guard<std::mutex> lock(SourcesMutex());
  return HasOverride() ? OverrideSources() : MachineInfoSources();
}

bool ListSystemInterfaces(std::vector<InterfaceAddress>& out) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, and the family is read through that
    // pointer.
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    InterfaceAddress item;
    item.name = entry->ifa_name;
    item.family = entry->ifa_addr->sa_family;
    if (item.family == AF_PACKET) {
      const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
      item.index = static_cast<uint32_t>(link->sll_ifindex);
      // The reported length can exceed the eight bytes that sll_addr holds, so it is clamped
      // before copying. A clamped address has eight bytes and is then passed over by
      // CollectAdapters, which wants six.
      const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
      item.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
    } else if (item.family == AF_INET) {
      char text[INET_ADDRSTRLEN];
      const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) item.address = text;
      if (entry->ifa_netmask != nullptr) {
        const auto* mask = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_netmask);
        if (inet_ntop(AF_INET, &mask->sin_addr, text, sizeof text)) item.netmask = text;
      }
    } else {
      continue;
    }
    out.push_back(std::move(item));
  }
  // The entries were copied into strings and vectors, so nothing in out points into the freed
  // list.
  freeifaddrs(list);
  return true;
}

// A small system file without its trailing line break; false when unreadable.
bool ReadSmallFile(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string text(kMaxSysfsFile, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Shrinks the buffer to the bytes really read; otherwise the padding zeros would stop the line
  // break from being trimmed and spoil comparisons such as the one with "up".
  text.resize(static_cast<size_t>(file.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  out = text;
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The entry names of a folder in name order; false when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return false;
  for (const auto& entry : it) names.push_back(entry.path().filename().string());
  // Directory order is unspecified. Sorting makes the first flagged disk, and the order of
  // interfaces with equal index, the same from run to run.
  std::sort(names.begin(), names.end());
  return true;
}

std::string DriverName(const std::string& interfaceFolder) {
  std::error_code error;
  // The driver entry is a symbolic link whose last path component is the driver's name: a target
  // ending in "drivers/e1000e" gives "e1000e". With no driver bound the link is missing and the
  // result is empty.
  const auto target = std::filesystem::read_symlink(interfaceFolder + "/device/driver", error);
  return error ? std::string() : target.filename().string();
}

// The common key of adapters, transports and cards, for example "{eth0}". The braces are what
// GuidOfName looks for, so a change here must be matched there or transports no longer match their
// card.
std::wstring CardIdentity(const std::string& interfaceName) {
  return L"{" + NarrowToWide(interfaceName) + L"}";
}

// The default gateway of an interface from the route table ("Iface
// Destination Gateway ..." with addresses as little-endian hex).
std::string GatewayOf(const std::string& routeTable, const std::string& interfaceName) {
  std::ifstream file(routeTable);
  std::string line;
  std::getline(file, line);  // header
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway;
    if (!(fields >> name >> destination >> gateway)) continue;
    // A destination of zero marks the default route. The first usable one for the interface wins.
    if (name != interfaceName || destination != "00000000") continue;
    char* end = nullptr;
    const unsigned long value = std::strtoul(gateway.c_str(), &end, 16);
    if (end == gateway.c_str() || *end != '\0') continue;
    struct in_addr address;
    // The number is stored without a byte swap, since the table prints the address as the host
    // reads it from memory. On a little-endian machine "0101A8C0" lands as the bytes C0 A8 01 01,
    // which is 192.168.1.1.
    address.s_addr = static_cast<in_addr_t>(value);
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address, text, sizeof text)) return text;
  }
  return std::string();
}

// Six bytes from "aa:bb:cc:dd:ee:ff".
bool ParseHardwareAddress(const std::string& text, uint8_t bytes[6]) {
  unsigned int values[6];
  char extra = 0;
  // The trailing %c catches text after the sixth pair: a longer address converts seven items, a
  // shorter one fewer than six, and both are refused.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &values[0], &values[1], &values[2],
                  &values[3], &values[4], &values[5], &extra) != 6)
    return false;
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(values[i]);
  return true;
}

std::wstring GuidOfName(const std::wstring& name) {
  const size_t open = name.rfind(L'{');
  const size_t close = name.rfind(L'}');
  if (open == std::wstring::npos || close == std::wstring::npos || close < open)
    return std::wstring();
  return name.substr(open, close - open + 1);
}

// Decodes the octal escapes (\040) of a mount table field.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A first digit of at most 3 keeps the value within one byte. "\040" gives 0 * 64 + 4 * 8 + 0
    // = 32, a space. A backslash without three such digits is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool IsUnderMount(const std::string& path, const std::string& mountPoint) {
  // The root needs its own case, because the test below expects a slash right after the mount
  // point and "/home" has none at position 1.
  if (mountPoint == "/") return true;
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  // The match must end at a component border: "/data/x" is under "/data", "/database" is not.
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

std::wstring DriveTypeName(const std::string& fileSystem) {
  static const char* const kNetwork[] = {
      "nfs", "nfs4", "cifs", "smbfs",     "smb3",           "sshfs", "fuse.sshfs",
      "9p",  "afs",  "ceph", "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs2"};
  // Names are compared whole, so a file system type missing from this table is reported as a local
  // disk.
  for (const char* name : kNetwork) {
    if (fileSystem == name) return L"Network Drive";
  }
  if (fileSystem == "tmpfs" || fileSystem == "ramfs") return L"RAM Disk";
  return L"Local Disk";
}

}  // namespace

void SetMachineInfoSourcesForTesting(const MachineInfoSources* sources) {
  std::lock_guard<std::mutex> lock(SourcesMutex());
  HasOverride() = sources != nullptr;
  // The struct is copied, so the caller's object need not outlive the call. Null also resets the
  // stored copy.
  OverrideSources() = sources != nullptr ? *sources : MachineInfoSources();
}

std::wstring HardwareAddressText(const uint8_t bytes[6]) {
  wchar_t buffer[64];
  // Six pairs and five dashes make 17 characters. CollectAdapters and AddTransport both format
  // through here, and AddTransport relies on equal bytes giving equal text.
  std::swprintf(buffer, 64, L"%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2],
                bytes[3], bytes[4], bytes[5]);
  return buffer;
}

bool AdapterInventory::CollectAdapters() {
  const MachineInfoSources sources = Sources();
  std::vector<InterfaceAddress> list;
  const bool listed =
      sources.listInterfaces ? sources.listInterfaces(list) : ListSystemInterfaces(list);
  if (!listed) return false;

  std::vector<AdapterRecord> found;
  for (const InterfaceAddress& link : list) {
    // The link-layer entry stands for the interface; its IPv4 data sits in separate entries of the
    // same list and is looked up by name below.
    if (link.family != AF_PACKET || link.hardwareAddress.size() != 6) continue;
    AdapterRecord record;
    const std::string folder = sources.netClassFolder + "/" + link.name;
    record.name = CardIdentity(link.name);
    const std::string driver = DriverName(folder);
    record.description = NarrowToWide(driver.empty() ? link.name : driver);
    for (const InterfaceAddress& other : list) {
      // The first IPv4 entry is taken; further addresses of the interface are ignored.
      if (other.family == AF_INET && other.name == link.name) {
        record.ipAddress = NarrowToWide(other.address);
        record.ipMask = NarrowToWide(other.netmask);
        break;
      }
    }
    record.gateway = NarrowToWide(GatewayOf(sources.routeTablePath, link.name));
    std::copy(link.hardwareAddress.begin(), link.hardwareAddress.end(), record.address);
    record.addressText = HardwareAddressText(record.address);
    // The interface-table entry: state and received-byte counter.
    std::string state, received;
    // Any state text other than "up", or an unreadable file, counts as not operational.
    if (ReadSmallFile(folder + "/operstate", state) && state == "up")
      record.operStatus = kOperStatusOperational;
    else
      record.operStatus = 1;
    if (ReadSmallFile(folder + "/statistics/rx_bytes", received))
      record.receivedOctets = static_cast<uint32_t>(std::strtoull(received.c_str(), nullptr, 10));
    found.push_back(std::move(record));
  }
  adapters.insert(adapters.end(), found.begin(), found.end());
  return true;
}

bool AdapterInventory::CollectTransports() {
  const MachineInfoSources sources = Sources();
  std::vector<std::string> names;
  if (!ListFolder(sources.netClassFolder, names)) return false;
  struct Entry {
    long index;
    std::string name;
  };
  std::vector<Entry> entries;
  for (const std::string& name : names) {
    std::string indexText;
    // An entry without a readable index sorts last, so it cannot take the first place, which is
    // skipped below, from an entry that has one.
    long index = LONG_MAX;
    if (ReadSmallFile(sources.netClassFolder + "/" + name + "/ifindex", indexText))
      index = std::strtol(indexText.c_str(), nullptr, 10);
    entries.push_back({index, name});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.index < b.index; });
  if (entries.size() < 2) return true;
  // Starts at 1 to pass over the lowest index, which on Linux is normally the loopback interface.
  for (size_t i = 1; i < entries.size(); ++i) {
    std::string text;
    uint8_t bytes[6];
    // An entry without a usable address is skipped and does not fail the whole collection.
    if (!ReadSmallFile(sources.netClassFolder + "/" + entries[i].name + "/address", text)) continue;
    if (!ParseHardwareAddress(text, bytes)) continue;
    AddTransport(bytes, CardIdentity(entries[i].name));
  }
  return true;
}

void AdapterInventory::AddTransport(const uint8_t bytes[6], const std::wstring& name) {
  TransportRecord record;
  record.addressText = HardwareAddressText(bytes);
  std::copy(bytes, bytes + 6, record.address);
  record.guid = GuidOfName(name);
  // The first holder of an address wins. If eth0 with index 2 and eth0.10 with index 5 share one,
  // only eth0 is listed, because CollectTransports adds them in index order.
  for (const TransportRecord& existing : transports) {
    if (existing.addressText == record.addressText) return;
  }
  transports.push_back(std::move(record));
}

bool AdapterInventory::CollectFromRegistry() {
  const MachineInfoSources sources = Sources();
  std::vector<std::string> names;
  if (!ListFolder(sources.netClassFolder, names)) return false;
  if (names.size() > kMaxCards) return false;
  // The limits are checked over the complete list before anything is gathered, so a refusal cannot
  // leave a partial result.
  for (const std::string& name : names) {
    if (name.size() > kMaxCardName) return false;
  }
  std::vector<StringTriple> found;
  for (const std::string& name : names) {
    const std::string folder = sources.netClassFolder + "/" + name;
    // A physical card has a device; its connection counts only with a bound driver.
    if (!IsFolder(folder + "/device")) continue;
    StringTriple card;
    card.First = CardIdentity(name);
    card.Second = NarrowToWide(DriverName(folder));
    card.Third = NarrowToWide(name);
    // An empty connection name is the mark that drops the card on the next line, so a device
    // without a driver never becomes a known card.
    if (!IsFolder(folder + "/device/driver")) card.Third.clear();
    if (!card.Third.empty()) found.push_back(std::move(card));
  }
  cards.insert(cards.end(), found.begin(), found.end());
  return true;
}

bool AdapterInventory::IsKnownCard(const std::wstring& name) const {
  for (const StringTriple& card : cards) {
    if (card.First == name) return true;
  }
  return false;
}

std::wstring AdapterInventory::PickAddress() const {
  std::vector<const AdapterRecord*> keptAdapters;
  std::vector<const TransportRecord*> keptTransports;
  for (const AdapterRecord& adapter : adapters) {
    if (IsKnownCard(adapter.name)) keptAdapters.push_back(&adapter);
  }
  for (const TransportRecord& transport : transports) {
    if (IsKnownCard(transport.guid)) keptTransports.push_back(&transport);
  }
  // Without a collected card nothing is known, so failing to read the cards leads here even when
  // adapters were found.
  if (keptAdapters.empty() && keptTransports.empty()) return std::wstring();

  std::wstring fallback;
  const AdapterRecord* best = nullptr;
  for (const AdapterRecord* adapter : keptAdapters) {
    // A down adapter overwrites the fallback each time, so the last one stays. Among operational
    // ones the counter decides: 500 against 900 picks the second, and a tie keeps the earlier one.
    if (adapter->operStatus != kOperStatusOperational) {
      fallback = adapter->addressText;
    } else if (best == nullptr || best->addressText.empty() ||
               adapter->receivedOctets > best->receivedOctets) {
      best = adapter;
    }
  }
  std::wstring result =
      best != nullptr && !best->addressText.empty() ? best->addressText : fallback;
  // Transports are consulted only when no kept adapter supplied an address.
  if (result.empty()) {
    for (const TransportRecord* transport : keptTransports) {
      if (!transport->addressText.empty()) return transport->addressText;
    }
  }
  return result;
}

void AdapterInventory::Clear() {
  // Swapping with an empty temporary also releases the memory, which clear() would keep.
  std::vector<AdapterRecord>().swap(adapters);
  std::vector<TransportRecord>().swap(transports);
  std::vector<StringTriple>().swap(cards);
}

bool EnumerateDevices(std::vector<DeviceRecord>& out) {
  const MachineInfoSources sources = Sources();
  std::vector<std::string> names;
  if (!ListFolder(sources.blockClassFolder, names)) return false;
  for (const std::string& name : names) {
    const std::string folder = sources.blockClassFolder + "/" + name;
    DeviceRecord record;
    std::string removable;
    // An unreadable removable file counts as not fixed, so the disk stays unflagged.
    const bool fixed = ReadSmallFile(folder + "/removable", removable) && removable == "0";
    if (fixed && IsFolder(folder + "/device")) record.flags |= kDeviceFlagCounts;
    // The result is ignored on purpose of the record's use: a disk without a model keeps an empty
    // name, is still listed, and is passed over by FirstFlaggedDeviceName.
    ReadSmallFile(folder + "/device/model", record.name);
    out.push_back(std::move(record));
  }
  return true;
}

std::wstring FirstFlaggedDeviceName() {
  std::vector<DeviceRecord> devices;
  if (!EnumerateDevices(devices)) return std::wstring();
  for (const DeviceRecord& device : devices) {
    if ((device.flags & kDeviceFlagCounts) != 0 && !device.name.empty())
      return NarrowToWide(device.name);
  }
  return std::wstring();
}

std::wstring MachineIdentifier() {
  AdapterInventory inventory;
  // The three results are not checked: a source that fails leaves its list empty, and PickAddress
  // then works with what remains. The order of the calls does not matter, as the lists are matched
  // only in PickAddress.
  inventory.CollectAdapters();
  inventory.CollectTransports();
  inventory.CollectFromRegistry();
  std::wstring address = inventory.PickAddress();
  if (address.empty()) address = kMissingAddressText;
  std::wstring device = FirstFlaggedDeviceName();
  TrimLeft(device, kDeviceNameTrimSet);
  TrimRight(device, kDeviceNameTrimSet);
  inventory.Clear();
  // Address and model are joined without a separator. Changing the address format, the trimming or
  // this order changes the identifier of existing machines. With neither part found, the digest is
  // that of kMissingAddressText alone.
  return Md5HexOfText(address + device);
}

bool GetDriveInfo(const std::wstring& path, DriveInfo& out) {
  if (path.empty()) return false;
  const std::string native = PathToNative(path);
  char resolved[PATH_MAX];
  // Symbolic links are resolved first, so the mount is chosen by where the target really lies. A
  // path that does not exist fails here.
  if (realpath(native.c_str(), resolved) == nullptr) return false;
  const std::string target = resolved;

  const MachineInfoSources sources = Sources();
  std::ifstream table(sources.mountTablePath);
  if (!table) return false;
  std::string line, bestMount, bestType;
  bool found = false;
  // Keeps the longest mount point above the target: for "/home/u" both "/" and "/home" match, and
  // "/home" wins with 5 characters against 1.
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, fileSystem;
    if (!(fields >> device >> mountPoint >> fileSystem)) continue;
    // Decoding has to follow the split into fields, since a decoded space would break the mount
    // point in two.
    mountPoint = UnescapeMountField(mountPoint);
    // Later mounts over the same point hide earlier ones.
    if (IsUnderMount(target, mountPoint) && (!found || mountPoint.size() >= bestMount.size())) {
      bestMount = mountPoint;
      bestType = fileSystem;
      found = true;
    }
  }
  if (!found) return false;

  // Filled separately and copied to out at the end, so the early returns above leave the caller's
  // record untouched.
  DriveInfo info;
  info.displayName = PathFromNative(bestMount);
  info.typeName = DriveTypeName(bestType);
  struct statvfs volume;
  if (statvfs(native.c_str(), &volume) == 0) {
    info.fileSystemName = NarrowToWide(bestType);
    info.volumeRead = 1;
    // Block counts are in units of f_frsize; f_bsize stands in when that is zero. With a unit of
    // 4096, 1000 blocks are 4096000 bytes.
    const uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    info.bytesPerCluster = static_cast<uint32_t>(unit);
    info.totalBytes = static_cast<uint64_t>(volume.f_blocks) * unit;
    // f_bavail leaves out blocks reserved for privileged users, so free space can be less than the
    // volume's unused total.
    info.freeBytes = static_cast<uint64_t>(volume.f_bavail) * unit;
  }
  out = info;
  return true;
}

}  // namespace lumvel
