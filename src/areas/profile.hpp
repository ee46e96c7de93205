#pragma once
// The signed-in user's own profile: the account's contact details and the separate profile record
// read as one, saving both, the password, the photo (a ticket from the gateway, then a direct
// upload to storage) and the lists the profile form offers.
#include <string>
#include <vector>

#include "app/core.hpp"

namespace qrv {

struct MyProfile {
  std::string userId;
  std::string email;
  std::string displayName;
  std::string phoneE164;
  std::vector<std::string> roles;
  bool hasProfile = false;
  std::string profileId;
  std::string dateOfBirth;  // year-month-day only
  std::string gender;
  std::string profileImageUrl;
  std::string addressLine1;
  std::string addressLine2;
  std::string city;
  std::string postalCode;
  std::string countryId;
  std::string subdivisionId;
  std::string primaryLanguageTag;
  std::string secondaryLanguageTag;
  bool notificationsEnabled = false;
};

struct MyProfileUpdate {
  std::string displayName;
  std::string phoneE164;
  std::string dateOfBirth;
  std::string gender;
  std::string addressLine1;
  std::string addressLine2;
  std::string city;
  std::string postalCode;
  std::string countryId;
  std::string subdivisionId;
  std::string primaryLanguageTag;
  std::string secondaryLanguageTag;
};

struct CountryLite {
  std::string id;
  std::string name;
  std::string iso2;
};

struct SubdivisionLite {
  std::string id;
  std::string name;
  std::string code;
};

struct LanguageLite {
  std::string tag;
  std::string name;
};

class Profile {
 public:
  explicit Profile(Core& core) : core_(core) {}

  Result<MyProfile> GetMyProfile();
  // Saves the contact details, then updates the profile record or creates it when the user has
  // none; returns the profile as read back.
  Result<MyProfile> UpdateMyProfile(const MyProfileUpdate& update);
  Result<void> ChangeMyPassword(const std::string& currentPassword, const std::string& newPassword);
  // `data` is the image as Base64, optionally a whole data URL; returns the new photo's URL.
  Result<std::string> UploadProfileImage(const std::string& fileName,
                                         const std::string& contentType, const std::string& data);
  Result<std::vector<CountryLite>> ListCountriesLite();
  Result<std::vector<SubdivisionLite>> ListSubdivisionsLite(const std::string& countryId);
  Result<std::vector<LanguageLite>> ListLanguagesLite();

 private:
  Core& core_;
};

}  // namespace qrv
