#pragma once

#include <string_view>

// The checks a bundle's npm section must pass. Internal to the bundle reader; declared here so
// the tests can reach them.
namespace ew::eszip::npm {

// A resolved package id: "name@version", then for each peer "_" repeated once per nesting
// level and another id ("a@1.0.0_b@2.0.0__c@3.0.0"). Versions are read loosely (blanks, a
// leading "=" or "v", leading zeros).
bool isPackageId(std::string_view id);

// A package requirement such as "left-pad@^1.3.0", "@scope/name@latest" or "name".
bool isPackageReq(std::string_view req);

}  // namespace ew::eszip::npm
