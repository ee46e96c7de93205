// Self-update: versions, the feed's addresses, the manifest's signature, a whole run against a
// fake feed, the file swap and the relaunch that falls back to the previous copy.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/encoding.hpp"
#include "areas/update.hpp"
#include "areas/update_feed.hpp"
#include "areas/update_install.hpp"
#include "support/fake_server.hpp"
#include "support/scoped_env.hpp"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using update::BuildFacts;

// A file that is missing or cannot be opened reads as an empty string rather than an error. The
// relaunch test relies on this when it polls for a marker that does not exist yet.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of its statement, so the bytes are on disk before the
// mode is set. The default mode includes execute permission, which the shell scripts in the
// relaunch test need to run.
void writeFile(const fs::path& p, const std::string& bytes, fs::perms mode = fs::perms::owner_all) {
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, mode);
}

std::string sha256Hex(const std::string& bytes) {
  test::TempDir dir;
  writeFile(dir.path() / "f", bytes);
  return update::sha256File(dir.path() / "f").value();
}

// A throwaway Ed25519 key for signing test manifests.
class TestKey {
 public:
  TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
  ~TestKey() { EVP_PKEY_free(key_); }
  // The class owns a raw key handle. A copy would hold the same pointer, and both destructors
  // would free it.
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  std::string publicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    // The pointer returned here leads into the BIO's own buffer, so the text must be copied into
    // the string before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
  }
  // The manifest with its signature member, as the release tooling writes it.
  std::string sign(json manifest) const {
    // The signature covers the canonical bytes of the manifest, not the text that is returned.
    // That is why the result can be indented with dump(2), or parsed and dumped again, and still
    // verify. The signature member is added only after signing, so the canonical form must come
    // out the same with or without it.
    const std::string message = update::canonicalSignedBytes(manifest.dump()).value();
    unsigned char sig[64];
    // In-out value: it goes in as the buffer's capacity and comes back as the number of bytes
    // written. An Ed25519 signature is 64 bytes long.
    std::size_t len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL rejects a
    // separate digest. It also signs in one call only, so there are no update and final steps.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    manifest["signature"] = {{"alg", "ed25519"},
                             {"keyId", "test"},
                             {"sig", base64Encode(std::string(reinterpret_cast<char*>(sig), len))}};
    return manifest.dump(2);
  }

 private:
  static std::string base64Encode(const std::string& bytes) {
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // terminating NUL, hence the extra byte. For a 64-byte signature that is 4 * 22 + 1 = 89
    // bytes; the call returns 88, and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  EVP_PKEY* key_;
};

// Size and checksum are both computed from the asset, so the manifest is consistent with itself.
// Tests create a mismatch by serving other bytes or by editing the JSON afterwards.
json manifestFor(const std::string& version, const std::string& asset, const std::string& url) {
  return {
      {"version", version},
      {"notes", "# " + version + "\n- **Faster** ring"},
      {"pubDate", "2026-12-01T10:00:00Z"},
      {"platforms",
       {{"linux-amd64", {{"url", url}, {"size", asset.size()}, {"sha256", sha256Hex(asset)}}}}}};
}

TEST(UpdateVersions, ParseAndCompareLikeTheFeedWritesThem) {
  struct Case {
    const char* text;
    update::Semver parsed;
  };
  for (const Case& c : std::vector<Case>{{"1.2.10", {1, 2, 10}},
                                         {"v1.2.3-beta+7", {1, 2, 3}},
                                         {" 2.0.1 ", {2, 0, 1}},
                                         {"1.2", {1, 2, 0}},
                                         {"01.2.3", {1, 2, 3}},
                                         {"1.2.x", {1, 2, 0}},
                                         {"1.2.3.4", {1, 2, 0}},
                                         {"1.2.3rc", {1, 2, 3}},
                                         {"", {0, 0, 0}},
                                         {"99999999999999999999.1.1", {0, 1, 1}}}) {
    EXPECT_EQ(update::parseSemver(c.text), c.parsed) << c.text;
  }
  // Components compare as numbers. As plain text "1.2.10" would sort before "1.2.9", and the
  // update would be missed.
  EXPECT_EQ(update::compareSemver("1.2.10", "1.2.9"), 1);
  EXPECT_EQ(update::compareSemver("v1.2.9", "1.2.9"), 0);
  EXPECT_EQ(update::compareSemver("1.3.0-beta", "1.2.9"), 1);
  EXPECT_EQ(update::compareSemver("1.2", "1.2.0"), 0);
  EXPECT_EQ(update::compareSemver("0.9.99", "1.0.0"), -1);
}

TEST(UpdateFeed, AddressesAndWhatMayBeDownloaded) {
  // A configured feed address wins over the built-in one, after its outer spaces and trailing
  // slashes are trimmed. The channel then becomes a directory below it.
  const BuildFacts prod{"1.0.0", "prod", "linux-amd64",
                        update::feedBase(" https://feed.example/q/// ", "https://built.in")};
  EXPECT_EQ(update::manifestURL(prod), "https://feed.example/q/prod/latest.json");
  // A leading slash does not mean the root of the host, as it would in a browser: the path is
  // still placed below the feed's channel directory.
  EXPECT_EQ(update::resolveAssetURL(prod, "/builds/setup.exe"),
            "https://feed.example/q/prod/builds/setup.exe");
  EXPECT_EQ(update::resolveAssetURL(prod, "https://cdn.example/a"), "https://cdn.example/a");
  // With no configured address the built-in one is used, and an empty channel falls back to "dev".
  const BuildFacts dev{"1.0.0", "", "linux-amd64", update::feedBase("", "https://built.in/")};
  EXPECT_EQ(update::manifestURL(dev), "https://built.in/dev/latest.json");

  struct Case {
    const char* url;
    bool development;
    bool allowed;
  };
  for (const Case& c : std::vector<Case>{{"https://cdn.example/a", false, true},
                                         {"http://127.0.0.1:8080/a", true, true},
                                         {"http://localhost/a", true, true},
                                         {"http://127.0.0.1:8080/a", false, false},
                                         {"http://cdn.example/a", true, false},
                                         {"http://127.0.0.1@evil.example/a", true, false},
                                         {"https://user:pw@cdn.example/a", false, false},
                                         {"ftp://cdn.example/a", true, false},
                                         {"file:///etc/passwd", true, false},
                                         {"builds/relative", true, false}}) {
    EXPECT_EQ(update::assetURLAllowed(c.url, c.development), c.allowed) << c.url;
  }
}

TEST(UpdateFeed, InstallerIsDecidedByTheFilesOwnName) {
  struct Case {
    const char* url;
    const char* name;
    bool installer;
  };
  // The query and fragment are cut off before the name is judged, and letter case does not matter.
  // Directories called "setup" or "installer" do not make the file an installer.
  for (const Case& c :
       std::vector<Case>{{"https://h/b/Quorvel-Setup.exe?sig=1#x", "Quorvel-Setup.exe", true},
                         {"https://h/b/quorvel-INSTALLER.exe", "quorvel-INSTALLER.exe", true},
                         {"https://h/setup/installer/quorvel.exe", "quorvel.exe", false},
                         {"https://h/b/quorvel-attorney-1.2.3-linux-amd64",
                          "quorvel-attorney-1.2.3-linux-amd64", false}}) {
    EXPECT_EQ(update::urlBaseName(c.url), c.name);
    EXPECT_EQ(update::isInstallerName(update::urlBaseName(c.url)), c.installer) << c.url;
  }
}

TEST(UpdateManifest, OnlyAManifestSignedWithTheBuiltInKeyIsRead) {
  TestKey key, other;
  const json m = manifestFor("1.4.0", "program", "builds/p");
  const std::string good = key.sign(m);
  auto read = update::decodeManifest(good, key.publicPem());
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read.value().version, "1.4.0");
  EXPECT_EQ(read.value().platforms.at("linux-amd64").size, 7);

  json tampered = json::parse(good);
  tampered["version"] = "9.9.9";
  json badSig = json::parse(good);
  std::string sig = badSig["signature"]["sig"];
  // The replacement is another valid base64 letter and differs from the one present. The text
  // still decodes, so the refusal comes from the signature check and not from the decoding.
  sig[5] = sig[5] == 'A' ? 'B' : 'A';
  badSig["signature"]["sig"] = sig;
  json unsigned_ = m;
  json floatSize = json::parse(good);
  // This edit also makes the signature stale, yet the expected error is about the number.
  // Non-integer numbers are therefore refused before the signature is compared.
  floatSize["platforms"]["linux-amd64"]["size"] = 7.5;
  struct Case {
    const char* what;
    std::string body;
    std::string pem;
    const char* error;
  };
  // The oversized body is 1,048,576 letters plus 12 characters of JSON around them, so it is 12
  // bytes over the limit while still being well-formed.
  for (const Case& c : std::vector<Case>{
           {"a flipped byte in the manifest", tampered.dump(), key.publicPem(), "does not verify"},
           {"a flipped byte in the signature", badSig.dump(), key.publicPem(), "does not verify"},
           {"another key", good, other.publicPem(), "does not verify"},
           {"no signature", unsigned_.dump(), key.publicPem(), "not signed"},
           {"a float", floatSize.dump(), key.publicPem(), "not an integer"},
           {"not JSON", "<html>", key.publicPem(), "bad update manifest: "},
           {"not an object", "[1]", key.publicPem(), "not a JSON object"},
           {"over 1 MiB", "{\"notes\":\"" + std::string(1 << 20, 'x') + "\"}", key.publicPem(),
            "bad update manifest: "}}) {
    auto r = update::decodeManifest(c.body, c.pem);
    ASSERT_FALSE(r) << c.what;
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(r.error().text.rfind("bad update manifest: ", 0), 0u) << r.error().text;
    EXPECT_NE(r.error().text.find(c.error), std::string::npos) << c.what << ": " << r.error().text;
  }
}

TEST(UpdateManifest, WrongTypedMembersAreRefusedOnceSigned) {
  TestKey key;
  for (const auto& [path, value] :
       std::vector<std::pair<std::string, json>>{{"/version", 123},
                                                 {"/notes", json::array()},
                                                 {"/platforms", "linux"},
                                                 {"/platforms/linux-amd64/size", "7"},
                                                 {"/platforms/linux-amd64/sha256", 1},
                                                 {"/platforms/linux-amd64/size", -1}}) {
    json m = manifestFor("1.4.0", "program", "builds/p");
    // The value is replaced before signing, so the signature is valid and only the member's type
    // or range can cause the refusal. The last case, -1, is an integer but not a possible size.
    m[json::json_pointer(path)] = value;
    auto r = update::decodeManifest(key.sign(m), key.publicPem());
    EXPECT_FALSE(r) << path;
  }
}

// The JavaScript signer's output, laid out unlike the canonical form on purpose.
TEST(UpdateManifest, VerifiesWhatTheReleaseToolingSigned) {
  const fs::path dir = fs::path(QRV_SOURCE_DIR) / "tests/fixtures/update";
  const std::string body = readFile(dir / "signed-manifest.json");
  auto read = update::decodeManifest(body, readFile(dir / "test-public.pem"));
  ASSERT_TRUE(read) << read.error().text;
  // This size is above 4,294,967,295, so it would be cut short if any step kept it in 32 bits.
  EXPECT_EQ(read.value().platforms.at("windows-amd64").size, 5000000000);
  // A byte-for-byte comparison: any change to the canonical form, even in whitespace, breaks
  // agreement with the signer and shows up here.
  EXPECT_EQ(update::canonicalSignedBytes(body).value(), readFile(dir / "signed-message.txt"));
}

// A feed served over loopback http, and a running copy that records what it was told.
class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler looks up the manifest, asset and status at each request, under the mutex. A test
    // can therefore change what the feed serves without restarting the server.
    server_ = std::make_unique<test::FakeServer>([this](const test::FakeRequest& r) {
      std::lock_guard lock(mu_);
      requests_.push_back(r.path);
      if (r.path == "/feed/prod/latest.json") return test::FakeReply::json(manifest_, feedStatus_);
      if (r.path == "/feed/prod/builds/p") {
        test::FakeReply reply{200, asset_};
        reply.contentType = "application/octet-stream";
        return reply;
      }
      return test::FakeReply::json("{}", 404);
    });
    publish("2.0.0", "the new program", "builds/p");
  }

  // The manifest always describes asset, while servedInstead, when not empty, is what the server
  // delivers. This is how a damaged download is simulated. The mutex is taken here and is not
  // recursive, so callers must not already hold it.
  void publish(const std::string& version, const std::string& asset, const std::string& url,
               const std::string& servedInstead = "") {
    std::lock_guard lock(mu_);
    manifest_ = key_.sign(manifestFor(version, asset, url));
    asset_ = servedInstead.empty() ? asset : servedInstead;
  }

  // The feed address uses the port of the current server, so options must be built again after
  // server_ is replaced. The development flag defaults to true because the fake feed speaks plain
  // http, which a release build refuses.
  Update::Options options(bool development = true) {
    Update::Options o;
    o.build = {"1.0.0", "prod", "linux-amd64",
               "http://127.0.0.1:" + std::to_string(server_->port()) + "/feed"};
    o.publicKeyPem = key_.publicPem();
    o.developmentBuild = development;
    o.executable = dir_.path() / "quorvel-attorney";
    o.downloadDir = dir_.path() / "private" / "updates";
    o.firstCheck = 1h;  // the schedule's own test shortens it
    o.restartDelay = 10ms;
    o.progressEvery = 0ms;
    return o;
  }

  // Starts the area with a host that records events and quits.
  void attach(Update& u) {
    // The event callback takes mu_, so a test must not hold that mutex while it waits for an
    // event. The live-call state is read at each question, which lets a test change it in the
    // middle of a run.
    u.start({[this](const std::string& name, const std::string& payload) {
               std::lock_guard lock(mu_);
               events_.emplace_back(name, payload);
             },
             [this] { return callActive_.load(); }, [this] { ++quits_; }});
    // This stands in for the real install step, so no executable has to exist. The file's content
    // is read right here because the download is gone from its directory once the run has
    // finished.
    u.setApplyStep([this](const fs::path& file, const std::string& name) -> Result<bool> {
      std::lock_guard lock(mu_);
      applied_.push_back(name + ":" + readFile(file));
      return true;
    });
  }

  // Waits until an event of that name arrived; its payload.
  std::optional<std::string> waitFor(const std::string& name,
                                     std::chrono::milliseconds limit = 5s) {
    // The deadline uses the steady clock, so a change of the system time cannot stretch or cut the
    // wait. The lock is released before each sleep, otherwise the callback could not add the
    // awaited event. The first event of that name is returned, so old ones must be cleared before
    // a name is awaited again.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mu_);
        for (const auto& [n, p] : events_)
          if (n == name) return p;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  std::vector<std::string> phases() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [n, p] : events_) {
      const std::string phase = n == "update:progress" ? json::parse(p).value("phase", "") : "";
      // Repeated progress events of one phase collapse into one entry: download, download, verify
      // becomes download, verify. Other events are listed by name and do not collapse, because
      // their phase is empty and never equals the last entry.
      if (out.empty() || out.back() != phase) out.push_back(phase.empty() ? n : phase);
    }
    return out;
  }

  test::TempDir dir_;
  TestKey key_;
  std::unique_ptr<test::FakeServer> server_;
  std::mutex mu_;
  std::string manifest_, asset_;
  int feedStatus_ = 200;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<std::string> applied_;
  // These two are atomic because the host callbacks use them without taking mu_.
  std::atomic<bool> callActive_{false};
  std::atomic<int> quits_{0};
};

TEST_F(UpdateRun, CheckReportsANewerSignedBuildAndTheScheduleAnnouncesIt) {
  Update::Options o = options();
  o.firstCheck = 50ms;
  Update u(o);
  // A check works before start() has been called; only the scheduled announcement further down
  // needs the attached host.
  auto status = u.CheckForUpdate();
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_TRUE(status.value().available);
  EXPECT_EQ(status.value().downloadUrl,
            "http://127.0.0.1:" + std::to_string(server_->port()) + "/feed/prod/builds/p");
  attach(u);
  const auto announced = waitFor("update:available");
  ASSERT_TRUE(announced);
  EXPECT_EQ(json::parse(*announced)["latestVersion"], "2.0.0");

  {
    std::lock_guard lock(mu_);
    feedStatus_ = 404;
  }
  EXPECT_EQ(u.CheckForUpdate().error().text, "update feed returned 404");
}

TEST_F(UpdateRun, InstallsAVerifiedDownloadThenAsksToQuitAndRelaunch) {
  Update u(options());
  attach(u);
  ASSERT_TRUE(u.StartUpdate());
  ASSERT_TRUE(waitFor("update:done"));
  // The quit request may come after the "update:done" event because of the restart delay, so the
  // test allows up to 200 * 10 ms = 2 seconds for it.
  for (int i = 0; i < 200 && quits_ == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(quits_.load(), 1);
  EXPECT_EQ(phases(), (std::vector<std::string>{"download", "verify", "install", "update:done"}));
  EXPECT_EQ(applied_, std::vector<std::string>{"p:the new program"});
  EXPECT_EQ(u.pendingRelaunch(), dir_.path() / "quorvel-attorney");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "private" / "updates"));
  // Exact equality means that no group or other permission bit may be set on the download
  // directory.
  EXPECT_EQ(fs::status(dir_.path() / "private" / "updates").permissions() & fs::perms::all,
            fs::perms::owner_all);
  u.stop();
}

TEST_F(UpdateRun, RefusesWhatDoesNotMatchTheSignedManifest) {
  struct Case {
    const char* what;
    std::string served;
    std::string url;
    bool development;
    const char* error;
  };
  // The altered asset has the same 15 bytes in length as the real one, so only the checksum can
  // catch it. The 7-byte and 24-byte assets are refused earlier, for their size. The last case
  // serves the right bytes but resolves to a plain http address.
  for (const Case& c : std::vector<Case>{
           {"a flipped byte in the asset", "the new prograX", "builds/p", true,
            "checksum mismatch — refusing to install a tampered/partial download"},
           {"a truncated asset", "the new", "builds/p", true, "download failed: the server offers"},
           {"a longer asset", "the new program and more", "builds/p", true,
            "download failed: the server offers"},
           {"loopback http in a release build", "", "builds/p", false,
            "download failed: refusing an update address that is not https"}}) {
    {
      // The fixture's records outlive each pass. Without clearing them, waitFor would return the
      // previous case's error at once.
      std::lock_guard lock(mu_);
      events_.clear();
      applied_.clear();
    }
    publish("2.0.0", "the new program", c.url, c.served);
    Update u(options(c.development));
    attach(u);
    // Starting succeeds even for a download that will be refused: the failure appears later in the
    // run and arrives as an event.
    ASSERT_TRUE(u.StartUpdate()) << c.what;
    const auto error = waitFor("update:error");
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(json::parse(*error)["message"].get<std::string>().rfind(c.error, 0), 0u)
        << c.what << ": " << *error;
    EXPECT_TRUE(applied_.empty()) << c.what;
    EXPECT_FALSE(u.pendingRelaunch());
    u.stop();
  }
}

TEST_F(UpdateRun, ALiveCallStopsTheInstallBeforeOrDuringTheRun) {
  Update u(options());
  attach(u);
  callActive_ = true;
  EXPECT_EQ(u.StartUpdate().error().text, Update::kLiveCall);
  callActive_ = false;

  // The call starts while the file downloads: nothing is installed.
  publish("2.0.0", "the new program", "builds/p");
  u.setApplyStep([](const fs::path&, const std::string&) -> Result<bool> { return true; });
  // The new server is built before the old one is released, and v needs fresh options to reach it.
  // Any request other than the manifest turns the live call on, so the call begins after
  // StartUpdate has accepted the run but before the install.
  server_ = std::make_unique<test::FakeServer>([this](const test::FakeRequest& r) {
    if (r.path.ends_with("latest.json")) {
      std::lock_guard lock(mu_);
      return test::FakeReply::json(manifest_);
    }
    callActive_ = true;
    test::FakeReply reply{200, "the new program"};
    reply.contentType = "application/octet-stream";
    return reply;
  });
  Update v(options());
  attach(v);
  ASSERT_TRUE(v.StartUpdate());
  const auto error = waitFor("update:error");
  ASSERT_TRUE(error);
  EXPECT_EQ(json::parse(*error)["message"], Update::kLiveCall);
  EXPECT_TRUE(applied_.empty());
}

TEST_F(UpdateRun, StartFailsPlainlyWhenThereIsNothingToInstall) {
  Update u(options());
  publish("1.0.0", "same", "builds/p");
  EXPECT_EQ(u.StartUpdate().error().text, "already up to date (1.0.0)");
  {
    std::lock_guard lock(mu_);
    json m = manifestFor("3.0.0", "x", "builds/p");
    // The entry is copied into the new object before the assignment replaces the old one. The
    // manifest is newer and validly signed, so the missing platform is the only obstacle.
    m["platforms"] = {{"windows-amd64", m["platforms"]["linux-amd64"]}};
    manifest_ = key_.sign(m);
  }
  EXPECT_EQ(u.StartUpdate().error().text, "no linux-amd64 build available for version 3.0.0");
}

TEST(UpdateInstall, SwapKeepsTheOldCopyAndLeavesNothingHalfDone) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "quorvel-attorney";
  writeFile(exe, "old program");
  // The download has no execute permission, so the later permission check shows that the swap
  // itself adds it.
  writeFile(dir.path() / "download", "new program", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(update::swapExecutable(exe, dir.path() / "download"));
  EXPECT_EQ(readFile(exe), "new program");
  EXPECT_EQ(readFile(dir.path() / "quorvel-attorney.old"), "old program");
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);

  // A second update replaces the earlier ".old"; a missing download changes nothing.
  writeFile(dir.path() / "download", "newer program");
  ASSERT_TRUE(update::swapExecutable(exe, dir.path() / "download"));
  EXPECT_EQ(readFile(dir.path() / "quorvel-attorney.old"), "new program");
  EXPECT_FALSE(update::swapExecutable(exe, dir.path() / "missing"));
  EXPECT_EQ(readFile(exe), "newer program");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // Directory order is unspecified, so the names are sorted before comparing. The exact list shows
  // that no temporary file stays behind and that the swap leaves the download in place, since
  // nothing writes it again after the second swap.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"download", "quorvel-attorney", "quorvel-attorney.old"}));
}

TEST(UpdateInstall, APackageInstallIsUpdatedByThePackageManager) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "bin");
  fs::create_directories(dir.path() / "share" / "quorvel-attorney");
  // The shared directory alone does not block self-update. The marker file inside it does, and it
  // may be empty because only its presence counts.
  EXPECT_FALSE(update::selfUpdateBlocker(dir.path() / "bin" / "quorvel-attorney"));
  writeFile(dir.path() / "share" / "quorvel-attorney" / "package-managed", "");
  const auto blocker = update::selfUpdateBlocker(dir.path() / "bin" / "quorvel-attorney");
  ASSERT_TRUE(blocker);
  EXPECT_NE(blocker->find("package manager"), std::string::npos);
}

// The relaunched copy is a shell script here: it says it is up on the pipe it was given (or
// dies first), and notes the predecessor's id it was handed.
TEST(UpdateInstall, RelaunchStartsTheNewCopyOrPutsTheOldOneBack) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "quorvel-attorney";
  const std::string marker = (dir.path() / "ran").string();
  // The script writes the marker first and reports ready second. The expected number in the marker
  // is this test's own process id, as the test is the predecessor here.
  writeFile(exe, "#!/bin/sh\necho \"new $QRV_PREVIOUS_INSTANCE_PID\" > " + marker +
                     "\nprintf 1 >&\"$QRV_UPDATE_READY_FD\"\n");
  auto report = update::relaunch(exe, 5s);
  EXPECT_EQ(report.outcome, update::RelaunchOutcome::Started) << report.detail;
  for (int i = 0; i < 100 && readFile(marker).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(readFile(marker), "new " + std::to_string(::getpid()) + "\n");

  // Without this removal, the wait below would end at once on the first script's text.
  fs::remove(marker);
  // This copy exits without reporting ready, which triggers the fallback. The old copy's script
  // never reports ready either, yet the outcome is still RolledBack, so the fallback does not
  // depend on that signal.
  writeFile(exe, "#!/bin/sh\nexit 3\n");
  writeFile(dir.path() / "quorvel-attorney.old", "#!/bin/sh\necho old > " + marker + "\n");
  report = update::relaunch(exe, 5s);
  EXPECT_EQ(report.outcome, update::RelaunchOutcome::RolledBack) << report.detail;
  for (int i = 0; i < 100 && readFile(marker).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(readFile(marker), "old\n");
  EXPECT_EQ(readFile(exe), "#!/bin/sh\necho old > " + marker + "\n");
  // The copy that failed is kept under the ".failed" name, while the old one takes over the
  // executable's path.
  EXPECT_EQ(readFile(dir.path() / "quorvel-attorney.failed"), "#!/bin/sh\nexit 3\n");
}

}  // namespace
}  // namespace qrv
