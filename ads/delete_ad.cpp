/*
 * Connects two menu commands to the shared walk over the ads and provides the flag change which
 * that walk applies to an accepted ad.
 */
#include "ads/delete_ad.h"

#include <string>

#include "ads/own_ads.h"
#include "call/caller_log.h"

namespace ads {

void DeleteAd() { ChangeOwnAds(AdChange::Delete); }

void UndeleteAd() { ChangeOwnAds(AdChange::Undelete); }

void SetDeletedFlag(AdFiles& files, std::int32_t adNumber, bool deleted) {
  CurrentAd.deleted = deleted ? 1 : 0;
  call::WriteLog(deleted ? ".  Deleting a KIOSKA" : ".  Un-Deleting a KIOSKA");
  call::WriteLog("." + std::string(11, ' ') + CurrentAd.title.Value());
  files.WriteDeletedFlag(adNumber);
}

}  // namespace ads
