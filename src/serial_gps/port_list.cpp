/*
 * Lists the system's serial ports through libserialport. list_serial_ports walks the library's
 * port array, describe classifies each port by transport, and port_type_text turns that into the
 * displayed type; the array is freed once it has been copied. A native port counts as PCI only
 * when its sysfs subsystem link ends in "/pci". port_list_log_line and to_json give the same list
 * as one log line and as JSON objects with name and port_type.
 */
#include "serial_gps/port_list.h"

#include <libserialport.h>
#include <unistd.h>

#include <spdlog/fmt/fmt.h>

#include <climits>
#include <string_view>

namespace qb::serial_gps {

namespace {

// Names in the log are quoted, with quotes and backslashes escaped.
std::string quoted_name(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Each quote or backslash gets a backslash in front, so a"b is logged as "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// libserialport tells USB and Bluetooth apart but reports every other port
// as native; a port whose device sits on the PCI bus is a PCI port.
bool is_pci_device(const std::string& port_name) {
  const std::string_view prefix = "/dev/";
  if (!port_name.starts_with(prefix)) return false;
  const std::string link = "/sys/class/tty/" + port_name.substr(prefix.size()) + "/device/subsystem";
  char target[PATH_MAX];
  // readlink does not end the text with a terminator, so the view below is bounded by n. One byte
  // is kept back. An n of 0 or less, for example no such link, counts as not PCI.
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  return std::string_view(target, static_cast<std::size_t>(n)).ends_with("/pci");
}

PortDescription describe(sp_port* port) {
  PortDescription d;
  switch (sp_get_port_transport(port)) {
    case SP_TRANSPORT_USB: {
      d.kind = PortKind::Usb;
      int vid = 0, pid = 0;
      // vid and pid start at 0, so they stay 0 if the library does not set them. They are then
      // narrowed to 16 bits.
      sp_get_port_usb_vid_pid(port, &vid, &pid);
      d.usb.vid = static_cast<std::uint16_t>(vid);
      d.usb.pid = static_cast<std::uint16_t>(pid);
      if (const char* product = sp_get_port_usb_product(port)) d.usb.product = product;
      break;
    }
    case SP_TRANSPORT_BLUETOOTH:
      d.kind = PortKind::Bluetooth;
      break;
    case SP_TRANSPORT_NATIVE:
      // Only names under "/dev/" are looked up in sysfs; any other name gives Unknown.
      d.kind = is_pci_device(sp_get_port_name(port)) ? PortKind::Pci : PortKind::Unknown;
      break;
  }
  return d;
}

}  // namespace

std::string port_type_text(const PortDescription& d) {
  switch (d.kind) {
    case PortKind::Usb:
      // {:04x} pads to four lowercase hex digits: a vid of 0x403 prints as 0403.
      return d.usb.product ? fmt::format("USB (VID:{:04x} PID:{:04x} {})", d.usb.vid, d.usb.pid, *d.usb.product)
                           : fmt::format("USB (VID:{:04x} PID:{:04x})", d.usb.vid, d.usb.pid);
    case PortKind::Pci:
      return "PCI";
    case PortKind::Bluetooth:
      return "Bluetooth";
    case PortKind::Unknown:
      break;
  }
  return "Unknown";
}

std::string port_list_log_line(const std::vector<SerialPortInfo>& ports) {
  std::string names;
  for (const auto& p : ports) {
    if (!names.empty()) names += ", ";
    names += quoted_name(p.name);
  }
  return fmt::format("list_serial_ports: found {} port(s): [{}]", ports.size(), names);
}

nlohmann::ordered_json to_json(const SerialPortInfo& p) { return {{"name", p.name}, {"port_type", p.port_type}}; }

std::vector<SerialPortInfo> list_serial_ports() {
  std::vector<SerialPortInfo> out;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) == SP_OK) {
    for (sp_port** p = ports; *p != nullptr; ++p) out.push_back({sp_get_port_name(*p), port_type_text(describe(*p))});
  }
  // The array is freed whenever the library handed one back, even if listing failed.
  if (ports != nullptr) sp_free_port_list(ports);
  return out;
}

}  // namespace qb::serial_gps
