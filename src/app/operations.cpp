#include "app/operations.hpp"

namespace qrv::ops {

const std::string kSignIn =
    "mutation($input: LoginInput!) {\n  login(input: $input) {\n    accessToken\n    "
    "refreshToken\n    userID\n    roles\n    otherSessionsRevoked\n  }\n}";
const std::string kRequestCode =
    "mutation($email:String!){ requestLoginOtp(email:$email, channel:EMAIL){ sent } }";
const std::string kVerifyCode =
    "mutation($email:String!,$code:String!){ verifyLoginOtp(email:$email, code:$code){ "
    "accessToken refreshToken userID roles otherSessionsRevoked } }";
const std::string kResetPassword = "mutation($p:String!){ resetPassword(newPassword:$p) }";
const std::string kHasPassword = "query($id:ID!){ user(id:$id){ id hasPassword } }";
const std::string kCreatePassword = "mutation($p:String!){ setPassword(newPassword:$p) }";
const std::string kPartnerAttorney = "query($uid:ID!){ partnerAttorneyByUser(userId:$uid){ id } }";
const std::string kRenewTokens =
    "mutation($input: RefreshTokenInput!) {\n  refreshToken(input: $input) {\n    accessToken\n"
    "    refreshToken\n    userID\n    roles\n  }\n}";
const std::string kSessionStatus = "query { mySessionStatus { status reason } }";
const std::string kLogout = "mutation { logout }";
const std::string kPartnerAttorneyJurisdictions =
    "query($aid:ID!){ partnerAttorney(id:$aid){ id jurisdictions { id } } }";

const std::vector<Operation>& all() {
  static const std::vector<Operation> operations = {
      {"login", &kSignIn},
      {"requestLoginOtp", &kRequestCode},
      {"verifyLoginOtp", &kVerifyCode},
      {"resetPassword", &kResetPassword},
      {"userHasPassword", &kHasPassword},
      {"setPassword", &kCreatePassword},
      {"partnerAttorneyByUser", &kPartnerAttorney},
      {"refreshToken", &kRenewTokens},
      {"mySessionStatus", &kSessionStatus},
      {"logout", &kLogout},
      {"partnerAttorneyJurisdictions", &kPartnerAttorneyJurisdictions},
  };
  return operations;
}

}  // namespace qrv::ops
