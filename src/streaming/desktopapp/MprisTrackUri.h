// The service's track URI ("spotify:track:<id>") of an MPRIS track, read from what the app
// publishes: its "xesam:url" when that is already such a URI, else the last two path segments
// ("<kind>/<id>") of that address or of the "mpris:trackid" object path.
#pragma once

#include <string>
#include <string_view>

namespace MprisTrackUri {

// "" for the MPRIS "no track" path or when neither value ends in "<kind>/<id>".
std::string fromMetadata(std::string_view url, std::string_view trackId);

}  // namespace MprisTrackUri
