#pragma once
// Seals small secrets (the kept session tokens) for the current operating-system user.
#include <mutex>
#include <optional>
#include <string>

#include "app/result.hpp"

namespace qrv::platform {

class SecretBox {
 public:
  // keyFile overrides where the fallback key lives (tests); empty uses the user's config folder.
  explicit SecretBox(std::string keyFile = {}, bool useKeyring = true)
      : keyFile_(std::move(keyFile)), useKeyring_(useKeyring) {}

  Result<std::string> protect(const std::string& text);
  Result<std::string> unprotect(const std::string& sealed);

 private:
  Result<std::string> key();  // 32 bytes, loaded or made once
  std::mutex mu_;
  std::optional<std::string> key_;  // guarded by mu_
  std::string keyFile_;
  bool useKeyring_;
};

inline constexpr const char* kUnreadableSecret = "stored session could not be read";

}  // namespace qrv::platform
