// A file's metadata as the library shows and stores it: each display value is the tag when
// there is one, else a fallback (the file's name as title, its folder's name as album) or the
// localised "unknown" text, and high-resolution files carry their sampling-rate group, which
// keeps the same album at two qualities apart.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "library/metadata/OvMetaData.h"

class OvMetaDataAlbum : public OvMetaData {
 public:
  // As OvMetaData::initWithContentsOfURL.
  static std::unique_ptr<OvMetaDataAlbum> initWithContentsOfURL(const platform::Url& url, bool readPicture);

  // Each computed on every call.
  // The title, else the file's name without its extension.
  std::string visibleTitle() const;
  // The album, else the name of the folder holding the file (none at the top of Documents or
  // of a storage), else "IDS_UNKNOWN_ALBUM".
  std::string visibleAlbum() const;
  std::string visibleArtist() const;
  // The album artist, else the artist unless the file is a compilation.
  std::string visibleAlbumArtist() const;
  // The genre (untrimmed) unless it is only white space.
  std::string visibleGenre() const;
  std::string visibleComposer() const;
  // 2 for a compilation (the text's integer value is 1), else 1.
  int32_t visibleCompilation() const;
  int64_t samplingrate_group() const { return createSamplingrateGroupWithBit(bitCount(), samplingRate()); }

 private:
  explicit OvMetaDataAlbum(platform::Url url) : OvMetaData(std::move(url)) {}
};
