// What the rows of the media-server lists and of the network device dialog show, decided
// without Qt: titles, the placeholder image until the artwork arrives, and the item whose
// artwork the shared artwork cache loads (a server's device icon, a folder's largest album
// art, a track's own artwork). Painters draw these; the cache is asked by item and size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class BaseMediaItem;
class UPnPDevice;
class UPnPObject;

// A media server on the server list (NASDeviceCell).
struct NASDeviceCellContent {
  std::string title;
  std::string image = "listicon_wireless";
  std::shared_ptr<BaseMediaItem> iconItem;  // the device icon fitting the cell; none: the image stays
};
// `iconPixels`: the icon view's side times the screen scale.
NASDeviceCellContent nasDeviceCellContent(const UPnPDevice& device, int64_t iconPixels);

// A track of a container (NASSongCell).
struct NASSongCellContent {
  std::string title;
  std::string subtitle;      // "artist / album"
  std::string playbackText;  // the duration taken up to the next whole second, "m:ss"
  bool playing = false;      // the playing mark in place of the duration
  std::string image = "noimage_s";
  std::shared_ptr<BaseMediaItem> item;  // its artwork is the row's picture
};
NASSongCellContent nasSongCellContent(const std::shared_ptr<BaseMediaItem>& item, bool playing);

// A container (NASFolderCell); storage lists reuse it with a check box.
struct NASFolderCellContent {
  std::string title;
  std::string image = "listicon_folder";
  std::shared_ptr<BaseMediaItem> artworkItem;  // the largest album art offered; none: the image stays
  bool checkBoxHidden = true;
  bool checked = false;
};
NASFolderCellContent nasFolderCellContent(const UPnPObject& object);
NASFolderCellContent nasFolderCellContent(const BaseMediaItem& item);
// The check image of a state ("list_check_2_on" ... ), highlighted while pressed.
std::string nasFolderCheckImage(bool checked, bool highlighted);

// A row of the network device dialog (NetworkDeviceCell).
struct NetworkDeviceCellContent {
  std::string title;
  std::string image;
  std::shared_ptr<BaseMediaItem> iconItem;
  bool separateHidden = false;
};
// A renderer: the maker's own DACs listed without the maker's name; no device icon is loaded.
NetworkDeviceCellContent networkAVTransportDeviceCellContent(const UPnPDevice& device);
NetworkDeviceCellContent networkContentDirectoryDeviceCellContent(const UPnPDevice& device, int64_t iconPixels);
