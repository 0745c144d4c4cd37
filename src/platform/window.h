#pragma once
// The window shell: one window with a web view on the private origin, the
// injected bridge, and the platform event loop. The only code that touches
// GTK and WebKit lives behind this header.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_table.h"
#include "bridge/event_queue.h"

namespace qb::platform {

inline constexpr std::string_view kScheme = "quenbrook";
inline constexpr std::string_view kOrigin = "quenbrook://localhost";

struct PageResponse {
  std::string body;
  std::string content_type;
  int status = 200;
};

struct WindowSpec {
  std::string label;
  std::string title;
  std::string start_page;  // a path in the page table
  int width = 0;
  int height = 0;
  // Where the web view keeps storage, IndexedDB and caches between runs;
  // absent: nothing persists (no data folder on this machine).
  std::optional<std::filesystem::path> storage_dir;
  std::string extra_script;  // injected after the bridge when not empty (test builds)
  bool developer_tools = false;  // the web inspector; debug builds only
};

struct WindowDeps {
  std::function<PageResponse(std::string_view path)> serve;
  const bridge::Dispatcher& dispatcher;
  bridge::EventQueue& events;
};

// Initialises the toolkit; false when there is no display to open.
bool init_toolkit();

// Opens the window and runs the event loop until the application is asked
// to exit. False when the window could not be built.
bool run_window(const WindowSpec& spec, const WindowDeps& deps);

// Ends the event loop (the page's exit and restart). Main thread only.
void quit_event_loop();

}  // namespace qb::platform
