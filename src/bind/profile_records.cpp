// The profile and the profile form's lists as the page receives them.
#include "bind/records.hpp"

namespace qrv::bind {

// Every key is written whatever its value, so the page can count on finding it. The keys that the
// profile form sends back, from displayName to secondaryLanguageTag, are spelled as in the
// MyProfileUpdate decoder's message in methods.cpp; change them together.
ordered_json toJson(const MyProfile& p) {
  return ordered_json{{"userId", p.userId},
                      {"email", p.email},
                      {"displayName", p.displayName},
                      {"phoneE164", p.phoneE164},
                      {"roles", p.roles},
                      {"hasProfile", p.hasProfile},
                      {"profileId", p.profileId},
                      {"dateOfBirth", p.dateOfBirth},
                      {"gender", p.gender},
                      {"profileImageUrl", p.profileImageUrl},
                      {"addressLine1", p.addressLine1},
                      {"addressLine2", p.addressLine2},
                      {"city", p.city},
                      {"postalCode", p.postalCode},
                      {"countryId", p.countryId},
                      {"subdivisionId", p.subdivisionId},
                      {"primaryLanguageTag", p.primaryLanguageTag},
                      {"secondaryLanguageTag", p.secondaryLanguageTag},
                      {"notificationsEnabled", p.notificationsEnabled}};
}

// Handles one item; the vector template in records.hpp calls it for each element, so a list needs
// no overload of its own.
ordered_json toJson(const CountryLite& c) {
  return ordered_json{{"id", c.id}, {"name", c.name}, {"iso2", c.iso2}};
}

ordered_json toJson(const SubdivisionLite& s) {
  return ordered_json{{"id", s.id}, {"name", s.name}, {"code", s.code}};
}

// Unlike the two records above, this one carries no id key.
ordered_json toJson(const LanguageLite& l) {
  return ordered_json{{"tag", l.tag}, {"name", l.name}};
}

}  // namespace qrv::bind
