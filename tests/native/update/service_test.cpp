/*
 * Tests UpdateService end to end against a FakeHttpServer on loopback. check fetches the manifest,
 * picks an offer and returns a record carrying an rid. download_and_install takes that rid back,
 * checks the signature's key and trusted comment, and streams the build through the verifier while
 * reporting Started, Progress and Finished events. It replaces the installed executable only after
 * everything passes, and on failure leaves the old file and no staged file behind. Rig builds one
 * signed release and an old installed file per test; Recorded collects the progress events.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "bridge/command_table.h"
#include "support/fake_http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "test_signer.h"
#include "update/commands.h"
#include "update/http.h"
#include "update/service.h"
#include "update/staged_file.h"

using namespace qb;
using namespace qb::update;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// The one build path on the fake server, used both to serve the file and as the manifest's
// linux-x86_64 url.
constexpr const char* kFilePath = "/download/linux/quenbrook-latest-x86_64";

// Reads the whole file in binary; a file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted so a folder can be compared with a fixed list; a staged file left after a failed install
// would show up as an extra name.
std::vector<std::string> folder(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// start is just past the newline before the trusted comment line, and end is that line's own
// newline. The signature and global signature lines stay as signed, so only the comment differs.
std::string replace_trusted_comment(const std::string& sig, const std::string& comment) {
  const std::size_t start = sig.find("\ntrusted comment: ") + 1;
  const std::size_t end = sig.find('\n', start);
  return sig.substr(0, start) + "trusted comment: " + comment + sig.substr(end);
}

// A release server with one build, and an installed old build beside it.
struct Rig {
  test::FakeHttpServer server;
  test::TempDir dir;
  test::TestSigner key;
  // Members initialize in declaration order, so dir exists before exe is built from dir.path().
  fs::path exe = dir.path() / "quenbrook";
  std::string payload;

  Rig() {
    // Large enough to arrive in several pieces.
    for (int i = 0; payload.size() < 300'000; ++i) payload += "new build block " + std::to_string(i) + "\n";
    // The text "old build" lets every test tell whether the executable was replaced. Mode 0755 is
    // set so an install can be checked to keep it.
    std::ofstream(exe, std::ios::binary) << "old build";
    ::chmod(exe.c_str(), 0755);
  }

  // The darwin-aarch64 entry's signature "x" is never read, because the config asks for
  // linux-x86_64.
  json manifest(const std::string& version, const std::string& signature) const {
    return {{"version", version},
            {"notes", "Quenbrook " + version},
            {"pub_date", "2026-12-15T03:00:00Z"},
            {"platforms",
             {{"darwin-aarch64", {{"signature", "x"}, {"url", server.url("/download/macos/q.tar.gz")}}},
              {"linux-x86_64", {{"signature", signature}, {"url", server.url(kFilePath)}}}}}};
  }

  // Both the manifest answer and the build answer are replaced. The cases below give the
  // FakeAnswer as status and body, optionally followed by whether to send a length and a byte
  // count that shortens the body.
  void publish(const std::string& version, const std::string& signature, test::FakeAnswer file) {
    server.set("/download/updater.json", {200, manifest(version, signature).dump()});
    server.set(kFilePath, std::move(file));
  }
  // Signed as the release tool signs: the comment names the version and platforms.
  std::string signed_as(const std::string& version, const std::string& platforms = "linux-x86_64") const {
    // The given text becomes the signature's trusted comment, which check_release_comment later
    // reads.
    return key.sign(payload, "Quenbrook " + version + " " + platforms);
  }
  // The usual release: a correctly signed build, served whole with its length.
  void publish(const std::string& version) { publish(version, signed_as(version), {200, payload}); }

  UpdateConfig config() const {
    // The public key is base64 of the whole .pub file, one of the forms parse_public_key accepts.
    // The current version 4.176.0 makes 4.177.0 newer.
    return {server.url("/download/updater.json"), test::base64(key.public_key_file()), "4.176.0", "linux-x86_64",
            exe};
  }
};

struct Recorded {
  std::vector<json> events;
  // The lambda captures this, so the Recorded must outlive every call that uses the returned
  // function.
  ProgressFn fn() {
    return [this](const json& m) { events.push_back(m); };
  }
};

}  // namespace

TEST(UpdateService, ManifestAddressIsUnderTheDownloadFolder) {
  // A trailing slash on the base is not doubled, and an empty base gives an empty address rather
  // than a bare path.
  EXPECT_EQ(manifest_endpoint("https://u.test"), "https://u.test/download/updater.json");
  EXPECT_EQ(manifest_endpoint("https://u.test/"), "https://u.test/download/updater.json");
  EXPECT_EQ(manifest_endpoint(""), "");
}

TEST(UpdateService, OffersANewerVersion) {
  Rig rig;
  rig.publish("4.177.0");
  UpdateService service(rig.config());
  auto r = service.check();
  ASSERT_TRUE(r) << r.error();
  const json& rec = r.value();
  // rid is the unsigned id that download_and_install takes back to find this offer.
  EXPECT_TRUE(rec["rid"].is_number_unsigned());
  EXPECT_EQ(rec["currentVersion"], "4.176.0");
  EXPECT_EQ(rec["version"], "4.177.0");
  EXPECT_EQ(rec["date"], "2026-12-15T03:00:00Z");
  EXPECT_EQ(rec["body"], "Quenbrook 4.177.0");
  // rawJson is the manifest as served; ordered_json makes key order part of the comparison.
  EXPECT_EQ(rec["rawJson"], rig.manifest("4.177.0", rig.signed_as("4.177.0")));
  // Only the manifest was requested, so check never touches the build.
  EXPECT_EQ(rig.server.paths(), std::vector<std::string>{"/download/updater.json"});
  EXPECT_EQ(read_file(rig.exe), "old build");  // a check installs nothing
}

TEST(UpdateService, AnEqualOrOlderVersionIsNotOffered) {
  // "4.176" counts as equal to the current 4.176.0; a version that is not newer gives a JSON null,
  // not an error.
  for (const char* version : {"4.176.0", "4.176", "4.175.9", "3.200.0"}) {
    Rig rig;
    rig.publish(version);
    UpdateService service(rig.config());
    auto r = service.check();
    ASSERT_TRUE(r) << version << ": " << r.error();
    EXPECT_TRUE(r.value().is_null()) << version;
  }
}

TEST(UpdateService, InstallsAVerifiedBuildWithProgressInOrder) {
  Rig rig;
  rig.publish("4.177.0");
  UpdateService service(rig.config());
  auto rec = service.check();
  ASSERT_TRUE(rec);
  Recorded progress;
  // The rid is read back as the 32-bit id the call expects.
  auto s = service.download_and_install(rec.value()["rid"].get<std::uint32_t>(), progress.fn());
  ASSERT_TRUE(s) << s.error();

  EXPECT_EQ(read_file(rig.exe), rig.payload);
  struct stat st {};
  ASSERT_EQ(::stat(rig.exe.c_str(), &st), 0);
  // The replaced executable keeps the old file's 0755 mode.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Only the executable is left: no staged download remains beside it.
  EXPECT_EQ(folder(rig.dir.path()), std::vector<std::string>{"quenbrook"});

  const auto& ev = progress.events;
  // At least 4 events means Started, two or more Progress events, and Finished.
  ASSERT_GE(ev.size(), 4u);  // Started, several Progress, Finished
  EXPECT_EQ(ev.front(), (json{{"event", "Started"}, {"data", {{"contentLength", rig.payload.size()}}}}));
  EXPECT_EQ(ev.back(), (json{{"event", "Finished"}, {"data", json::object()}}));
  std::size_t received = 0;
  // Every event between the first and last must be Progress with a positive chunk length. The
  // lengths must add up to the payload size, so no byte is reported twice or missed.
  for (std::size_t i = 1; i + 1 < ev.size(); ++i) {
    ASSERT_EQ(ev[i]["event"], "Progress") << ev[i];
    ASSERT_GT(ev[i]["data"]["chunkLength"].get<std::size_t>(), 0u);
    received += ev[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, rig.payload.size());
}

TEST(UpdateService, StartedLacksContentLengthWhenTheServerSendsNone) {
  Rig rig;
  // With send_length false the server gives no length, so Started carries an empty data object
  // while the install still succeeds.
  rig.publish("4.177.0", rig.signed_as("4.177.0"), {200, rig.payload, /*send_length=*/false});
  UpdateService service(rig.config());
  auto rec = service.check();
  ASSERT_TRUE(rec);
  Recorded progress;
  auto s = service.download_and_install(rec.value()["rid"].get<std::uint32_t>(), progress.fn());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(progress.events.front(), (json{{"event", "Started"}, {"data", json::object()}}));
  EXPECT_EQ(progress.events.back()["event"], "Finished");
  EXPECT_EQ(read_file(rig.exe), rig.payload);
}

TEST(UpdateService, RefusedDownloadsInstallNothing) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> publish;
    std::string error_start;
  };
  // Only the start of each error is compared because transport errors carry details from the
  // connection. A body shorter than its announced length fails in the request itself. Without a
  // length the short body arrives normally, and the signature check catches it.
  const Case cases[] = {
      {"signed with another key",
       [](Rig& r) {
         test::TestSigner other;
         // Signed by a fresh TestSigner, whose key differs from the rig's configured key.
         r.publish("4.177.0", other.sign(r.payload, "Quenbrook 4.177.0 linux-x86_64"), {200, r.payload});
       },
       "update: the signature was made with another key"},
      {"bytes changed after signing",
       [](Rig& r) {
         std::string changed = r.payload;
         changed[150'000] ^= 0x20;
         r.publish("4.177.0", r.signed_as("4.177.0"), {200, changed});
       },
       "update: the signature does not match the downloaded file"},
      {"trusted comment altered",
       [](Rig& r) {
         // The altered comment still names 4.177.0 and linux-x86_64, so it passes
         // check_release_comment; the global signature is what refuses it.
         r.publish("4.177.0", replace_trusted_comment(r.signed_as("4.177.0"), "Quenbrook 4.177.0 linux-x86_64 darwin-aarch64"),
                   {200, r.payload});
       },
       "update: the signature's trusted comment was altered"},
      {"truncated below the announced length",
       [](Rig& r) { r.publish("4.177.0", r.signed_as("4.177.0"), {200, r.payload, true, 100'000}); },
       "update: request to " },
      {"truncated without a length",
       [](Rig& r) { r.publish("4.177.0", r.signed_as("4.177.0"), {200, r.payload, false, 100'000}); },
       "update: the signature does not match the downloaded file"},
      {"file missing on the server",
       [](Rig& r) { r.publish("4.177.0", r.signed_as("4.177.0"), {404, "gone"}); },
       "update: request to "},
      {"unreadable signature",
       [](Rig& r) { r.publish("4.177.0", "untrusted comment: x\nnot a signature\n", {200, r.payload}); },
       "update: the signature is unreadable"},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.publish(rig);
    UpdateService service(rig.config());
    auto rec = service.check();
    // check succeeds in every case, even for an unreadable signature, so the signature is first
    // read by download_and_install.
    ASSERT_TRUE(rec) << c.what << ": " << rec.error();
    Recorded progress;
    auto s = service.download_and_install(rec.value()["rid"].get<std::uint32_t>(), progress.fn());
    ASSERT_FALSE(s) << c.what;
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(s.error().rfind(c.error_start, 0), 0u) << c.what << ": " << s.error();
    EXPECT_EQ(read_file(rig.exe), "old build") << c.what;
    // Only the old executable remains; no staged file is left after a refusal.
    EXPECT_EQ(folder(rig.dir.path()), std::vector<std::string>{"quenbrook"}) << c.what;
  }
}

TEST(UpdateService, OnlyTheOfferedVersionForThisPlatformWithinTheSizeLimitsIsInstalled) {
  struct Case {
    const char* what;
    std::function<void(Rig&, UpdateConfig&)> set_up;
    std::string error;
    bool downloads;
  };
  // The first three cases fail on the trusted comment before the build is requested, so one
  // request is made. The two size cases fail only after the build request, so two requests are
  // made.
  const Case cases[] = {
      {"a genuinely signed older build offered as newer",
       [](Rig& r, UpdateConfig&) { r.publish("4.177.0", r.signed_as("4.175.0"), {200, r.payload}); },
       "update: the signature is for version 4.175.0, but the manifest offers 4.177.0", false},
      {"another platform's build",
       [](Rig& r, UpdateConfig&) {
         r.publish("4.177.0", r.signed_as("4.177.0", "darwin-aarch64 darwin-x86_64"), {200, r.payload});
       },
       "update: the signature is for darwin-aarch64 darwin-x86_64, not for linux-x86_64", false},
      {"a signature that names no release",
       [](Rig& r, UpdateConfig&) {
         r.publish("4.177.0", r.key.sign(r.payload, "timestamp:1765767600\tfile:quenbrook"), {200, r.payload});
       },
       "update: the signature's trusted comment \"timestamp:1765767600\tfile:quenbrook\" does not name a Quenbrook "
       "release",
       false},
      {"larger than the limit, announced",
       [](Rig& r, UpdateConfig& c) {
         r.publish("4.177.0");
         // The limit is set on the config before the service is built, so it applies to the
         // install below.
         c.max_download_bytes = 100'000;
       },
       "update: the download of 4.177.0 announces 300014 bytes, more than the limit of 100000 bytes", true},
      {"larger than the limit, unannounced",
       [](Rig& r, UpdateConfig& c) {
         r.publish("4.177.0", r.signed_as("4.177.0"), {200, r.payload, /*send_length=*/false});
         c.max_download_bytes = 100'000;
       },
       "update: the download of 4.177.0 is larger than the limit of 100000 bytes", true},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The payload size is fixed, so the announced size in the expected message is exact.
    ASSERT_EQ(rig.payload.size(), 300'014u);
    UpdateConfig config = rig.config();
    c.set_up(rig, config);
    UpdateService service(config);
    auto rec = service.check();
    ASSERT_TRUE(rec) << c.what << ": " << rec.error();
    test::LogCapture log;
    Recorded progress;
    auto s = service.download_and_install(rec.value()["rid"].get<std::uint32_t>(), progress.fn());
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
    // Each refusal is also logged with an "error " prefix before the message.
    EXPECT_TRUE(log.has("error " + c.error)) << c.what;
    EXPECT_EQ(read_file(rig.exe), "old build") << c.what;
    EXPECT_EQ(folder(rig.dir.path()), std::vector<std::string>{"quenbrook"}) << c.what;
    // Two requests when the build was fetched (manifest and file), one when the refusal came
    // first.
    EXPECT_EQ(rig.server.paths().size(), c.downloads ? 2u : 1u) << c.what;
    // A Finished event must never appear for a failed install, even when Started and Progress were
    // sent.
    for (const json& e : progress.events) EXPECT_NE(e["event"], "Finished") << c.what;
  }
}

TEST(UpdateService, UpdatesAreFetchedOnlyOverHttpsOrFromLoopback) {
  struct Case {
    const char* what;
    std::string endpoint;  // empty: the rig's loopback server
    std::string file_url;  // empty: the rig's loopback server
    std::string error;
  };
  const Case cases[] = {
      {"plain http manifest", "http://updates.example.test/download/updater.json", "",
       "update: refused http://updates.example.test/download/updater.json: updates are only fetched over https"},
      {"a host name that only looks like loopback", "http://127.0.0.1.example.test/download/updater.json", "",
       "update: refused http://127.0.0.1.example.test/download/updater.json: updates are only fetched over https"},
      {"user name that looks like loopback", "http://127.0.0.1@updates.example.test/download/updater.json", "",
       "update: refused http://127.0.0.1@updates.example.test/download/updater.json: updates are only fetched over "
       "https"},
      {"another scheme", "ftp://updates.example.test/download/updater.json", "",
       "update: refused ftp://updates.example.test/download/updater.json: updates are only fetched over https"},
      {"plain http build in a loopback manifest", "", "http://updates.example.test/download/linux/q",
       "update: refused http://updates.example.test/download/linux/q: updates are only fetched over https"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.publish("4.177.0");
    // The manifest itself comes from the loopback server, but its build url is switched to plain
    // http on another host.
    if (!c.file_url.empty()) {
      json m = rig.manifest("4.177.0", rig.signed_as("4.177.0"));
      m["platforms"]["linux-x86_64"]["url"] = c.file_url;
      rig.server.set("/download/updater.json", {200, m.dump()});
    }
    UpdateConfig config = rig.config();
    if (!c.endpoint.empty()) config.endpoint = c.endpoint;
    test::LogCapture log;
    auto r = UpdateService(config).check();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_TRUE(log.has("error " + c.error)) << c.what;
    // A refused manifest address means no request at all. A refused build url follows one manifest
    // request, so check itself refuses the url before any install is tried.
    EXPECT_EQ(rig.server.paths().size(), c.endpoint.empty() ? 1u : 0u) << c.what;
    EXPECT_EQ(read_file(rig.exe), "old build") << c.what;
  }
  // https is allowed for any host; plain http is allowed only for loopback, including [::1] with a
  // port and any 127.x.y.z address.
  EXPECT_TRUE(http::check_update_address("https://updates.example.test/download/updater.json"));
  EXPECT_TRUE(http::check_update_address("http://[::1]:8080/download/updater.json"));
  EXPECT_TRUE(http::check_update_address("http://127.1.2.3/download/updater.json"));
}

TEST(UpdateService, TheManifestIsReadUpToItsSizeLimit) {
  Rig rig;
  std::string manifest = rig.manifest("4.177.0", rig.signed_as("4.177.0")).dump();
  // Padded with spaces to exactly kMaxManifestBytes; a JSON parser skips trailing whitespace, so
  // the padded text still parses.
  manifest.resize(kMaxManifestBytes, ' ');  // JSON allows trailing blanks
  rig.server.set("/download/updater.json", {200, manifest});
  auto at_limit = UpdateService(rig.config()).check();
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit.value()["version"], "4.177.0");

  // One byte over the limit is refused with a size message, so the limit is inclusive.
  rig.server.set("/download/updater.json", {200, manifest + " "});
  auto over = UpdateService(rig.config()).check();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "update: the answer from " + rig.server.url("/download/updater.json") + " is larger than " +
                              std::to_string(kMaxManifestBytes) + " bytes");
}

TEST(StagedFile, StartUpRemovesLeftOverDownloadsButNotOneInProgress) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "quenbrook";
  std::ofstream(exe) << "installed";
  const std::string left_over = ".quenbrook.update-Ab12Cd";
  std::ofstream(dir.path() / left_over) << "half a build";
  // Each of these is kept: the staged prefix with another tail, another program's prefix, and a
  // name without the leading dot.
  for (const char* keep : {".quenbrook.update-notes.txt", ".other.update-Ab12Cd", "quenbrook.update-Ab12Cd"})
    std::ofstream(dir.path() / keep) << "not ours";
  // The staged file stays alive in running until the test ends, so both cleanup calls below see a
  // download in progress.
  auto running = StagedFile::create(exe);
  ASSERT_TRUE(running) << running.error();

  const auto removed = remove_stale_staged_files(exe);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], dir.path() / left_over);
  const auto names = folder(dir.path());
  // The five names are the installed build, the three kept files and the running download.
  EXPECT_EQ(names.size(), 5u);  // the installed build, three others' files, the running download
  EXPECT_EQ(std::count(names.begin(), names.end(), left_over), 0);
  EXPECT_TRUE(remove_stale_staged_files(exe).empty()) << "the running download stays";
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(remove_stale_staged_files(dir.path() / "no-such-folder" / "quenbrook").empty());
}

TEST(UpdateService, AnotherKeysSignatureIsRefusedWithoutDownloading) {
  Rig rig;
  test::TestSigner other;
  rig.publish("4.177.0", other.sign(rig.payload, "Quenbrook 4.177.0 linux-x86_64"), {200, rig.payload});
  UpdateService service(rig.config());
  auto rec = service.check();
  ASSERT_TRUE(rec);
  Recorded progress;
  EXPECT_FALSE(service.download_and_install(rec.value()["rid"].get<std::uint32_t>(), progress.fn()));
  // No events and only the manifest request: the key id is compared before the build is fetched.
  EXPECT_TRUE(progress.events.empty());
  EXPECT_EQ(rig.server.paths(), std::vector<std::string>{"/download/updater.json"});
}

TEST(UpdateService, WithoutAPublicKeyUpdatesAreRefused) {
  Rig rig;
  rig.publish("4.177.0");
  UpdateConfig config = rig.config();
  // Clearing the key refuses both calls, and neither of them contacts the server.
  config.public_key.clear();
  UpdateService service(config);
  auto r = service.check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "update: this build has no update public key, so updates are refused");
  auto s = service.download_and_install(1, [](const json&) {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "update: this build has no update public key, so updates are refused");
  EXPECT_TRUE(rig.server.paths().empty());
  EXPECT_EQ(read_file(rig.exe), "old build");
}

TEST(UpdateService, CheckFailuresAreErrors) {
  Rig rig;
  UpdateService service(rig.config());
  auto missing = service.check();  // nothing published: 404
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("update: request to " + rig.server.url("/download/updater.json") + " failed: ", 0),
            0u)
      << missing.error();

  rig.server.set("/download/updater.json", {200, "<html>maintenance</html>"});
  auto garbled = service.check();
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error(), "update: the manifest is not valid JSON");

  UpdateConfig unreachable = rig.config();
  // Nothing listens on loopback port 1, so the connection fails and the error starts with the same
  // request prefix.
  unreachable.endpoint = "http://127.0.0.1:1/download/updater.json";
  auto down = UpdateService(unreachable).check();
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().rfind("update: request to http://127.0.0.1:1/download/updater.json failed: ", 0), 0u);
}

TEST(UpdateService, AnUnknownUpdateIdIsRefused) {
  Rig rig;
  UpdateService service(rig.config());
  // No check on this service has handed out id 42.
  auto s = service.download_and_install(42, [](const json&) {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "update: no update with id 42");
}

namespace {

// Records every channel message under a mutex, because send runs on a worker thread while the test
// reads the list afterwards. Named events are ignored.
struct ChannelSink : bridge::EventSink {
  std::mutex mu;
  std::vector<std::pair<std::uint32_t, json>> sent;
  void emit(std::string_view, const json&) override {}
  void send(bridge::ChannelId c, const json& m) override {
    std::lock_guard lock(mu);
    sent.emplace_back(c.value, m);
  }
};

// Runs one JSON message through a single-worker pool and blocks on the promise until the reply
// callback fires. The pool and dispatcher are destroyed when the function returns.
Result<json> call(const bridge::CommandTable& table, const json& message) {
  bridge::WorkerPool pool(1);
  bridge::Dispatcher d(table, pool);
  std::promise<Result<json>> p;
  auto f = p.get_future();
  d.dispatch(message.dump(), [&](Result<json> r) { p.set_value(std::move(r)); });
  return f.get();
}

}  // namespace

TEST(UpdateCommands, CheckAndInstallThroughTheBridgeOnTheWorkers) {
  Rig rig;
  rig.publish("4.177.0");
  ChannelSink sink;
  bridge::CommandTable table;
  // Both commands must run on workers, since each blocks on network requests.
  add_commands(table, std::make_shared<UpdateService>(rig.config()), sink);
  ASSERT_NE(table.find("check"), nullptr);
  EXPECT_EQ(table.find("check")->runs, bridge::Runs::Worker);
  EXPECT_EQ(table.find("download_and_install")->runs, bridge::Runs::Worker);

  // The check command takes an args object with an empty headers array.
  auto rec = call(table, {{"cmd", "check"}, {"args", {{"headers", json::array()}}}});
  ASSERT_TRUE(rec) << rec.error();
  ASSERT_EQ(rec.value()["version"], "4.177.0");

  auto done = call(table, {{"cmd", "download_and_install"},
                           {"args", {{"onEvent", {{"__channel", 7}}}, {"rid", rec.value()["rid"]}}}});
  ASSERT_TRUE(done) << done.error();
  // A finished install answers with JSON null.
  EXPECT_TRUE(done.value().is_null());
  ASSERT_GE(sink.sent.size(), 3u);
  for (const auto& [channel, message] : sink.sent) EXPECT_EQ(channel, 7u);
  EXPECT_EQ(sink.sent.front().second["event"], "Started");
  EXPECT_EQ(sink.sent.back().second["event"], "Finished");
  EXPECT_EQ(read_file(rig.exe), rig.payload);

  // Without onEvent the argument check refuses the call before the install runs.
  auto bad = call(table, {{"cmd", "download_and_install"}, {"args", {{"rid", 1}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "command download_and_install: argument \"onEvent\" is missing");
}
