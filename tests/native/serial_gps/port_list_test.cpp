/*
 * Tests the texts the port listing produces. A USB port shows its vendor and product IDs as
 * lower-case four-digit hex, plus the product name when one is set. Other port kinds show a fixed
 * word. The log line counts the ports and quotes each name, escaping quotes and backslashes.
 */
#include <gtest/gtest.h>

#include "serial_gps/port_list.h"

using namespace qb::serial_gps;

TEST(PortList, PortTypeTexts) {
  const std::pair<PortDescription, std::string> cases[] = {
      {{PortKind::Usb, {0x0403, 0x6001, "FT232R USB UART"}}, "USB (VID:0403 PID:6001 FT232R USB UART)"},
      {{PortKind::Usb, {0x067b, 0x2303, std::nullopt}}, "USB (VID:067b PID:2303)"},
      {{PortKind::Usb, {0x0001, 0x00ab, std::nullopt}}, "USB (VID:0001 PID:00ab)"},
      {{PortKind::Usb, {0xABCD, 0xFFFF, ""}}, "USB (VID:abcd PID:ffff )"},
      {{PortKind::Pci, {}}, "PCI"},
      {{PortKind::Bluetooth, {}}, "Bluetooth"},
      {{PortKind::Unknown, {}}, "Unknown"},
  };
  for (const auto& [description, text] : cases) EXPECT_EQ(port_type_text(description), text);
}

TEST(PortList, LogLine) {
  EXPECT_EQ(port_list_log_line({}), "list_serial_ports: found 0 port(s): []");
  EXPECT_EQ(port_list_log_line({{"/dev/ttyS0", "Unknown"}, {"/dev/ttyUSB0", "USB (VID:0403 PID:6001)"}}),
            "list_serial_ports: found 2 port(s): [\"/dev/ttyS0\", \"/dev/ttyUSB0\"]");
  // Quotes and backslashes in a port name are escaped with a backslash.
  EXPECT_EQ(port_list_log_line({{"/dev/odd\"name\\", "Unknown"}}),
            "list_serial_ports: found 1 port(s): [\"/dev/odd\\\"name\\\\\"]");
}

TEST(PortList, Json) {
  EXPECT_EQ(to_json(SerialPortInfo{"/dev/ttyUSB0", "USB (VID:0403 PID:6001)"}).dump(),
            R"j({"name":"/dev/ttyUSB0","port_type":"USB (VID:0403 PID:6001)"})j");
}
