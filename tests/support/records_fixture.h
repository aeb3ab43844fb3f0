// Data files built from records, for tests: version-4 ad and caller files
// through the door's own codecs, version-3 files through the converter's.
// A test that uses these links kioska_converter (which brings kioska_ads).
#pragma once

#include <string>
#include <vector>

#include "ads/records.h"
#include "converter/version_three.h"

namespace testing_support {

// The records back to back, as the file's bytes.
std::string AdHeaderFile(const std::vector<ads::AdHeader>& headers);
std::string AdTextFile(const std::vector<ads::AdTextLine>& lines);
std::string CallerFile(const std::vector<ads::CallerStats>& callers);
std::string VersionThreeAdFile(const std::vector<converter::VersionThreeAd>& ads);
std::string VersionThreeCallerFile(const std::vector<converter::VersionThreeCaller>& callers);

// A version-3 ad whose every text says which ad (n) and field it is, with
// `usedLines` of its ten lines filled and the rest empty, category 1 + n % 6,
// entered on March d, 1993 and changed on April d, 1994, d = n % 28 + 1.
converter::VersionThreeAd SampleVersionThreeAd(int n, int usedLines = 10);
// A version-3 caller "Caller n" with n + 1 visits, last seen on May d, 1994
// and last read on June d, 1994 (d = n % 28 + 1); its dropped bytes are AAh.
converter::VersionThreeCaller SampleVersionThreeCaller(int n);

}  // namespace testing_support
