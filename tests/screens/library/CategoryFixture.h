// The fixture library with what the category and artist lists group by: beside the FLAC
// albums (no genre, no composer), three AAC songs tagged with a genre and composers, two of
// them a compilation without an album artist, one a second album of an artist the fixture
// already has. Added to both sources and the libraries built again.
#pragma once

#include <memory>
#include <string>

#include "screens/library/LibraryFixture.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"

class BaseMediaQueryFilter;

namespace librarytest {

struct CategorySong {
  std::string file;
  std::string title;
  std::string album;
  std::string artist;
  std::string albumArtist;  // empty: no tag
  std::string genre;
  std::string composer;
  bool compilation;
  int track;
};

const std::vector<CategorySong>& categorySongs();

class CategoryFixture : public LibraryFixture {
 public:
  CategoryFixture();
};

// A library tab's list screen shown in its own navigation stack, as the category rows open it.
class ShownList {
 public:
  ShownList(int64_t viewType, int64_t source, std::shared_ptr<BaseMediaQueryFilter> filter = nullptr,
            int64_t vcMode = 0);
  ~ShownList();
  shell::ListContainerViewController* container = nullptr;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
  template <class T>
  T* screen() const {
    return dynamic_cast<T*>(container->contentVC());
  }
  // The screen pushed on top of the list, if any.
  shell::ListContainerViewController* top() const;
};

// Posts a source change of the library tab, as its selector does.
void postSourceChange(int64_t source);

}  // namespace librarytest
