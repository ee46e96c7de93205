// AES-256-GCM under a per-user key. On Linux the key lives in the Secret Service when one is
// reachable, otherwise in a 0600 file in a 0700 folder; on Windows values are sealed by DPAPI.
#include "platform/secrets.hpp"

#include <openssl/evp.h>

#include <memory>

#include "app/encoding.hpp"
#include "app/strings.hpp"
#include "platform/platform.hpp"

#ifdef _WIN32
// windows.h first: the other Windows headers need its definitions.
#include <windows.h>

#include <dpapi.h>
#else
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace qrv::platform {

namespace {

// Turns session text into a printable sealed string and back. protect and unprotect are the entry
// points: on Linux they fetch the key through key(), run seal or open, and wrap the bytes in
// base64 behind a prefix, while on Windows they return early through dpapi and never reach that
// code. key() looks in the keyring, then in the key file, and makes a new key only when neither
// has one. The result is cached in key_ under mu_ for the life of the SecretBox.
constexpr std::string_view kPrefix = "qrv1:";
constexpr std::size_t kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16;

struct CipherCtx {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The output is nonce, ciphertext and tag in one string. GCM ciphertext is as long as the plain
// text, so 5 bytes give 12 + 5 + 16 = 33.
std::optional<std::string> seal(const std::string& key, const std::string& plain) {
  // GCM loses its protection when a nonce repeats under the same key, so every call draws a new
  // one and fails if it cannot.
  auto nonce = randomBytes(kNonceBytes);
  if (!nonce) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtx> ctx(EVP_CIPHER_CTX_new());
  std::string out = *nonce;
  out.resize(kNonceBytes + plain.size() + kTagBytes);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + kNonceBytes;
  int len = 0, fin = 0;
  // The order matters: the tag can be fetched only after EncryptFinal. The || chain stops at the
  // first failure, and a null ctx is caught before any use.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(nonce->data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), dst, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), dst + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, dst + plain.size()) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::string> open(const std::string& key, const std::string& sealed) {
  // 28 bytes is the sealed form of an empty text; anything shorter would make the subtraction
  // below wrap around.
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  const auto* src = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t n = sealed.size() - kNonceBytes - kTagBytes;
  std::string plain(n, '\0');
  // For 33 sealed bytes n is 5, so the tag starts at offset 17.
  std::string tag = sealed.substr(kNonceBytes + n);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtx> ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  // DecryptUpdate already writes plain text, but it is unverified until DecryptFinal has compared
  // the tag. With a wrong key or a changed byte that last call fails and `plain` is dropped.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), src) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        src + kNonceBytes, static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) !=
          1)
    return std::nullopt;
  return plain;
}

#ifndef _WIN32
const SecretSchema* keyringSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.quorvel.Attorney.SessionKey";
    s.flags = SECRET_SCHEMA_NONE;
    // The remaining entries stay zeroed, and the null name after this one ends the attribute list.
    s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The key kept in the Secret Service, or empty.
std::string keyringLookup() {
  GError* error = nullptr;
  // The attribute pair must match the one in keyringStore, or the stored key is not found. The
  // final null ends the argument list.
  gchar* value = secret_password_lookup_sync(keyringSchema(), nullptr, &error, "purpose",
                                             "session-key", nullptr);
  if (error) g_error_free(error);
  if (!value) return {};
  const std::string encoded(value);
  secret_password_free(value);
  std::string key = base64Decode(encoded, true).value_or(std::string());
  // A value of the wrong length counts as absent, because AES-256 reads 32 bytes from the key
  // whatever the string's size.
  return key.size() == kKeyBytes ? key : std::string();
}

bool keyringStore(const std::string& key) {
  GError* error = nullptr;
  // The keyring takes a null-terminated string, and a raw key may contain a zero byte, so it is
  // stored as text.
  const std::string encoded = base64urlEncode(key);
  const gboolean ok = secret_password_store_sync(
      keyringSchema(), SECRET_COLLECTION_DEFAULT, "Quorvel Attorney session key", encoded.c_str(),
      nullptr, &error, "purpose", "session-key", nullptr);
  if (error) g_error_free(error);
  return ok;
}

std::string defaultKeyFile() {
  std::string base(trimSpace(getEnv("XDG_CONFIG_HOME")));
  if (base.empty()) {
    auto home = homeDir();
    base = home ? (*home / ".config").string() : tempDir().string();
  }
  return (std::filesystem::path(base) / "Quorvel Attorney" / "session.key").string();
}

std::optional<std::string> readKeyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The extra byte exposes a file that is too long: a 40-byte file reads as 33 and is refused, as
  // is a short one.
  char buf[kKeyBytes + 1];
  const auto n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeyBytes)) return std::nullopt;
  return std::string(buf, kKeyBytes);
}

// Writes a new key file without ever leaving a readable or half-written key behind.
std::optional<std::string> writeKeyFile(const std::string& path, const std::string& key) {
  const std::filesystem::path p(path);
  if (auto err = makePrivateDirs(p.parent_path())) return err;
  ::chmod(p.parent_path().c_str(), 0700);
  // O_EXCL makes creation fail if the file exists, so a key another process has already written is
  // never overwritten; key() then reads that one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("create ") + path + ": " + std::strerror(errno);
  const bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::fsync(fd);
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    // The partial file is removed first, since O_EXCL would otherwise block every later attempt.
    return "write " + path + ": short write";
  }
  return std::nullopt;
}
#endif

}  // namespace

Result<std::string> SecretBox::key() {
  // Held through lookup and creation, so two threads cannot each make a key and seal under
  // different ones.
  std::lock_guard lock(mu_);
  if (key_) return *key_;
#ifdef _WIN32
  // DPAPI needs no key of ours.
  key_ = std::string();
  return *key_;
#else
  const std::string file = keyFile_.empty() ? defaultKeyFile() : keyFile_;
  if (useKeyring_) {
    if (std::string fromKeyring = keyringLookup(); !fromKeyring.empty()) key_ = fromKeyring;
  }
  if (!key_) key_ = readKeyFile(file);
  if (key_) return *key_;
  auto fresh = randomBytes(kKeyBytes);
  if (!fresh) return Error{"no random source for the session key"};
  // The file is written only when the keyring is switched off or refuses the key.
  if (!(useKeyring_ && keyringStore(*fresh))) {
    if (auto err = writeKeyFile(file, *fresh)) {
      // Another process may have made it first; use theirs.
      key_ = readKeyFile(file);
      if (!key_) return Error{"the session key could not be kept: " + *err};
      return *key_;
    }
  }
  // Cached only after a store has accepted it, so nothing is sealed under a key known to have been
  // kept nowhere.
  key_ = std::move(fresh);
  return *key_;
#endif
}

#ifdef _WIN32
namespace {
// With UI forbidden, a call that would need a prompt fails instead. Windows allocates the output
// buffer, which is copied and then released with LocalFree.
std::optional<std::string> dpapi(const std::string& in, bool protect) {
  DATA_BLOB input{static_cast<DWORD>(in.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
  DATA_BLOB output{};
  const BOOL ok = protect ? CryptProtectData(&input, L"Quorvel Attorney", nullptr, nullptr, nullptr,
                                             CRYPTPROTECT_UI_FORBIDDEN, &output)
                          : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &output);
  if (!ok) return std::nullopt;
  std::string out(reinterpret_cast<char*>(output.pbData), output.cbData);
  LocalFree(output.pbData);
  return out;
}
}  // namespace
#endif

Result<std::string> SecretBox::protect(const std::string& text) {
#ifdef _WIN32
  auto sealedWin = dpapi(text, true);
  if (!sealedWin) return Error{"the session could not be sealed"};
  return std::string(kPrefix) + base64urlEncode(*sealedWin);
#endif
  auto k = key();
  if (!k) return k.error();
  auto sealed = seal(k.value(), text);
  if (!sealed) return Error{"the session could not be sealed"};
  return std::string(kPrefix) + base64urlEncode(*sealed);
}

// Surrounding white space is tolerated. A missing prefix, bad base64, an unavailable key and a
// failed tag check all give the same error, so callers cannot tell them apart.
Result<std::string> SecretBox::unprotect(const std::string& sealedText) {
  const std::string_view s = trimSpace(sealedText);
  if (s.substr(0, kPrefix.size()) != kPrefix) return Error{kUnreadableSecret};
  auto bytes = base64Decode(s.substr(kPrefix.size()), true);
  if (!bytes) return Error{kUnreadableSecret};
#ifdef _WIN32
  auto plainWin = dpapi(*bytes, false);
  if (!plainWin) return Error{kUnreadableSecret};
  return *plainWin;
#endif
  auto k = key();
  if (!k) return Error{kUnreadableSecret};
  auto plain = open(k.value(), *bytes);
  if (!plain) return Error{kUnreadableSecret};
  return *plain;
}

}  // namespace qrv::platform
