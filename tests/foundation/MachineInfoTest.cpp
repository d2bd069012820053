/*
 * Checks how network cards, addresses, disks and mounts are gathered and turned into a machine
 * identifier. The fixture builds a small copy of the system's folders and tables in a temporary
 * folder and points the code at it, together with a fake interface list. Tests add devices first
 * and then run the collecting steps, whose results PickAddress combines into one address. The last
 * test alone uses the real system.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>

#include "foundation/Digest.h"
#include "foundation/FileSystem.h"
#include "foundation/MachineInfo.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;

// The texts go into files as they stand, so a test can supply a malformed one. A driver needs
// device to be true as well, because its link is created inside the device folder.
struct FakeInterface {
  std::string name;
  int index;
  std::string address;  // "aa:bb:..."
  std::string state;
  std::string received;
  bool device;
  bool driver;
};

class MachineInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sources_.netClassFolder = (dir_ / "net").string();
    sources_.blockClassFolder = (dir_ / "block").string();
    sources_.routeTablePath = (dir_ / "route").string();
    sources_.mountTablePath = (dir_ / "mounts").string();
    fs::create_directories(dir_ / "net");
    fs::create_directories(dir_ / "drivers" / "e1000e");
    // Addresses in this table are hex with the lowest byte first: 0100A8C0 reads as C0.A8.00.01,
    // which is 192.168.0.1. The row with destination 00000000 is the default route and supplies
    // the gateway.
    ASSERT_TRUE(test::WriteFileBytes(dir_ / "route",
                                     "Iface\tDestination\tGateway\tFlags\n"
                                     "eth0\t0000A8C0\t00000000\t0001\n"
                                     "eth0\t00000000\t0100A8C0\t0003\n"));
    Apply();
  }
  // The sources belong to the fixture, so they must be withdrawn before it is destroyed.
  void TearDown() override { SetMachineInfoSourcesForTesting(nullptr); }

  void Apply() {
    // The list is read through the fixture at the time of the call, so changes to failList_ or
    // interfaces_ take effect even after the sources were set.
    sources_.listInterfaces = [this](std::vector<InterfaceAddress>& out) {
      if (failList_) return false;
      out = interfaces_;
      return true;
    };
    SetMachineInfoSourcesForTesting(&sources_);
  }

  void AddInterface(const FakeInterface& item) {
    const fs::path folder = dir_ / "net" / item.name;
    ASSERT_TRUE(test::WriteFileBytes(folder / "ifindex", std::to_string(item.index) + "\n"));
    ASSERT_TRUE(test::WriteFileBytes(folder / "address", item.address + "\n"));
    ASSERT_TRUE(test::WriteFileBytes(folder / "operstate", item.state + "\n"));
    ASSERT_TRUE(test::WriteFileBytes(folder / "statistics" / "rx_bytes", item.received + "\n"));
    if (item.device) fs::create_directories(folder / "device");
    if (item.driver)
      fs::create_directory_symlink(dir_ / "drivers" / "e1000e", folder / "device" / "driver");
    // Mirrors the files above in the interface list, as the link-level entry of the same name and
    // index.
    InterfaceAddress link;
    link.name = item.name;
    link.family = AF_PACKET;
    link.index = static_cast<uint32_t>(item.index);
    uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};
    unsigned v[6];
    std::sscanf(item.address.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4],
                &v[5]);
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(v[i]);
    link.hardwareAddress.assign(bytes, bytes + 6);
    interfaces_.push_back(link);
  }

  // lo, eth0 (card), wlan0 (card, busiest card), docker0 (virtual, busiest), eth1 (no driver).
  void AddStandardMachine() {
    AddInterface({"lo", 1, "00:00:00:00:00:00", "unknown", "77", false, false});
    AddInterface({"eth0", 2, "52:54:00:aa:bb:01", "up", "1000", true, true});
    AddInterface({"wlan0", 3, "52:54:00:aa:bb:02", "up", "5000", true, true});
    AddInterface({"docker0", 4, "02:42:00:00:00:03", "up", "999999", false, false});
    AddInterface({"eth1", 5, "52:54:00:aa:bb:05", "up", "888888", true, false});
    // A second entry for eth0, this time with its IPv4 address. The collector has to merge both,
    // so six entries make five adapters.
    InterfaceAddress ip;
    ip.name = "eth0";
    ip.family = AF_INET;
    ip.address = "192.168.0.7";
    ip.netmask = "255.255.255.0";
    interfaces_.push_back(ip);
    Apply();
  }

  void AddBlockDevice(const std::string& name, const std::string& removable, bool device,
                      const std::string& model) {
    const fs::path folder = dir_ / "block" / name;
    ASSERT_TRUE(test::WriteFileBytes(folder / "removable", removable + "\n"));
    // Without this folder the entry looks like a device with no hardware behind it, such as a loop
    // device.
    if (device) {
      ASSERT_TRUE(test::WriteFileBytes(folder / "device" / "model", model));
    }
  }

  test::TempDir dir_;
  MachineInfoSources sources_;
  std::vector<InterfaceAddress> interfaces_;
  bool failList_ = false;
};

TEST_F(MachineInfoTest, CardsArePhysicalInterfacesWithADriver) {
  AddStandardMachine();
  AdapterInventory inventory;
  ASSERT_TRUE(inventory.CollectFromRegistry());
  // lo and docker0 drop out for lack of a device folder, and eth1 because no driver is linked.
  ASSERT_EQ(inventory.cards.size(), 2u);
  EXPECT_EQ(inventory.cards[0].First, L"{eth0}");
  // The driver name is the last part of the link's target.
  EXPECT_EQ(inventory.cards[0].Second, L"e1000e");
  EXPECT_EQ(inventory.cards[0].Third, L"eth0");
  EXPECT_EQ(inventory.cards[1].First, L"{wlan0}");
}

TEST_F(MachineInfoTest, AdaptersCarryAddressesStateAndCounters) {
  AddStandardMachine();
  AdapterInventory inventory;
  ASSERT_TRUE(inventory.CollectAdapters());
  ASSERT_EQ(inventory.adapters.size(), 5u);
  // Adapters keep the order of the interface list, so index 1 is eth0, after lo.
  const AdapterRecord& eth0 = inventory.adapters[1];
  EXPECT_EQ(eth0.name, L"{eth0}");
  EXPECT_EQ(eth0.description, L"e1000e");
  EXPECT_EQ(eth0.ipAddress, L"192.168.0.7");
  EXPECT_EQ(eth0.ipMask, L"255.255.255.0");
  EXPECT_EQ(eth0.gateway, L"192.168.0.1");
  EXPECT_EQ(eth0.addressText, L"52-54-00-AA-BB-01");
  EXPECT_EQ(eth0.address[5], 0x01);
  EXPECT_EQ(eth0.operStatus, kOperStatusOperational);
  EXPECT_EQ(eth0.receivedOctets, 1000u);
  // lo reports its state as "unknown", which must not count as operational.
  EXPECT_NE(inventory.adapters[0].operStatus, kOperStatusOperational);
}

TEST_F(MachineInfoTest, PickAddressPrefersTheBusiestOperationalCard) {
  AddStandardMachine();
  AdapterInventory inventory;
  ASSERT_TRUE(inventory.CollectAdapters());
  ASSERT_TRUE(inventory.CollectTransports());
  // Picking needs both lists: the adapters bring addresses and counters, and the cards decide
  // which of them may be chosen. With 5000 against 1000 octets wlan0 wins over eth0.
  ASSERT_TRUE(inventory.CollectFromRegistry());
  // docker0 and eth1 receive more but are not cards.
  EXPECT_EQ(inventory.PickAddress(), L"52-54-00-AA-BB-02");
  inventory.Clear();
  EXPECT_TRUE(inventory.adapters.empty());
  EXPECT_TRUE(inventory.cards.empty());
  EXPECT_EQ(inventory.PickAddress(), L"");
}

TEST_F(MachineInfoTest, PickAddressRules) {
  auto adapter = [](const wchar_t* name, const wchar_t* text, uint32_t status, uint32_t octets) {
    AdapterRecord record;
    record.name = name;
    record.addressText = text;
    record.operStatus = status;
    record.receivedOctets = octets;
    return record;
  };
  AdapterInventory inventory;
  // The second text of a card plays no part in the choice, so it stays empty.
  inventory.cards = {{L"{a}", L"", L"a"}, {L"{b}", L"", L"b"}, {L"{c}", L"", L"c"}};

  // Equal counts: the first in the chain.
  inventory.adapters = {adapter(L"{a}", L"A", 5, 10), adapter(L"{b}", L"B", 5, 10)};
  EXPECT_EQ(inventory.PickAddress(), L"A");
  // None operational: the last one that is down.
  inventory.adapters = {adapter(L"{a}", L"A", 2, 10), adapter(L"{b}", L"B", 1, 10)};
  // The tie goes the other way than above: among operational adapters the first is kept, but among
  // those that are down a later one replaces an earlier one.
  EXPECT_EQ(inventory.PickAddress(), L"B");
  // Only unlisted adapters: nothing.
  inventory.adapters = {adapter(L"{x}", L"X", 5, 10)};
  EXPECT_EQ(inventory.PickAddress(), L"");
  // No usable adapter: the first listed transport with an address.
  inventory.adapters = {adapter(L"{a}", L"", 5, 10)};
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  // The card {a} is listed but has no address text, so the choice falls to the transports. The
  // braces and what they hold are cut from the device path and matched with the third card.
  inventory.AddTransport(bytes, L"\\Device\\NetBT_Tcpip_{c}");
  EXPECT_EQ(inventory.PickAddress(), L"01-02-03-04-05-06");
  // A name is matched as a whole text.
  inventory.adapters = {adapter(L"{a}x", L"AX", 5, 10)};
  inventory.transports.clear();
  EXPECT_EQ(inventory.PickAddress(), L"");
}

TEST_F(MachineInfoTest, TransportsSkipTheFirstEntryAndDuplicates) {
  AddStandardMachine();
  AddInterface({"bond0", 6, "52:54:00:aa:bb:02", "up", "1", false, false});  // same as wlan0
  AddInterface({"odd", 7, "not an address", "up", "1", false, false});
  AdapterInventory inventory;
  ASSERT_TRUE(inventory.CollectTransports());
  // Seven entries were offered: the first is skipped, bond0 repeats the address of wlan0 and "odd"
  // has no readable address, which leaves four. Neither a driver nor a device is required here.
  ASSERT_EQ(inventory.transports.size(), 4u);  // eth0, wlan0, docker0, eth1; lo (first) skipped
  EXPECT_EQ(inventory.transports[0].guid, L"{eth0}");
  EXPECT_EQ(inventory.transports[0].addressText, L"52-54-00-AA-BB-01");
  EXPECT_EQ(inventory.transports[1].guid, L"{wlan0}");
}

TEST_F(MachineInfoTest, OneTransportEntryAddsNothing) {
  AddInterface({"eth0", 2, "52:54:00:aa:bb:01", "up", "1", true, true});
  AdapterInventory inventory;
  // The only entry is also the first and is skipped; an empty result is still a success.
  EXPECT_TRUE(inventory.CollectTransports());
  EXPECT_TRUE(inventory.transports.empty());
}

TEST_F(MachineInfoTest, TransportGuidNeedsBracesInOrder) {
  AdapterInventory inventory;
  const uint8_t a[6] = {1, 1, 1, 1, 1, 1};
  const uint8_t b[6] = {2, 2, 2, 2, 2, 2};
  const uint8_t c[6] = {3, 3, 3, 3, 3, 3};
  inventory.AddTransport(a, L"NoBraces");
  inventory.AddTransport(b, L"x}y{");
  inventory.AddTransport(c, L"{one}{two}");
  inventory.AddTransport(c, L"{dup}");
  ASSERT_EQ(inventory.transports.size(), 3u);
  // A text without braces, or with the closing one before the opening one, still adds its address,
  // but with an empty GUID.
  EXPECT_EQ(inventory.transports[0].guid, L"");
  EXPECT_EQ(inventory.transports[1].guid, L"");
  // Of several brace pairs the last one counts. The fourth call repeats an address already stored,
  // so it adds nothing and the first GUID stays.
  EXPECT_EQ(inventory.transports[2].guid, L"{two}");
  inventory.cards = {{L"", L"", L"x"}};
  // An empty GUID never counts, even against a card without a service name.
  inventory.cards.clear();
  EXPECT_EQ(inventory.PickAddress(), L"");
}

TEST_F(MachineInfoTest, FailedStepsReportFailureAndChangeNothing) {
  AddStandardMachine();
  AdapterInventory inventory;
  // A marker record: a failing step must not clear or extend what an earlier one collected.
  inventory.adapters.push_back(AdapterRecord());
  failList_ = true;
  EXPECT_FALSE(inventory.CollectAdapters());
  EXPECT_EQ(inventory.adapters.size(), 1u);

  sources_.netClassFolder = (dir_ / "missing").string();
  Apply();
  EXPECT_FALSE(inventory.CollectTransports());
  EXPECT_FALSE(inventory.CollectFromRegistry());
  EXPECT_TRUE(inventory.transports.empty());
  EXPECT_TRUE(inventory.cards.empty());
}

TEST_F(MachineInfoTest, TooManyCardEntriesFail) {
  // With 1025 entries the step reports failure and hands over no cards at all, not a shortened
  // list.
  for (int i = 0; i < 1025; ++i) fs::create_directories(dir_ / "net" / ("if" + std::to_string(i)));
  AdapterInventory inventory;
  EXPECT_FALSE(inventory.CollectFromRegistry());
  EXPECT_TRUE(inventory.cards.empty());
}

TEST_F(MachineInfoTest, FirstFlaggedDeviceAndMachineIdentifier) {
  AddStandardMachine();
  AddBlockDevice("loop0", "0", false, "");
  AddBlockDevice("sda", "0", true, "  Samsung SSD 860  \n");
  AddBlockDevice("sdb", "1", true, "USB Stick\n");
  AddBlockDevice("nvme0", "0", true, "");  // no model text
  // Only the line end is removed here, and the blanks around the model stay. The entries without a
  // device or without a model text are passed over.
  EXPECT_EQ(FirstFlaggedDeviceName(), L"  Samsung SSD 860  ");
  // The identifier is the MD5 of the picked address followed directly by the disk name, now with
  // its outer blanks trimmed.
  EXPECT_EQ(MachineIdentifier(), Md5HexOfText(L"52-54-00-AA-BB-02Samsung SSD 860"));
}

TEST_F(MachineInfoTest, MachineIdentifierWithNothingFound) {
  failList_ = true;
  Apply();
  EXPECT_EQ(FirstFlaggedDeviceName(), L"");
  // With neither address nor disk the identifier is still defined: a fixed text takes the place of
  // the address and nothing is appended.
  EXPECT_EQ(MachineIdentifier(), Md5HexOfText(kMissingAddressText));
}

TEST_F(MachineInfoTest, DriveInfoFromTheMountTable) {
  fs::create_directories(dir_ / "my disk" / "books");
  const std::string mount = (dir_ / "my disk").string();
  std::string escaped;
  // The mount table separates its fields by blanks, so a blank inside a path is written as the
  // octal escape \040 and must be decoded before paths are compared.
  for (char c : mount) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
  ASSERT_TRUE(test::WriteFileBytes(dir_ / "mounts",
                                   "/dev/sda1 / ext4 rw 0 0\n"
                                   "tmpfs " +
                                       escaped +
                                       " tmpfs rw 0 0\n"
                                       "broken line\n"));
  DriveInfo info;
  // Both "/" and the inner mount contain this folder; the longer, more specific one has to win.
  // The line with too few fields must be skipped without ending the search.
  ASSERT_TRUE(GetDriveInfo(PathFromNative((dir_ / "my disk" / "books").string()), info));
  EXPECT_EQ(info.displayName, PathFromNative(mount));
  // Type and file system name come from the table, so this holds even though the folder really
  // lies on another file system. The sizes below are those of the real one, hence the loose
  // checks.
  EXPECT_EQ(info.typeName, L"RAM Disk");
  EXPECT_EQ(info.fileSystemName, L"tmpfs");
  EXPECT_EQ(info.volumeRead, 1);
  EXPECT_GT(info.totalBytes, 0u);
  EXPECT_GT(info.bytesPerCluster, 0u);
  EXPECT_LE(info.freeBytes, info.totalBytes);

  // The parent folder is not inside "my disk", so only "/" is left to match.
  ASSERT_TRUE(GetDriveInfo(PathFromNative(dir_.Path().string()), info));
  EXPECT_EQ(info.displayName, L"/");
  EXPECT_EQ(info.typeName, L"Local Disk");
  EXPECT_EQ(info.fileSystemName, L"ext4");
}

TEST_F(MachineInfoTest, DriveInfoFailures) {
  ASSERT_TRUE(test::WriteFileBytes(dir_ / "mounts", "server:/x /nowhere nfs rw 0 0\n"));
  DriveInfo info;
  info.displayName = L"unchanged";
  // The folder exists, but the one mount in the table does not contain it.
  EXPECT_FALSE(GetDriveInfo(PathFromNative(dir_.Path().string()), info));
  EXPECT_FALSE(GetDriveInfo(PathFromNative((dir_ / "missing").string()), info));
  EXPECT_FALSE(GetDriveInfo(L"", info));
  EXPECT_EQ(info.displayName, L"unchanged");
}

TEST(MachineInfoSystemTest, RealSourcesWork) {
  SetMachineInfoSourcesForTesting(nullptr);
  AdapterInventory inventory;
  EXPECT_TRUE(inventory.CollectAdapters());
  // An MD5 in hex has 32 digits whatever the machine offers, so this holds on a machine without a
  // network card or disk too.
  EXPECT_EQ(MachineIdentifier().size(), 32u);
  DriveInfo info;
  EXPECT_TRUE(GetDriveInfo(L"/", info));
  EXPECT_EQ(info.volumeRead, 1);
}

}  // namespace
}  // namespace lumvel
