#pragma once
// User-facing errors: every remote failure becomes one sentence for the user with a reference
// that support can look up, or a plain text that is already fit to show.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace qrv {

enum class ErrorKind { Auth, Permission, Offline, Timeout, Server, Unknown };
std::string_view kindName(ErrorKind kind);

struct UserError {
  ErrorKind kind = ErrorKind::Unknown;
  std::string reference;  // "QRV-" and six base-32 characters; empty when randomness failed
  std::string message;
  bool retryable = false;
  std::string raw;  // technical text behind the failure, secrets removed
  // What the page sees: the message, then " (ref QRV-XXXXXX)" when there is a reference.
  std::string text() const;
};

// A failure below HTTP, as the network layer reports it.
struct TransportFault {
  enum class Cause {
    DeadlineExceeded,  // our own overall limit ran out
    TimedOut,          // the network operation reported a time-out
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    HostUnreachable,
    NetworkUnreachable,
    NetworkDown,
    BrokenPipe,
    NameResolution,
    NetworkOperation,  // connect, read, write and the like
    HttpRequest,       // the HTTP exchange failed for another reason
    ResponseTooLarge,  // the answer exceeded the body cap: the server's fault, never retried
    Other,
  };
  Cause cause = Cause::Other;
  std::string text;
  // The request certainly never reached the server (no name, no connection, no handshake):
  // it is then safe to send again even when it changes something.
  bool neverSent = false;
};

struct Message {
  std::string text;
  bool retryable = false;
};

// "QRV-" followed by six characters from A-Z and 2-7; empty when the random source fails.
std::string newReference();
Message messageFor(ErrorKind kind, std::string_view what, bool read);
// Logs, remembers the raw text, hands it to the auditor and returns the error.
Error mintUserError(ErrorKind kind, std::string_view what, std::string message, bool retryable,
                    std::string_view raw);
Error newUserError(ErrorKind kind, std::string_view what, bool read, std::string_view raw);
// A local failure made into a UserError; one that already holds a UserError is kept.
Error asUserError(const Error& error, std::string_view what, bool read);
Error transportUserError(const TransportFault& fault, std::string_view what, bool read);
Error httpStatusError(int status, std::string_view what, bool read, std::string_view raw);
// The decision for the first GraphQL error of an answer.
Error gatewayErrorWithCode(std::string_view message, std::string_view code, std::string_view what,
                           bool read);

ErrorKind classify(const TransportFault& fault);
// Kind of a failure known only by its text (the platform's own wordings).
ErrorKind classifyText(std::string_view text);
bool operationOfQuery(std::string_view document);
bool operationOfMethod(std::string_view method);
// The error's text, then a space and the raw text when it holds a UserError with one.
std::string errorAndCause(const Error& error);

// The decision's sub-tests, exposed for tests.
bool isRejectedSignIn(std::string_view message);
bool looksTechnical(std::string_view message);
bool readsAsProseAllowingColon(std::string_view message, bool hasCode);
std::string asSentence(std::string_view message);
bool isPermissionWording(std::string_view message);
// Go-style %q: double quotes, backslash escapes for quotes, controls and non-printables.
std::string quoteText(std::string_view text);

// The raw-error store: 128 most recent references.
void rememberRaw(const std::string& reference, std::string_view raw);
std::string rawForReference(std::string_view reference);

}  // namespace qrv
