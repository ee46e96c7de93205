#pragma once
// Configuration: the build's channel, QRV_ environment variables and an optional .env file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::config {

struct Defaults {
  std::string gatewayUrl;
  std::string commsUrl;
  std::string attorneyId;
  std::string jwt;
  std::string queueId;
  std::string queueRole;
  std::int64_t queueWeight = 1;
  std::string status;
};

// Applies ".env" from the working folder, else from its parent. Runs once before threads start.
void loadDotEnv();
// Applies one dotenv file; names outside the QRV_ prefix are skipped and named in the log.
// Returns the error text when the file could not be read or parsed.
std::optional<std::string> applyDotEnvFile(const std::filesystem::path& file);
// One NAME=VALUE of a .env file.
struct DotEnvAssignment {
  std::string name;
  std::string value;
};
// The assignments of a .env text up to its first malformed line, whose fault goes to failure.
std::vector<DotEnvAssignment> parseDotEnv(std::string_view text,
                                          std::optional<std::string>& failure);

std::string envStr(const char* name, std::string_view fallback);
std::int64_t envInt(const char* name, std::int64_t fallback);

// "prod", "dev" and "uat" stand; anything else, the empty value too, counts as "dev".
std::string normaliseChannel(std::string_view channel);
// "https://<service>[-<channel>].<domain>" for the service word "gateway" or "comms".
std::string serviceBaseURL(std::string_view service, std::string_view channel);
std::string DefaultGatewayURL();
std::string DefaultCommsURL();
// The record the front end reads before signing in, built afresh from the environment.
Defaults readDefaults();
Defaults readDefaults(std::string_view channel);

// Empty when url may carry the session's token: https, or http to a loopback host.
std::optional<std::string> gatewayURLProblem(std::string_view url);
// https anywhere, or http to a loopback host.
bool isHttpsOrLoopback(std::string_view url);
// The scheme and host of a URL as the HTTP client reads it (both lower-case; an IPv4 host in
// dotted decimal, an IPv6 host in brackets), or nothing when it does not parse.
struct URLParts {
  std::string scheme;
  std::string host;
};
std::optional<URLParts> parseURL(std::string_view url);
bool isLoopbackHost(std::string_view host);

}  // namespace qrv::config
