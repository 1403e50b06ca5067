// The words of the library user interface: the bottom tabs, the library categories and their
// titles, the display names of the library sources, which screen type a row opens next, the
// default categories of each source and the home screen's section titles. Stateless but for
// setVisibleTabTypes, which writes through the preference store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/vocabulary/ViewType.h"

enum TabType : int64_t {
  TabTypeHome = 0,
  TabTypeLibrary = 1,
  TabTypeExternalStorage = 2,
};

enum FeatureType : int64_t {
  FeatureTypePlaylist = 0,
  FeatureTypeArtist = 1,
  FeatureTypeMusicList = 2,
  FeatureTypeAlbum = 3,
  FeatureTypeGenre = 4,
  FeatureTypeSampling = 5,
  FeatureTypeFormat = 6,
  FeatureTypeComposer = 7,
  FeatureTypeCompilation = 8,
  FeatureTypeOthers = 9,
  FeatureTypeRecentlyAdded = 10,
  FeatureTypeFavorite = 11,
  FeatureTypeStreamingPlaylist = 12,
  FeatureTypeSearch = 13,
  FeatureTypeForYou = 14,
  FeatureTypeDirectory = 15,
};

class ListViewDefine {
 public:
  // Localised tab title and its key; none outside 0-2.
  static std::optional<std::string> titleOfTabType(int64_t tabType);
  static std::optional<std::string> titleIDOfTabType(int64_t tabType);
  // The tab's top screen: 1 gives 85, 2 gives 88, every other value 84.
  static ViewType viewTypeFromTabType(int64_t tabType);
  static std::vector<int64_t> allTabTypes();
  // allTabTypes without every type equal to an entry of `except`, order kept.
  static std::vector<int64_t> visibleTabTypesWithExceptTabTypes(const std::vector<int64_t>& except);
  static std::vector<int64_t> invisibleTabTypes() { return {}; }
  static void setVisibleTabTypes(const std::vector<int64_t>& tabTypes);

  // Localised category title and its key; none for 12 and outside 0-15.
  static std::optional<std::string> titleOfFeatureType(int64_t featureType);
  static std::optional<std::string> titleIDOfFeatureType(int64_t featureType);
  // The screen type a category opens; 0 for any value outside 1-15.
  static ViewType viewTypeFromFeatureType(int64_t featureType);
  // The inverse; 0 for a screen type that is no category's.
  static FeatureType featureTypeFromViewType(int64_t viewType);
  static std::vector<int64_t> allFeatureTypes();
  // The default categories of a library source, in display order; none outside 0-6.
  static std::optional<std::vector<int64_t>> selectedFeatureTypes(int64_t deviceType);
  // The fixed display name of a library source; none outside 0-6.
  static std::optional<std::string> titleOfDeviceType(int64_t deviceType);
  // The name the mini player and the now-playing breadcrumb show for a source: the fixed name,
  // but for the device library, whose name is a phone's brand: a desktop's is its Music folder,
  // named in the user's language. None outside 0-6.
  static std::optional<std::string> displayNameOfDeviceType(int64_t deviceType);
  // The screen type a row of a screen of that type opens; ViewTypeNone when none.
  static ViewType nextViewType(int64_t viewType);
  // Localised home section title; "" for the kinds without one.
  static std::string titleOfPlayerHomeListSection(int64_t kind);
};
