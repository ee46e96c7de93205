/*
 * Turns the text of the update feed into a manifest and works out from it whether a newer build
 * exists. decodeManifest parses the text, checks its Ed25519 signature over a canonical form, and
 * only then reads the members; statusFromManifest compares versions and resolves the download
 * address. The functions share no state and report problems through their results. The rest
 * handles addresses: building them from the feed base, deciding which may be downloaded, and
 * taking the file name from them.
 */
#include "areas/update_feed.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/encoding.hpp"
#include "app/json_parse.hpp"
#include "app/strings.hpp"

namespace qrv::update {

namespace {

using json = nlohmann::json;

// Trims non-digits from both ends and reads the rest: "rc12" gives 12. Digits with something
// between them, as in "1a2", an empty part and an overflowing number all give 0.
long long readPart(std::string_view part) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (!part.empty() && !isDigit(part.front())) part.remove_prefix(1);
  while (!part.empty() && !isDigit(part.back())) part.remove_suffix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

Error badManifest(std::string_view why) {
  return Error{"bad update manifest: " + std::string(why)};
}

// Integers only: a float's text differs between JSON writers, so it has no canonical form.
bool onlyIntegers(const json& j) {
  if (j.is_number_float()) return false;
  if (j.is_object() || j.is_array()) {
    // Recurses through nested objects and arrays. 5 passes and 5.0 doesn't; strings, booleans and
    // null pass too.
    return std::all_of(j.begin(), j.end(), [](const json& v) { return onlyIntegers(v); });
  }
  return true;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Null for text that isn't a PEM public key and for a key of another type, so an RSA key is
// refused here rather than at verification.
Pkey readPublicKey(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

bool verifyEd25519(EVP_PKEY* key, std::string_view message, std::string_view signature) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 hashes internally, so the digest must be null and the whole message goes through one
  // EVP_DigestVerify call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1) return false;
  // Only 1 means verified; a mismatch gives 0 and other failures may be negative, so testing for
  // nonzero would accept errors.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

Result<void> checkSignature(const json& manifest, std::string_view publicKeyPem) {
  const auto it = manifest.find("signature");
  if (it == manifest.end()) return badManifest("it is not signed");
  const json& sig = *it;
  if (!sig.is_object() || !sig.contains("alg") || !sig["alg"].is_string() ||
      sig["alg"].get<std::string>() != "ed25519" || !sig.contains("sig") ||
      !sig["sig"].is_string()) {
    return badManifest("its signature is not an Ed25519 signature");
  }
  const auto raw = base64Decode(sig["sig"].get<std::string>(), false);
  // An Ed25519 signature is exactly 64 bytes.
  if (!raw || raw->size() != 64) return badManifest("its signature is malformed");
  json body = manifest;
  // The signature can't cover itself, so the signed text is the manifest without this member.
  body.erase("signature");
  if (!onlyIntegers(body)) return badManifest("it holds a number that is not an integer");
  // nlohmann::json keeps object keys sorted and dump() adds no whitespace, so key order and
  // spacing in the feed don't affect the signed bytes. Switching to ordered_json would break
  // verification.
  const std::string message = std::string(kSignedPrefix) + body.dump();
  const Pkey key = readPublicKey(publicKeyPem);
  if (!key) return badManifest("this build has no usable release key");
  if (!verifyEd25519(key.get(), message, *raw)) {
    return badManifest("its signature does not verify with the release key");
  }
  return {};
}

// Copies `j[key]` into `out` when present; a member of another type fails the manifest.
template <class T>
Result<void> readMember(const json& j, const char* key, T& out, const char* typeName) {
  const auto it = j.find(key);
  // A missing or null member leaves `out` at its default and is not an error.
  if (it == j.end() || it->is_null()) return {};
  bool ok = false;
  if constexpr (std::is_same_v<T, std::string>) {
    ok = it->is_string();
  } else {
    ok = it->is_number_integer();
  }
  if (!ok) return badManifest(std::string(key) + " must be " + typeName);
  out = it->get<T>();
  return {};
}

Result<UpdateAsset> readAsset(const std::string& platform, const json& j) {
  if (!j.is_object()) return badManifest("platforms." + platform + " must be an object");
  UpdateAsset a;
  if (auto r = readMember(j, "url", a.url, "a string"); !r) return r.error();
  if (auto r = readMember(j, "size", a.size, "an integer"); !r) return r.error();
  if (auto r = readMember(j, "sha256", a.sha256, "a string"); !r) return r.error();
  // Zero gets through here, also when size is absent; the download step refuses it later.
  if (a.size < 0) return badManifest("platforms." + platform + ".size must not be negative");
  return a;
}

Result<UpdateManifest> readManifest(const json& j) {
  UpdateManifest m;
  if (auto r = readMember(j, "version", m.version, "a string"); !r) return r.error();
  if (auto r = readMember(j, "notes", m.notes, "a string"); !r) return r.error();
  if (auto r = readMember(j, "pubDate", m.pubDate, "a string"); !r) return r.error();
  const auto it = j.find("platforms");
  // A manifest without platforms is valid; every build then finds itself unsupported.
  if (it == j.end() || it->is_null()) return m;
  if (!it->is_object()) return badManifest("platforms must be an object");
  for (const auto& [key, value] : it->items()) {
    auto asset = readAsset(key, value);
    // One malformed entry fails the whole manifest, even if it is for another platform.
    if (!asset) return asset.error();
    m.platforms.emplace(key, std::move(asset.value()));
  }
  return m;
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> urlPart(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  // curl allocated the string, so it must be released with curl_free, after the copy is made.
  curl_free(out);
  return s;
}

}  // namespace

// "v1.2.3-rc1" gives {1, 2, 3} and "1.2" gives {1, 2, 0}. Parts after the third are ignored, and
// unreadable text gives zeros rather than an error.
Semver parseSemver(std::string_view text) {
  text = trimSpace(text);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Drops the pre-release and build suffix, so 1.2.0-beta and 1.2.0 compare as equal and neither
  // is offered as an update to the other.
  text = text.substr(0, text.find_first_of("-+"));
  Semver out{0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
    out[i] = readPart(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

int compareSemver(std::string_view a, std::string_view b) {
  const Semver x = parseSemver(a), y = parseSemver(b);
  // Parts are compared as numbers from the left, so 1.10.0 is newer than 1.9.0.
  return x < y ? -1 : (y < x ? 1 : 0);
}

// Trailing slashes are removed because the callers add their own "/" when joining. A blank
// override falls back to the built-in address.
std::string feedBase(std::string_view overrideValue, std::string_view builtIn) {
  std::string_view v = trimSpace(overrideValue);
  if (v.empty()) v = builtIn;
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  return std::string(v);
}

std::string channelDir(std::string_view channel) {
  return channel.empty() ? "dev" : std::string(channel);
}

std::string manifestURL(const BuildFacts& build) {
  return build.feedBase + "/" + channelDir(build.channel) + "/latest.json";
}

// Absolute addresses pass unchanged, and their scheme is judged later by assetURLAllowed. Others
// are taken relative to the channel's folder: "/app.bin" and "app.bin" give the same address.
std::string resolveAssetURL(const BuildFacts& build, std::string_view url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return build.feedBase + "/" + channelDir(build.channel) + "/" + std::string(url);
}

// Must produce the same bytes as checkSignature: same prefix, same member removed, same dump. A
// change to one without the other makes signatures over these bytes fail.
Result<std::string> canonicalSignedBytes(std::string_view manifestText) {
  auto parsed = parseJSON(manifestText);
  if (!parsed) return parsed.error();
  json body = std::move(parsed.value());
  if (body.is_object()) body.erase("signature");
  if (!onlyIntegers(body)) return Error{"a number that is not an integer has no canonical form"};
  return std::string(kSignedPrefix) + body.dump();
}

Result<UpdateManifest> decodeManifest(std::string_view body, std::string_view publicKeyPem) {
  // Text beyond the limit is cut off before parsing.
  auto parsed = parseJSON(body.substr(0, kMaxManifestBytes));
  if (!parsed) return badManifest(parsed.error().text);
  const json& j = parsed.value();
  if (!j.is_object()) return badManifest("it is not a JSON object");
  // The signature first: nothing of an unsigned manifest is read, not even its version.
  if (auto r = checkSignature(j, publicKeyPem); !r) return r.error();
  return readManifest(j);
}

UpdateStatus statusFromManifest(const BuildFacts& build, const UpdateManifest& manifest) {
  UpdateStatus s;
  s.currentVersion = build.version;
  s.channel = build.channel;
  s.latestVersion = manifest.version;
  s.notes = manifest.notes;
  s.pubDate = manifest.pubDate;
  const auto it = manifest.platforms.find(build.platformKey);
  s.supported = it != manifest.platforms.end();
  if (s.supported) s.downloadUrl = resolveAssetURL(build, it->second.url);
  // An equal or older version is not available, so the feed can't offer a downgrade.
  s.available = s.supported && compareSemver(manifest.version, build.version) > 0;
  return s;
}

std::string statusJson(const UpdateStatus& s) {
  return nlohmann::ordered_json{{"available", s.available},
                                {"currentVersion", s.currentVersion},
                                {"latestVersion", s.latestVersion},
                                {"notes", s.notes},
                                {"pubDate", s.pubDate},
                                {"channel", s.channel},
                                {"supported", s.supported},
                                {"downloadUrl", s.downloadUrl}}
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool assetURLAllowed(std::string_view url, bool developmentBuild) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  // Without flags curl doesn't guess a scheme, so an address lacking one fails here.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return false;
  }
  const auto scheme = urlPart(u.get(), CURLUPART_SCHEME);
  const auto host = urlPart(u.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return false;
  // Credentials in the address have no place in a public feed, and they hide the real host.
  if (urlPart(u.get(), CURLUPART_USER)) return false;
  if (toLowerASCII(*scheme) == "https") return true;
  // Plain http is for development builds only, and then just for the loopback hosts below. curl
  // keeps the brackets of an IPv6 host, hence "[::1]".
  if (toLowerASCII(*scheme) != "http" || !developmentBuild) return false;
  const std::string h = toLowerASCII(*host);
  return h == "127.0.0.1" || h == "localhost" || h == "[::1]";
}

// "files/app.exe?v=2" gives "app.exe". An address with a host but no path gives an empty name, not
// the host.
std::string urlBaseName(std::string_view url) {
  // The query and fragment go first, since they may contain slashes of their own.
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    const auto path = url.find('/', scheme + 3);
    url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
  }
  const auto slash = url.find_last_of('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// Matches anywhere in the name and in any letter case; applyDownloaded relies on this to choose
// between running the file and swapping it in.
bool isInstallerName(std::string_view fileName) {
  const std::string lower = toLowerASCII(fileName);
  return lower.find("setup") != std::string::npos || lower.find("installer") != std::string::npos;
}

}  // namespace qrv::update
