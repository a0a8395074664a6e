// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PortDiscovery.h"
#include "link/ComError.h"
#include "link/DeviceWatch.h"

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tamsel {
namespace {

// A fake /sys/class/tty in a temporary folder.
class SysTree : public testing::Test {
protected:
    fs::path root =
        fs::temp_directory_path() / ("tamsel-sys-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { fs::create_directories(root); }
    void TearDown() override {
        fs::permissions(root, fs::perms::owner_all);
        fs::remove_all(root);
    }

    void AddTty(const std::string& name, bool withDevice, int uartType = -1) {
        fs::create_directories(root / name);
        if (withDevice) fs::create_directories(root / name / "device");
        if (uartType >= 0) std::ofstream(root / name / "type") << uartType << "\n";
    }
};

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

// A fake sysfs with the layouts the kernel uses for each kind of serial port: the class entry is
// a link into the device tree, and `device` points at the port's parent device.
class DeviceTree : public testing::Test {
protected:
    fs::path root =
        fs::temp_directory_path() / ("tamsel-devices-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path classTty = root / "class" / "tty";
    fs::path dev = root / "dev";

    void SetUp() override {
        fs::create_directories(classTty);
        fs::create_directories(dev);
    }
    void TearDown() override { fs::remove_all(root); }

    // A device folder with the given attribute files and, when given, a driver of a bus.
    fs::path Device(const std::string& path, std::map<std::string, std::string> attributes = {},
                    const std::string& bus = {}, const std::string& driver = {}) {
        const fs::path at = root / "devices" / path;
        fs::create_directories(at);
        for (const auto& [name, value] : attributes)
            std::ofstream(at / name) << value << "\n";
        if (!driver.empty()) {
            fs::create_directories(root / "bus" / bus / "drivers" / driver);
            fs::create_directory_symlink(root / "bus" / bus / "drivers" / driver, at / "driver");
        }
        if (!bus.empty()) fs::create_directory_symlink(root / "bus" / bus, at / "subsystem");
        return at;
    }

    // The tty of a port whose parent device is `parent`, its class entry and its device node.
    void Tty(const std::string& name, const fs::path& parent) {
        const fs::path tty = parent / "tty" / name;
        fs::create_directories(tty);
        fs::create_directory_symlink(parent, tty / "device");
        fs::create_directory_symlink(tty, classTty / name);
        std::ofstream(dev / name).put('\0');
    }

    void UsbSerial() { // an FTDI converter: usb-serial port below the interface below the device
        Device("usb1/1-1", {{"idVendor", "0403"},
                            {"idProduct", "6001"},
                            {"manufacturer", "FTDI"},
                            {"product", "FT232R USB UART"},
                            {"serial", "A50285BI"}});
        Device("usb1/1-1/1-1:1.0", {}, "usb", "ftdi_sio");
        Tty("ttyUSB0", Device("usb1/1-1/1-1:1.0/ttyUSB0", {}, "usb-serial", "ftdi_sio"));
    }
    void CdcAcm() { // the tty hangs off the interface itself
        Device("usb1/1-2", {{"idVendor", "2341"},
                            {"idProduct", "0043"},
                            {"manufacturer", "Arduino (www.arduino.cc)"},
                            {"product", "Arduino Uno"},
                            {"serial", "75735353038351F0E1A1"}});
        Tty("ttyACM0",
            Device("usb1/1-2/1-2:1.0", {{"interface", "CDC Abstract Control Model"}}, "usb", "cdc_acm"));
    }
    void PlatformUart() { Tty("ttyS1", Device("platform/serial8250", {}, "platform", "serial8250")); }
    void SerialBaseUart() { // kernels from 6.5: serial-core's port and controller sit in between
        Device("pnp0/00:00", {}, "pnp", "serial");
        Device("pnp0/00:00/00:00:0", {}, "serial-base", "ctrl");
        Tty("ttyS0", Device("pnp0/00:00/00:00:0/00:00:0.0", {}, "serial-base", "port"));
    }
};

TEST_F(DeviceTree, UsbPortsAreNamedByManufacturerProductAndSerialNumber) {
    UsbSerial();
    CdcAcm();
    EXPECT_EQ(DescribePort("/dev/ttyUSB0", classTty), "FTDI \u00b7 FT232R USB UART \u00b7 A50285BI");
    EXPECT_EQ(DescribePort("/dev/ttyACM0", classTty),
              "Arduino (www.arduino.cc) \u00b7 Arduino Uno \u00b7 75735353038351F0E1A1");
    // A by-id link, as a user names a port on the command line, is named as the port it points to.
    const std::filesystem::path byId = root / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    std::filesystem::create_symlink(dev / "ttyUSB0", byId);
    EXPECT_EQ(DescribePort(byId, classTty), "FTDI \u00b7 FT232R USB UART \u00b7 A50285BI");
}

TEST_F(DeviceTree, AUsbPortIsKnownBySerialNumberOrElseByWhereItSits) {
    UsbSerial();
    CdcAcm();
    Device("usb1/1-3", {{"idVendor", "1a86"}, {"idProduct", "7523"}}); // a CH340: no serial number
    Device("usb1/1-3/1-3:1.0", {}, "usb", "ch341");
    Tty("ttyUSB1", Device("usb1/1-3/1-3:1.0/ttyUSB1", {}, "usb-serial", "ch341"));
    PlatformUart();
    EXPECT_EQ(PortIdentity("/dev/ttyUSB0", classTty), "USB 0403:6001 serial A50285BI");
    EXPECT_EQ(PortIdentity("/dev/ttyACM0", classTty), "USB 2341:0043 serial 75735353038351F0E1A1");
    EXPECT_EQ(PortIdentity("/dev/ttyUSB1", classTty), "USB 1a86:7523 at 1-3:1.0");
    EXPECT_EQ(PortIdentity("/dev/ttyS1", classTty), ""); // does not come and go
    EXPECT_EQ(PortIdentity("/dev/ttyUSB9", classTty), "");
}

TEST_F(DeviceTree, AWatchFindsTheDeviceAgainUnderAnotherNameAndNothingElse) {
    UsbSerial();
    const std::string identity = PortIdentity(dev / "ttyUSB0", classTty);
    // Unplugged: the tty, its class entry and its node go.
    fs::remove(classTty / "ttyUSB0");
    fs::remove(dev / "ttyUSB0");
    fs::remove_all(root / "devices/usb1/1-1/1-1:1.0/ttyUSB0");

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> found;
    DeviceWatch watch(identity, dev / "ttyUSB0", {classTty, dev}, [&](const std::string& path) {
        std::lock_guard lock(mutex);
        found.push_back(path);
        changed.notify_all();
    });
    ASSERT_EQ(watch.Error(), 0);
    CdcAcm();                                                                         // another device comes
    Tty("ttyUSB3", Device("usb1/1-1/1-1:1.0/ttyUSB3", {}, "usb-serial", "ftdi_sio")); // ours, renamed
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return !found.empty(); }));
    EXPECT_EQ(found.front(), (dev / "ttyUSB3").string());
    lock.unlock();
    watch.Stop();
}

TEST_F(DeviceTree, OtherPortsAreNamedByTheirHardwaresDriver) {
    PlatformUart();
    SerialBaseUart();
    EXPECT_EQ(DescribePort("/dev/ttyS1", classTty), "serial8250");
    EXPECT_EQ(DescribePort("/dev/ttyS0", classTty), "serial");
}

TEST_F(DeviceTree, MissingAttributesAreLeftOut) {
    Device("usb1/1-3", {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"product", "USB Serial"}});
    Tty("ttyUSB1", Device("usb1/1-3/1-3:1.0/ttyUSB1", {}, "usb-serial", "ch341-uart"));
    Device("usb1/1-4", {{"idVendor", "067b"}, {"idProduct", "2303"}});
    Tty("ttyUSB2", Device("usb1/1-4/1-4:1.0/ttyUSB2", {}, "usb-serial", "pl2303"));
    Tty("ttyS2", Device("platform/nodriver"));

    EXPECT_EQ(DescribePort("/dev/ttyUSB1", classTty), "USB Serial");
    EXPECT_EQ(DescribePort("/dev/ttyUSB2", classTty), "USB 067b:2303"); // no strings: its ids
    EXPECT_EQ(DescribePort("/dev/ttyS2", classTty), "");                // no driver bound
    EXPECT_EQ(DescribePort("/dev/pts/3", classTty), "");                // not a port sysfs knows
    EXPECT_EQ(DescribePort("/dev/ttyUSB0", root / "missing"), "");
}

TEST_F(DeviceTree, ListingNeverOpensADevice) {
    UsbSerial();
    CdcAcm();
    PlatformUart();
    SerialBaseUart();
    // The kernel reports every open of a file in a watched folder: watch the device nodes.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dev.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);
    auto eventsSeen = [watch] {
        char buffer[4096];
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        return got > 0;
    };

    const std::vector<std::string> ports = ListSerialPorts(classTty, dev);
    ASSERT_EQ(ports,
              (std::vector<std::string>{dev / "ttyACM0", dev / "ttyS0", dev / "ttyS1", dev / "ttyUSB0"}));
    for (const std::string& port : ports)
        EXPECT_NE(DescribePort(port, classTty), "") << port;
    EXPECT_FALSE(eventsSeen()) << "a device node was opened";

    std::ifstream(dev / "ttyS0").get(); // the watch does see an open
    EXPECT_TRUE(eventsSeen());
    ::close(watch);
}

} // namespace
} // namespace tamsel
