#pragma once
// The serial ports the system reports, described for the pages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qb::serial_gps {

struct UsbDetails {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::optional<std::string> product;
};

enum class PortKind { Usb, Pci, Bluetooth, Unknown };

struct PortDescription {
  PortKind kind = PortKind::Unknown;
  UsbDetails usb;  // meaningful for PortKind::Usb only
};

struct SerialPortInfo {
  std::string name;  // the device path
  std::string port_type;
};

// "USB (VID:0403 PID:6001 FT232R USB UART)", "PCI", "Bluetooth", "Unknown".
std::string port_type_text(const PortDescription& d);

// list_serial_ports: found 2 port(s): ["/dev/ttyS0", "/dev/ttyUSB0"]
std::string port_list_log_line(const std::vector<SerialPortInfo>& ports);

nlohmann::ordered_json to_json(const SerialPortInfo& p);

// In the system's order; empty when the ports cannot be listed.
std::vector<SerialPortInfo> list_serial_ports();

}  // namespace qb::serial_gps
