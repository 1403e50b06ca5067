/*
 * Copies both values as unparsed text; a missing argument leaves its member empty.
 */
#include "didl/UPnPPositionInfo.h"

UPnPPositionInfo::UPnPPositionInfo(const UPnPActionArguments* arguments) {
  if (const std::string* relTime = UPnPActionArgument(arguments, "RelTime"))
    relTime_ = *relTime;
  if (const std::string* trackURI = UPnPActionArgument(arguments, "TrackURI"))
    trackURI_ = *trackURI;
}
