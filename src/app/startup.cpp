/*
 * Runs the application from start to exit. The order is logging, cleanup of stale update files,
 * the command table with its worker pool and dispatcher, the application context built on a
 * large-stack thread, and then the window and its event loop. The process controls only quit the
 * event loop. A restart is remembered in a flag and carried out after the loop ends and the
 * workers are stopped. Pages are answered from the embedded table through the window's page
 * callback.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/host_commands.h"
#include "app/logging.h"
#include "app/page_table.h"
#include "app/restart.h"
#include "bridge/event_queue.h"
#include "bridge/worker_pool.h"
#include "build_settings.h"
#include "local_cache/app_data_dir.h"
#include "local_cache/device_files.h"
#include "platform/window.h"
#include "update/built_in_config.h"
#include "update/staged_file.h"

namespace qb::app {

namespace {

constexpr std::size_t kStartupStack = 8u << 20;  // 8,388,608 bytes
// How long running worker commands get to finish once the event loop has ended.
constexpr std::chrono::milliseconds kWorkerGrace{2000};

#ifdef NDEBUG
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;  // the web inspector, in debug builds only
#endif

// Shared between the caller and the startup thread. The caller joins before reading result, so no
// locking is needed.
struct StartupJob {
  const std::function<Result<AppContext>()>* build;
  std::optional<Result<AppContext>> result;
};

Result<AppContext> build_context(const Result<std::filesystem::path>& data_dir) {
  AppContext ctx;
  if (data_dir) {
    ctx.data_dir = data_dir.value();
  } else {
    spdlog::warn("startup: no application data folder ({})", data_dir.error());
  }
  // A missing data folder only warns. Without /index.html no page could be served, so startup
  // fails.
  if (!page_table_has("/index.html")) return Failure{"the page table has no /index.html"};
  return ctx;
}

// Where to exec on restart; read before an update can replace the file.
std::string own_executable() {
  char buf[4096];
  // readlink does not terminate the text, so the returned length builds the string. On error the
  // path is empty, and a later restart is refused.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

AppContext build_context_on_startup_thread(const std::function<Result<AppContext>()>& build) {
  StartupJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  // The thread function is a capture-less lambda, so it converts to the plain function pointer
  // pthread_create needs. The job lives on this stack, which stays valid because the thread is
  // joined before the job is read.
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStartupStack) != 0 ||
      pthread_create(
          &thread, &attr,
          [](void* p) -> void* {
            auto* j = static_cast<StartupJob*>(p);
            j->result = (*j->build)();
            return nullptr;
          },
          &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    // A build that failed or produced nothing ends the process with status 101.
    std::exit(101);
  }
  return std::move(*job.result).value();
}

int run(int argc, char** argv, const HostVariant& variant) {
  (void)argc;
  // Read first, before update cleanup or an update can replace the file on disk.
  const std::string exe = own_executable();

  // 1–2: log service, threshold Info.
  auto data_dir = local_cache::app_data_dir(settings::kAppId);
  // Log files go in logs under the data folder. Without a data folder, only standard output is
  // used.
  init_logging(data_dir ? std::optional(data_dir.value() / "logs") : std::nullopt);
  spdlog::info("startup: {} {} ({})", settings::kProductName, settings::kVersion, settings::kAppId);
  for (const auto& left_over : update::remove_stale_staged_files(exe))
    spdlog::info("update: removed the left-over download {}", left_over.string());

  // 3–5: services and the command bridge.
  update::UpdateConfig update_config = update::built_in_config(exe);
  if (!variant.update_server.empty()) update_config.endpoint = update::manifest_endpoint(variant.update_server);
  // Set by the restart control and read after the event loop ends. It is captured by reference, so
  // it must outlive the loop.
  bool restart_requested = false;
  bridge::EventQueue events;
  local_cache::DeviceFiles files([] { return local_cache::app_data_dir(settings::kAppId); });
  HostServices services{events, files,
                        ProcessControl{[] { platform::quit_event_loop(); },
                                       [&restart_requested] {
                                         restart_requested = true;
                                         platform::quit_event_loop();
                                       }},
                        update_config, variant.overpass_server};
  const bridge::CommandTable table = make_command_table(services);
  // hardware_concurrency may return 0, so at least two workers are started.
  bridge::WorkerPool pool(std::max(2u, std::thread::hardware_concurrency()));
  const bridge::Dispatcher dispatcher(table, pool);

  // 6: the application context, on its own 8 MiB stack.
  std::function<Result<AppContext>()> build = [&data_dir] { return build_context(data_dir); };
  AppContext ctx = build_context_on_startup_thread(build);

  // 7–8: the window and the event loop.
  if (!platform::init_toolkit()) {
    spdlog::critical("startup: the application could not run: no display to open the window on");
    std::fputs("fatal: the application could not run: no display\n", stderr);
    std::abort();
  }
  platform::WindowSpec spec{"main", std::string(settings::kProductName), variant.start_page, 1280, 800,
                            ctx.data_dir ? std::optional(*ctx.data_dir / "webview") : std::nullopt,
                            variant.extra_script, kDeveloperTools};
  // Each page request is answered from the embedded table, with status 500 passed through when an
  // entry won't decompress.
  platform::WindowDeps deps{[](std::string_view path) {
                              ServedPage p = serve_page(path);
                              return platform::PageResponse{std::move(p.body), std::string(p.content_type), p.status};
                            },
                            dispatcher, events};
  if (!platform::run_window(spec, deps)) {
    spdlog::critical("startup: the application could not run");
    std::abort();
  }
  spdlog::info("startup: event loop ended");

  // No page is left to answer: queued commands never start. A command
  // still running (a download, a graph build) is not waited for long.
  if (!pool.stop(kWorkerGrace)) {
    // Workers are still running, so the process ends through execv or _Exit without waiting for
    // them. _Exit runs no destructors and flushes nothing, so the log is flushed by hand first.
    spdlog::warn("startup: worker commands still running after {} ms, ending without them", kWorkerGrace.count());
    if (restart_requested) return restart_process(exe, argv);
    spdlog::default_logger()->flush();
    std::_Exit(0);
  }
  // Restart happens only once the workers have stopped. Otherwise the exit status is 0.
  if (restart_requested) return restart_process(exe, argv);
  return 0;
}

}  // namespace qb::app
