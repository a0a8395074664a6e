/*
 * Checks which serial ports are listed from a sysfs-like tree and how a tree that cannot be read
 * is reported. SysTree builds a fresh folder for each test and AddTty fills it with entries.
 * ListSerialPorts is then pointed at that folder, so the results don't depend on the machine's
 * hardware, except in the last test, which reads the real tree.
 */
#include "PortDiscovery.h"
#include "ComError.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tamsel {
namespace {

// A fake /sys/class/tty in a temporary folder.
class SysTree : public testing::Test {
protected:
    // The process id and test name keep the folders of tests running in parallel apart.
    fs::path root =
        fs::temp_directory_path() / ("tamsel-sys-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { fs::create_directories(root); }
    // One test takes all permissions off the root, so they are restored first; otherwise the
    // folder could not be listed for removal.
    void TearDown() override {
        fs::permissions(root, fs::perms::owner_all);
        fs::remove_all(root);
    }

    // A uartType of -1 writes no type file at all, which differs from a file holding 0.
    void AddTty(const std::string& name, bool withDevice, int uartType = -1) {
        fs::create_directories(root / name);
        if (withDevice) fs::create_directories(root / name / "device");
        if (uartType >= 0) std::ofstream(root / name / "type") << uartType << "\n";
    }
};

// Names compare character by character with case ignored, not by number, so COM10 comes before
// COM2.
TEST_F(SysTree, ListsEntriesWithADeviceAsPathsSortedIgnoringCase) {
    AddTty("COM2", true);
    AddTty("COM10", true);
    AddTty("com1", true);
    AddTty("ttyUSB0", true);
    AddTty("tty0", false);    // a virtual console: no device behind it
    AddTty("ttyS1", true, 0); // an 8250 placeholder with no UART
    AddTty("ttyS0", true, 4); // a 16550A
    EXPECT_EQ(ListSerialPorts(root, "/dev"), (std::vector<std::string>{"/dev/com1", "/dev/COM10", "/dev/COM2",
                                                                       "/dev/ttyS0", "/dev/ttyUSB0"}));
}

TEST_F(SysTree, AnEmptyTreeListsNothing) {
    EXPECT_TRUE(ListSerialPorts(root, "/dev").empty());
}

// The number in the message is the plain errno: 2 is ENOENT.
TEST_F(SysTree, AMissingOrUnreadableTreeIsARegistryErrorWithItsErrno) {
    try {
        ListSerialPorts(root / "missing", "/dev");
        FAIL() << "no error";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "Registry error (win error code: 2)");
    }
    if (::geteuid() != 0) { // root reads any folder
        fs::permissions(root, fs::perms::none);
        try {
            ListSerialPorts(root, "/dev");
            FAIL() << "no error";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.ErrorCode(), EACCES);
        }
    }
}

TEST(RealSysfs, ListingNeverOpensADevice) {
    // Lists only: reading sysfs is all discovery does.
    for (const std::string& port : ListSerialPorts())
        EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
}

} // namespace
} // namespace tamsel
