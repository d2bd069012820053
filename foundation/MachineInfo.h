#pragma once

// Machine information: the candidates for the hardware address of a physical
// network card (the machine identifier of the start-up report) and drive
// information for the storage-folder dialog.
//
// Linux sources: adapters come from getifaddrs with their state and counters
// from the network class folder (/sys/class/net), transports from the
// "address" files of that folder, network cards are the interfaces there that
// have a device (a physical card with a driver), devices are the block devices
// of /sys/block, drives come from the mount table and statvfs. Every source can
// be replaced (MachineInfoSources) so tests run on fixtures.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Records.h"

namespace lumvel {

// Operational status value of an adapter that is up.
inline constexpr uint32_t kOperStatusOperational = 5;
// Stands for a missing hardware address in the machine identifier.
inline constexpr wchar_t kMissingAddressText[] = L"000000000000";
// Characters trimmed off both ends of the device name in the machine identifier.
inline constexpr wchar_t kDeviceNameTrimSet[] = L" \t\r\n";

// One network interface address as getifaddrs lists it.
struct InterfaceAddress {
  std::string name;                      // interface name, e.g. "eth0"
  int family = 0;                        // AF_PACKET, AF_INET, ...
  uint32_t index = 0;                    // interface index (AF_PACKET)
  std::vector<uint8_t> hardwareAddress;  // AF_PACKET: the link-layer address
  std::string address;                   // AF_INET: dotted address text
  std::string netmask;                   // AF_INET: dotted mask text
};

// Where machine information is read from; the defaults are the real system.
struct MachineInfoSources {
  std::string netClassFolder = "/sys/class/net";
  std::string blockClassFolder = "/sys/block";
  std::string routeTablePath = "/proc/net/route";
  std::string mountTablePath = "/proc/self/mounts";
  // Lists the interface addresses; false when the list cannot be read. Empty:
  // getifaddrs.
  std::function<bool(std::vector<InterfaceAddress>&)> listInterfaces;
};

// Replaces the sources for the rest of the process; null restores the real ones.
void SetMachineInfoSourcesForTesting(const MachineInfoSources* sources);

struct AdapterRecord {
  std::wstring name;  // "{" + interface name + "}"
  std::wstring description;
  std::wstring ipAddress;
  std::wstring ipMask;
  std::wstring gateway;
  std::wstring addressText;  // hardware address, "AA-BB-CC-DD-EE-FF"
  uint8_t address[6] = {0, 0, 0, 0, 0, 0};
  uint32_t operStatus = 0;      // kOperStatusOperational when up
  uint32_t receivedOctets = 0;  // low 32 bits of the received byte count
};

struct TransportRecord {
  std::wstring guid;  // from the last "{" to the last "}" of the name; "" when absent
  std::wstring addressText;
  uint8_t address[6] = {0, 0, 0, 0, 0, 0};
};

class AdapterInventory {
 public:
  std::vector<AdapterRecord> adapters;
  std::vector<TransportRecord> transports;
  std::vector<StringTriple> cards;  // (service name, description, connection name)

  // Appends one record per interface with a 6-byte hardware address. False,
  // with the list unchanged, when the interfaces cannot be listed.
  bool CollectAdapters();
  // Appends the transports (every entry of the network class folder but the
  // first, by interface index) with distinct addresses. True with nothing
  // added when fewer than two entries exist; false when the folder cannot be
  // read.
  bool CollectTransports();
  // Appends the physical network cards. False, with the list unchanged, when
  // the folder cannot be read or holds more than 1024 entries or a name
  // longer than 1024 characters.
  bool CollectFromRegistry();
  // Appends a transport of these address bytes unless one with the same address text is listed.
  void AddTransport(const uint8_t bytes[6], const std::wstring& name);
  // True when `name` equals (whole text) the service name of a collected card.
  bool IsKnownCard(const std::wstring& name) const;
  // The hardware address of the best known-card adapter (operational with the
  // most received octets, else the last one that is down), else of the first
  // known-card transport; "" when none qualifies.
  std::wstring PickAddress() const;
  void Clear();
};

// The "AA-BB-CC-DD-EE-FF" text of six address bytes.
std::wstring HardwareAddressText(const uint8_t bytes[6]);

// One record of the device enumerator: bit 0x40 of `flags` marks a fixed
// physical disk.
struct DeviceRecord {
  uint8_t flags = 0;
  std::string name;  // the disk's model text
};
inline constexpr uint8_t kDeviceFlagCounts = 0x40;

// Lists the block devices in name order; false when the folder cannot be read.
bool EnumerateDevices(std::vector<DeviceRecord>& out);
// The name of the first flagged device with a non-empty name; "" when none.
std::wstring FirstFlaggedDeviceName();

// The machine identifier of the start-up report: MD5 digest text of the picked
// hardware address (kMissingAddressText when none) followed by the first
// flagged device name trimmed of kDeviceNameTrimSet.
std::wstring MachineIdentifier();

struct DriveInfo {
  std::wstring displayName;     // mount point
  std::wstring typeName;        // "Local Disk", "Network Drive", "RAM Disk"
  std::wstring fileSystemName;  // e.g. "ext4"
  uint32_t bytesPerCluster = 0;
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;  // available to the user
  uint8_t volumeRead = 0;  // 1 when the volume numbers could be read
};

// Drive information of the file system that holds `path` (its longest mount
// point in the mount table). False, `out` unchanged, when the path is empty,
// does not exist or no mount holds it; when only the volume numbers fail,
// true with the numbers and volumeRead 0.
bool GetDriveInfo(const std::wstring& path, DriveInfo& out);

}  // namespace lumvel
