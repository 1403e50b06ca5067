// The answer of an AVTransport GetPositionInfo query that the renderer player reads: the
// position in the current track ("H+:MM:SS" text) and the track's URI.
#pragma once

#include <string>

#include "didl/UPnPActionArguments.h"

class UPnPPositionInfo {
 public:
  // From the output arguments "RelTime" and "TrackURI"; without arguments both are empty.
  explicit UPnPPositionInfo(const UPnPActionArguments* arguments);

  const std::string& relTime() const { return relTime_; }
  const std::string& trackURI() const { return trackURI_; }

 private:
  std::string relTime_;
  std::string trackURI_;
};
