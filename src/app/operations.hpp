#pragma once
// Every GraphQL document the client sends, in one place: they are the contract with the
// gateway and are sent byte for byte as written here.
#include <string>
#include <vector>

namespace qrv::ops {

extern const std::string kSignIn;
extern const std::string kRequestCode;
extern const std::string kVerifyCode;
extern const std::string kResetPassword;
extern const std::string kHasPassword;
extern const std::string kCreatePassword;
extern const std::string kPartnerAttorney;
extern const std::string kRenewTokens;
extern const std::string kSessionStatus;
extern const std::string kLogout;
extern const std::string kPartnerAttorneyJurisdictions;

struct Operation {
  const char* name;
  const std::string* document;
};
// All of them, for the contract check against the gateway's schema.
const std::vector<Operation>& all();

}  // namespace qrv::ops
