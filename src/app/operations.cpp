/*
 * Defines the GraphQL request texts as constants and lists them in a table that pairs each text
 * with a name. A caller passes a constant to a sending method together with a JSON object whose
 * keys must match the `$` names declared in the text, then reads the answer under the root field
 * that the text selects. RecordReader treats a missing member as a zero value, so a field dropped
 * from a selection here shows up as an empty string, false or 0 and not as an error. The table is
 * filled by hand, so a new constant stays out of all() until it gets its own row.
 */
#include "app/operations.hpp"

namespace qrv::ops {

// Adjacent literals are joined with nothing between them, so each piece must carry its own white
// space: without the blanks after accessToken, the two names would fuse into
// accessTokenrefreshToken. The selected fields match those of kVerifyCode because readIssuedTokens
// reads both answers.
const std::string kSignIn =
    "mutation($input: LoginInput!) {\n  login(input: $input) {\n    accessToken\n    "
    "refreshToken\n    userID\n    roles\n    otherSessionsRevoked\n  }\n}";
// The channel is fixed to EMAIL in the text, so the address is the one variable. RequestLoginOtp
// checks only that the request succeeded and doesn't read `sent`.
const std::string kRequestCode =
    "mutation($email:String!){ requestLoginOtp(email:$email, channel:EMAIL){ sent } }";
// Takes two plain variables where kSignIn wraps its values in one `input` object, so the two calls
// build their variables differently although their answers decode alike.
const std::string kVerifyCode =
    "mutation($email:String!,$code:String!){ verifyLoginOtp(email:$email, code:$code){ "
    "accessToken refreshToken userID roles otherSessionsRevoked } }";
// A bare field with no braces after it returns a scalar, so there is no record to decode;
// ResetPassword looks only at success or failure.
const std::string kResetPassword = "mutation($p:String!){ resetPassword(newPassword:$p) }";
// The id is selected along with the flag so that HasPassword can check that the answer is about
// the user it asked for.
const std::string kHasPassword = "query($id:ID!){ user(id:$id){ id hasPassword } }";
// Has the same `$p` variable as kResetPassword but calls another mutation, whose
// PASSWORD_ALREADY_SET error CreatePassword handles as an outcome of its own.
const std::string kCreatePassword = "mutation($p:String!){ setPassword(newPassword:$p) }";
// Goes from a user id to an attorney id. A null partnerAttorneyByUser is a valid answer and reads
// as an empty id, meaning that there is no attorney record.
const std::string kPartnerAttorney = "query($uid:ID!){ partnerAttorneyByUser(userId:$uid){ id } }";
// Leaves out otherSessionsRevoked, so readIssuedTokens reports false for that flag after a
// renewal.
const std::string kRenewTokens =
    "mutation($input: RefreshTokenInput!) {\n  refreshToken(input: $input) {\n    accessToken\n"
    "    refreshToken\n    userID\n    roles\n  }\n}";
const std::string kSessionStatus = "query { mySessionStatus { status reason } }";
// revokeSessionServerSide puts this straight into a request body with no variables, so it must
// stay free of `$` parameters.
const std::string kLogout = "mutation { logout }";
// `$aid` is an attorney id, not the user id that kPartnerAttorney takes. The jurisdictions are
// only counted, but a list of objects still needs a selection, hence the lone id.
const std::string kPartnerAttorneyJurisdictions =
    "query($aid:ID!){ partnerAttorney(id:$aid){ id jurisdictions { id } } }";

const std::string kJoinQueue =
    "mutation($input:CommsUpsertAttorneyQueueMemberInput!){\n    "
    "commsUpsertAttorneyQueueMember(input:$input)\n  }";
// Takes the queue and attorney ids as separate variables, unlike kJoinQueue, which takes one input
// object.
const std::string kLeaveQueue =
    "mutation($queueId:ID!, $attorneyId:ID!){\n    "
    "commsRemoveAttorneyQueueMember(queueId:$queueId, attorneyId:$attorneyId)\n  }";
const std::string kUpsertPresence =
    "mutation($input:CommsUpsertAttorneyPresenceInput!){\n    "
    "commsUpsertAttorneyPresence(input:$input){ id }\n  }";
// Limit and offset are written into the text, so one request asks for at most 50 assignments and
// can't page further. `$status` has no `!` and may be left out.
const std::string kAssignedCalls =
    "query($attorneyId:ID!, $status:String){\n    "
    "commsCallsAssignedToAttorney(attorneyId:$attorneyId, status:$status, limit:50, offset:0){\n   "
    "   id callId queueId attorneyId assignedAt acceptedAt releasedAt status\n      call {\n       "
    " id\n        caseId\n        jurisdictionId\n        vonageUuid\n        fromUserId\n        "
    "toE164\n        startedAt\n        endedAt\n        videoRoomId\n      }\n    }\n  }";
// Selects the same members as kAssignedCalls, nested call included, so rows of both answers have
// one shape. Here the caller controls the paging through `$limit` and `$offset`.
const std::string kMissedCalls =
    "query($attorneyId:ID!, $since:String, $limit:Int, $offset:Int){\n    "
    "commsMissedCallsForAttorney(attorneyId:$attorneyId, since:$since, limit:$limit, "
    "offset:$offset){\n      id callId queueId attorneyId assignedAt acceptedAt releasedAt "
    "status\n      call {\n        id\n        caseId\n        jurisdictionId\n        "
    "vonageUuid\n        fromUserId\n        toE164\n        startedAt\n        endedAt\n        "
    "videoRoomId\n      }\n    }\n  }";
// Takes no variables, so the request itself can't narrow the list to one queue or attorney.
const std::string kWaitingCalls =
    "query{\n  commsWaitingCalls{\n    callId position startedAt memberName memberPhone "
    "incidentTypeCode ringingAttorneys ringingCaller\n  }\n}";
const std::string kUpdateAssignmentStatus =
    "mutation($input:CommsUpdateAttorneyCallAssignmentStatusInput!){\n    "
    "commsUpdateAttorneyCallAssignmentStatus(input:$input)\n  }";
const std::string kUpdateCallState =
    "mutation($input:CommsUpdateCallStateInput!){\n    commsUpdateCallState(input:$input)\n  }";
// Only the room id is required; `$role` and `$ttlSec` are nullable and can be omitted from the
// variables.
const std::string kVideoRoomCredentials =
    "query($roomId:ID!, $role:String, $ttlSec:Int){\n    commsVideoRoomCredentials(roomId:$roomId, "
    "role:$role, ttlSec:$ttlSec){\n      apiKey sessionId token\n    }\n  }";
const std::string kCaseDetails =
    "query($id:ID!){\n  case(id:$id){\n    id\n    title\n    status\n    incidentTypeID\n    "
    "incidentType { id code }\n    user { id email displayName phoneE164 countryISO2 }\n    "
    "jurisdiction { id name region countryISO2 }\n  }\n}";
// A narrow form of kCaseDetails for callers that need just the code: it asks the same `case` field
// but fetches no user or jurisdiction data.
const std::string kCaseIncidentTypeCode = "query($id:ID!){ case(id:$id){ incidentType { code } } }";
const std::string kLinkCallToCase =
    "mutation($input:LinkCallToCaseInput!){ linkCallToCase(input:$input) }";
// The limit of 30 is fixed and there is no offset, so a user's further cases can't be reached with
// this text.
const std::string kCasesByUser =
    "query($u:ID!){ casesByUser(userID:$u, limit:30){ id title status incidentTypeID createdAt } }";
const std::string kCallsByCase =
    "query($caseId:ID!){\n  commsCallsByCase(caseId:$caseId, limit:50){\n    id direction status "
    "startedAt answeredAt endedAt createdAt\n  }\n}";
const std::string kAttorneyCountries = "query($aid:ID!){ attorneyCountries(attorneyId:$aid) }";
// activeOnly is fixed to true here, whereas kIncidentFormFields leaves that choice to its caller.
const std::string kIncidentTypes =
    "query($country:String){ adminIncidentTypeList(activeOnly:true, countryISO2:$country){ id code "
    "translations { name } } }";
// Fields are ordered by sortOrder but their options by displayOrder, and both levels carry their
// own isActive, so an active field can hold inactive options.
const std::string kIncidentFormFields =
    "query($activeOnly:Boolean, $organizationId:ID, $country:String){\n  "
    "incidentFormFieldList(activeOnly:$activeOnly, organizationId:$organizationId, "
    "countryISO2:$country){\n    id\n    fieldTypeId\n    name\n    label\n    placeholder\n    "
    "description\n    isRequired\n    sortOrder\n    isActive\n    fieldType { id code name "
    "hasOptions }\n    options { id optionKey optionValue displayOrder isActive }\n  }\n}";
// `$incidentTypeID` is nullable while `$id` is not, so the text also accepts a null incident type.
const std::string kSetCaseIncidentType =
    "mutation($id:ID!, $incidentTypeID:ID){\n  updateCaseIncidentType(id:$id, "
    "incidentTypeID:$incidentTypeID){ id incidentTypeID }\n}";
// Returns the stored answers without callID; kCaseIncidentForm is the one that selects it.
const std::string kSubmitIncidentForm =
    "mutation($input:SubmitIncidentFormInput!){\n  submitIncidentForm(input:$input){\n    id "
    "caseID fieldID valueText valueJSON answeredByAttorneyID selectedOptionIDs createdAt "
    "updatedAt\n  }\n}";
// `$callID` may be left out, which asks by case alone, as kCaseHasForm does.
const std::string kCaseIncidentForm =
    "query($caseID:ID!, $callID:ID){\n  caseIncidentForm(caseID:$caseID, callID:$callID){\n    id "
    "caseID callID fieldID valueText valueJSON answeredByAttorneyID selectedOptionIDs createdAt "
    "updatedAt\n  }\n}";
// `$since` is required here, though it is optional in kMissedCalls.
const std::string kAttorneyFiledCallIDs =
    "query($attorneyId:ID!, $since:String!){ attorneyFiledCallIDs(attorneyID:$attorneyId, "
    "since:$since) }";
// Selects only the id, which is enough to tell whether the case has any answers without fetching
// their values.
const std::string kCaseHasForm = "query($c:ID!){ caseIncidentForm(caseID:$c){ id } }";
const std::string kLeoConductTypes =
    "query($includeInactive:Boolean){\n  leoConductTypes(includeInactive:$includeInactive){ id "
    "code name }\n}";
const std::string kDispositionTypes =
    "query($includeInactive:Boolean){\n  caseDispositionTypes(includeInactive:$includeInactive){ "
    "id code name }\n}";
const std::string kCreateCaseReport =
    "mutation($input:CreateCaseReportInput!){\n  createCaseReport(input:$input){\n    id caseID "
    "callID attorneyID leoConductTypeID lfrNotes attestation createdAt\n  }\n}";
const std::string kUserOrgName = "query($id:ID!){ user(id:$id){ organization { name } } }";
const std::string kUserOrgID = "query($id:ID!){ user(id:$id){ id organizationID } }";
// Inactive assets aren't filtered by the request; isActive is selected so that the reader can tell
// them apart.
const std::string kMediaAssets =
    "query($o:ID!){ adminMediaAssetsByOrganization(organizationId:$o){ assetKey filePath isActive "
    "} }";
// Asks for three root fields at once, so the values sit directly in `data` with no enclosing
// record to open first.
const std::string kInactivitySettings =
    "query {\n    consultantInactivityDurationSeconds\n    consultantInactivityAlertMessage\n    "
    "consultantInactivityAlertDurationSeconds\n  }";
const std::string kNotifySessionExpiry = "mutation { commsNotifyConsultantSessionExpiry }";

// Carries an operation name, RecordClientError, where the other texts here are anonymous.
const std::string kRecordClientError =
    "mutation RecordClientError($input: ClientErrorInput!) {\n  recordClientError(input: "
    "$input)\n}";

const std::string kMyContact =
    "query($id: ID!) { user(id: $id) { id email displayName phoneE164 } }";
const std::string kMyProfile =
    "query($id: ID!) {\n  userProfileByUser(userID: $id) {\n    id dateOfBirth gender "
    "profileImageURL\n    addressLine1 addressLine2 city postalCode countryID subdivisionID\n    "
    "primaryLanguageTag secondaryLanguageTag notificationsEnabled\n  }\n}";
const std::string kUpdateMyContact =
    "mutation($input: UpdateMyContactInfoInput!) {\n  updateMyContactInfo(input: $input) { id }\n}";
// Needs an id beside the input, while kCreateProfile takes the input alone.
const std::string kUpdateProfile =
    "mutation($id: ID!, $input: UpdateUserProfileInput!) {\n  updateUserProfile(id: $id, input: "
    "$input) { id }\n}";
const std::string kCreateProfile =
    "mutation($input: CreateUserProfileInput!) {\n  createUserProfile(input: $input) { id }\n}";
const std::string kChangePassword =
    "mutation($input: ChangePasswordInput!) {\n  changePassword(input: $input)\n}";
// `$s` is declared as String!, so the byte size has to be sent as text, such as "2048", and not as
// a JSON number. The answer's key is what kFinalizePhotoUpload takes as `$k`.
const std::string kRequestPhotoUpload =
    "mutation($f: String!, $c: String!, $s: String!) {\n  requestUserProfileImageUpload(fileName: "
    "$f, contentType: $c, sizeBytes: $s) {\n    uploadUrl method headers { name value } key "
    "publicUrl\n  }\n}";
const std::string kFinalizePhotoUpload =
    "mutation($k: String!) {\n  finalizeUserProfileImageUpload(key: $k) { id profileImageURL }\n}";
// The limit of 300 is fixed, so a longer list would be cut there. The id, not iso2, is what
// kSubdivisions expects.
const std::string kCountries = "query { countries(limit: 300, offset: 0) { id name iso2 } }";
const std::string kSubdivisions =
    "query($id: ID!) { subdivisionsByCountry(countryId: $id) { id name code } }";
const std::string kLanguages =
    "query { adminLanguageList { languageTag englishName isActive sortOrder } }";

// The table is built on the first call and holds addresses, so the texts aren't copied. A name is
// often the root field, but it is a label where that field is shared or there are several: "case"
// and "caseIncidentTypeCode" both query `case`, and "consultantInactivitySettings" covers three
// fields. Don't use a name to look up a member of an answer.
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
      {"commsUpsertAttorneyQueueMember", &kJoinQueue},
      {"commsRemoveAttorneyQueueMember", &kLeaveQueue},
      {"commsUpsertAttorneyPresence", &kUpsertPresence},
      {"commsCallsAssignedToAttorney", &kAssignedCalls},
      {"commsMissedCallsForAttorney", &kMissedCalls},
      {"commsWaitingCalls", &kWaitingCalls},
      {"commsUpdateAttorneyCallAssignmentStatus", &kUpdateAssignmentStatus},
      {"commsUpdateCallState", &kUpdateCallState},
      {"commsVideoRoomCredentials", &kVideoRoomCredentials},
      {"case", &kCaseDetails},
      {"caseIncidentTypeCode", &kCaseIncidentTypeCode},
      {"linkCallToCase", &kLinkCallToCase},
      {"casesByUser", &kCasesByUser},
      {"commsCallsByCase", &kCallsByCase},
      {"attorneyCountries", &kAttorneyCountries},
      {"adminIncidentTypeList", &kIncidentTypes},
      {"incidentFormFieldList", &kIncidentFormFields},
      {"updateCaseIncidentType", &kSetCaseIncidentType},
      {"submitIncidentForm", &kSubmitIncidentForm},
      {"caseIncidentForm", &kCaseIncidentForm},
      {"attorneyFiledCallIDs", &kAttorneyFiledCallIDs},
      {"caseIncidentFormPresence", &kCaseHasForm},
      {"leoConductTypes", &kLeoConductTypes},
      {"caseDispositionTypes", &kDispositionTypes},
      {"createCaseReport", &kCreateCaseReport},
      {"userOrganizationName", &kUserOrgName},
      {"userOrganizationID", &kUserOrgID},
      {"adminMediaAssetsByOrganization", &kMediaAssets},
      {"consultantInactivitySettings", &kInactivitySettings},
      {"commsNotifyConsultantSessionExpiry", &kNotifySessionExpiry},
      {"recordClientError", &kRecordClientError},
      {"userContact", &kMyContact},
      {"userProfileByUser", &kMyProfile},
      {"updateMyContactInfo", &kUpdateMyContact},
      {"updateUserProfile", &kUpdateProfile},
      {"createUserProfile", &kCreateProfile},
      {"changePassword", &kChangePassword},
      {"requestUserProfileImageUpload", &kRequestPhotoUpload},
      {"finalizeUserProfileImageUpload", &kFinalizePhotoUpload},
      {"countries", &kCountries},
      {"subdivisionsByCountry", &kSubdivisions},
      {"languages", &kLanguages},
  };
  // The vector is static, so the returned reference stays valid after the call.
  return operations;
}

}  // namespace qrv::ops
