#pragma once
// The table of native commands a page may call, and dispatch of one page
// message to it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "bridge/events.h"
#include "bridge/worker_pool.h"
#include "common/result.h"

namespace qb::bridge {

enum class Runs {
  Inline,  // on the thread that delivers page messages, one at a time
  Worker,  // on the worker pool; answers when done
};

using Handler = std::function<Result<Json>(const Args&)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Runs runs;
  Handler handler;
};

class CommandTable {
 public:
  void add(Command c);
  const Command* find(std::string_view name) const;
  const std::vector<Command>& all() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

// A page message: {"cmd": name, "args": record}. Larger messages are
// refused unread.
inline constexpr std::size_t kMaxMessageBytes = 16u << 20;

using Reply = std::function<void(Result<Json>)>;

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, WorkerPool& pool) : table_(table), pool_(pool) {}

  // `reply` is called exactly once: before returning for inline commands and
  // bad messages, later and from a worker thread for worker commands.
  void dispatch(std::string_view message, Reply reply) const;

 private:
  const CommandTable& table_;
  WorkerPool& pool_;
};

}  // namespace qb::bridge
