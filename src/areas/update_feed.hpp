#pragma once
// The update feed's manifest: where it lives, what it says, whether the project signed it, and
// whether it offers something newer for this platform. Pure functions, no I/O.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace qrv::update {

inline constexpr std::size_t kMaxManifestBytes = 1048576;
// Prefixed to the canonical manifest before signing, so that a signature made for anything else
// can never pass as a manifest's.
inline constexpr std::string_view kSignedPrefix = "quorvel-update-manifest-v1\n";

struct UpdateAsset {
  std::string url;
  std::int64_t size = 0;
  std::string sha256;
};

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string pubDate;
  std::map<std::string, UpdateAsset> platforms;
};

struct UpdateStatus {
  bool available = false;
  std::string currentVersion;
  std::string latestVersion;
  std::string notes;
  std::string pubDate;
  std::string channel;
  bool supported = false;
  std::string downloadUrl;
};

// What the running build is: its version, channel and platform key, and where its feed is.
struct BuildFacts {
  std::string version;
  std::string channel;
  std::string platformKey;  // "linux-amd64", "windows-amd64"
  std::string feedBase;     // no trailing "/"
};

using Semver = std::array<long long, 3>;
// Lenient on purpose: a leading "v" and a suffix after "-" or "+" are dropped, missing or
// unreadable parts count as 0.
Semver parseSemver(std::string_view text);
int compareSemver(std::string_view a, std::string_view b);

// The override (trimmed, trailing "/" removed) when it is non-empty, else the built-in default.
std::string feedBase(std::string_view overrideValue, std::string_view builtIn);
std::string channelDir(std::string_view channel);  // "" counts as "dev"
std::string manifestURL(const BuildFacts& build);
std::string resolveAssetURL(const BuildFacts& build, std::string_view url);

// The manifest's canonical bytes as signed: the prefix, then the JSON without its `signature`
// member, keys in byte order, no white space. Fails on a number that is not an integer.
Result<std::string> canonicalSignedBytes(std::string_view manifestText);

// Reads at most kMaxManifestBytes of `body` as a manifest whose signature the key verifies.
// Failures read "bad update manifest: …".
Result<UpdateManifest> decodeManifest(std::string_view body, std::string_view publicKeyPem);

UpdateStatus statusFromManifest(const BuildFacts& build, const UpdateManifest& manifest);
// The status as the page receives it (JSON text, members in a fixed order).
std::string statusJson(const UpdateStatus& status);

// Whether the program may download from `url`: https always; plain http only to a loopback
// host, and only in a development build.
bool assetURLAllowed(std::string_view url, bool developmentBuild);

// The last path segment of a URL without its query or fragment.
std::string urlBaseName(std::string_view url);
// Whether an asset's own file name says it is an installer ("setup" or "installer", any case).
bool isInstallerName(std::string_view fileName);

}  // namespace qrv::update
