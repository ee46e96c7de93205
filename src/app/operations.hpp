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

// Queue, calls, media, cases, incident forms, case reports and organisation settings.
extern const std::string kJoinQueue;
extern const std::string kLeaveQueue;
extern const std::string kUpsertPresence;
extern const std::string kAssignedCalls;
extern const std::string kMissedCalls;
extern const std::string kWaitingCalls;
extern const std::string kUpdateAssignmentStatus;
extern const std::string kUpdateCallState;
extern const std::string kVideoRoomCredentials;
extern const std::string kCaseDetails;
extern const std::string kCaseIncidentTypeCode;
extern const std::string kLinkCallToCase;
extern const std::string kCasesByUser;
extern const std::string kCallsByCase;
extern const std::string kAttorneyCountries;
extern const std::string kIncidentTypes;
extern const std::string kIncidentFormFields;
extern const std::string kSetCaseIncidentType;
extern const std::string kSubmitIncidentForm;
extern const std::string kCaseIncidentForm;
extern const std::string kAttorneyFiledCallIDs;
extern const std::string kCaseHasForm;
extern const std::string kLeoConductTypes;
extern const std::string kDispositionTypes;
extern const std::string kCreateCaseReport;
extern const std::string kUserOrgName;
extern const std::string kUserOrgID;
extern const std::string kMediaAssets;
extern const std::string kInactivitySettings;
extern const std::string kNotifySessionExpiry;

// The client-error audit trail.
extern const std::string kRecordClientError;

// The signed-in user's own account, profile, password and photo, and the profile form's lists.
extern const std::string kMyContact;
extern const std::string kMyProfile;
extern const std::string kUpdateMyContact;
extern const std::string kUpdateProfile;
extern const std::string kCreateProfile;
extern const std::string kChangePassword;
extern const std::string kRequestPhotoUpload;
extern const std::string kFinalizePhotoUpload;
extern const std::string kCountries;
extern const std::string kSubdivisions;
extern const std::string kLanguages;

struct Operation {
  const char* name;
  const std::string* document;
};
// All of them, for the contract check against the gateway's schema.
const std::vector<Operation>& all();

}  // namespace qrv::ops
