/*
 * Holds the registered commands and turns one page message into exactly one reply. dispatch checks
 * the size, parses the JSON, looks up the command by name and decodes its arguments. It then runs
 * the handler inline or posts it to the worker pool; each rejection replies with a Failure and
 * returns early. run_guarded turns anything a handler throws into a logged Failure.
 */
#include "bridge/command_table.h"

#include <algorithm>
#include <exception>

#include <spdlog/spdlog.h>

namespace qb::bridge {

void CommandTable::add(Command c) { commands_.push_back(std::move(c)); }

// A linear search in insertion order; when two commands share a name, the first one added wins.
const Command* CommandTable::find(std::string_view name) const {
  auto it = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
  // Points into commands_, so it stays valid only while no later add reallocates the vector.
  return it == commands_.end() ? nullptr : &*it;
}

namespace {

// Produces text such as "command x failed: disk full", logs it at error level and returns it.
Failure logged_failure(const Command& cmd, std::string_view why) {
  Failure f{"command " + cmd.name + " failed: " + std::string(why)};
  spdlog::error("bridge: {}", f.text);
  return f;
}

Result<Json> run_guarded(const Command& cmd, const Args& args) {
  // A command that throws, whatever it throws, must not take the host
  // down; the page gets text.
  try {
    return cmd.handler(args);
  } catch (const std::exception& e) {
    return logged_failure(cmd, e.what());
  } catch (...) {
    return logged_failure(cmd, "unexpected error");
  }
}

}  // namespace

void Dispatcher::dispatch(std::string_view message, Reply reply) const {
  // The size is checked before parsing, so an oversized message is never parsed.
  if (message.size() > kMaxMessageBytes) {
    reply(Failure{"bridge: message of " + std::to_string(message.size()) + " bytes is larger than the limit of " +
                  std::to_string(kMaxMessageBytes) + " bytes"});
    return;
  }
  // With exceptions off, bad JSON comes back as a discarded value instead of a throw.
  Json msg = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded()) {
    reply(Failure{"bridge: message is not valid JSON"});
    return;
  }
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    reply(Failure{"bridge: message has no command name"});
    return;
  }
  const std::string name = msg["cmd"].get<std::string>();
  const Command* cmd = table_.find(name);
  if (cmd == nullptr) {
    reply(Failure{"bridge: unknown command " + name});
    return;
  }
  // A missing "args" becomes null, which decode_args reads as no arguments.
  const Json& record = msg.contains("args") ? msg["args"] : Json();
  auto args = decode_args(cmd->name, cmd->args, record);
  if (!args) {
    reply(Failure{args.error()});
    return;
  }
  if (cmd->runs == Runs::Inline) {
    reply(run_guarded(*cmd, args.value()));
    return;
  }
  // The task keeps the Command pointer, so the table must outlive queued and running tasks; the
  // decoded args and the reply are moved into it.
  pool_.post([cmd, a = std::move(args).value(), reply = std::move(reply)] { reply(run_guarded(*cmd, a)); });
}

}  // namespace qb::bridge
