/*
 * Turns devices, UPnP objects and media items into plain row contents for the painters. The
 * content functions fill a struct, and imageItem() wraps an artwork URL where there is one; a null
 * item leaves the row with its stock image. No picture is fetched by these functions, as only the
 * URL is passed on.
 */
#include "playback/ui/models/NASCellContent.h"

#include <cmath>

#include "didl/OVUtilityUPnP.h"
#include "didl/UPnPObject.h"
#include "library/model/ImageCacheItem.h"
#include "library/util/OVUtility.h"
#include "playback/upnp/OVUtilityDevice.h"
#include "playback/upnp/UPnPDevice.h"

namespace {

// An empty URL counts as none, so the cache is not asked for a picture that has no address.
std::shared_ptr<BaseMediaItem> imageItem(const std::optional<std::string>& url) {
  if (!url || url->empty()) return nullptr;
  return std::make_shared<ImageCacheItem>(*url);
}

}  // namespace

NASDeviceCellContent nasDeviceCellContent(const UPnPDevice& device, int64_t iconPixels) {
  NASDeviceCellContent content;
  content.title = device.friendlyName();
  content.iconItem = imageItem(OVUtility::bestDeviceIconURL(device, iconPixels));
  return content;
}

NASSongCellContent nasSongCellContent(const std::shared_ptr<BaseMediaItem>& item, bool playing) {
  NASSongCellContent content;
  content.playing = playing;
  content.item = item;
  // Without an item the row keeps its playing mark and the stock picture, with blank texts.
  if (!item) return content;
  content.title = item->title().value_or("");
  // A missing artist still leaves the separator, as in " / Album".
  content.subtitle = item->artist().value_or("") + " / " + item->albumTitle().value_or("");
  // A duration of 185.2 seconds becomes 186 and reads 3:06.
  content.playbackText = OVUtility::stringFromPlaybackSecond(std::ceil(item->playbackDuration()));
  return content;
}

NASFolderCellContent nasFolderCellContent(const UPnPObject& object) {
  NASFolderCellContent content;
  content.title = object.title();
  if (const UPnPAlbumArtURI* art = OVUtility::sizeMaxAlbumArtURI(object.albumArtURIs()))
    content.artworkItem = imageItem(art->URI());
  return content;
}

// Takes the title alone; a caller that wants the check box has to unhide it.
NASFolderCellContent nasFolderCellContent(const BaseMediaItem& item) {
  NASFolderCellContent content;
  content.title = item.title().value_or("");
  return content;
}

std::string nasFolderCheckImage(bool checked, bool highlighted) {
  // Checked and not pressed gives list_check_2_off.
  return std::string(checked ? "list_check_2_" : "list_check_1_") + (highlighted ? "on" : "off");
}

NetworkDeviceCellContent networkAVTransportDeviceCellContent(const UPnPDevice& device) {
  NetworkDeviceCellContent content;
  content.title = OVUtility::isBrevantDLNADACDevice(device) ? OVUtility::nameOfBrevantDLNADACDevice(device)
                                                            : device.friendlyName();
  content.image = "btn_h_speaker_off";
  return content;
}

NetworkDeviceCellContent networkContentDirectoryDeviceCellContent(const UPnPDevice& device, int64_t iconPixels) {
  NetworkDeviceCellContent content;
  content.title = device.friendlyName();
  content.image = "listicon_wireless";
  content.iconItem = imageItem(OVUtility::bestDeviceIconURL(device, iconPixels));
  return content;
}
