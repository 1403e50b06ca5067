// Loads what the painted media rows of one list show but do not have yet: artwork through the
// shared artwork cache (decoded and scaled on the cache's own queue, made a pixmap here on the
// main thread) and song metadata through the item's loader. A paint asks by the row's item,
// so a result always lands on the row that shows its item; each key is requested once and a
// key found without artwork is remembered, so repaints never queue it again. A picture whose
// server was not reached (or was busy, or too slow) is asked for again when its row comes back
// into sight, once per return, never at each repaint while it stays. `changed` tells
// the view to repaint when something arrived. The rows in sight load first: a load asked for
// in the last whole repaint waits at a raised priority, one whose row was not painted then is
// lowered below them, so a fast scroll's newest rows never wait behind the rows it passed.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NotificationCenter.h"

class ArtworkImageCacheManager;
namespace platform {
class Image;
}
class BaseMediaItem;

namespace mediacell {

// A set of cache keys ordered by their hash, then their text: a lookup compares numbers rather
// than the long common start of file URLs, and the set grows a node at a time. A hashed set
// rebuilt its whole table at each doubling, one frame of 10 to 60 ms as a long list passed about
// 21,000, 42,000 and 85,000 rows.
class CacheKeySet {
 public:
  bool contains(std::string_view key) const { return entries_.count(Probe{hashOf(key), key}) > 0; }
  // False when the key was there already.
  bool insert(const std::string& key) { return entries_.insert(Entry{hashOf(key), key}).second; }
  void erase(std::string_view key) {
    if (auto it = entries_.find(Probe{hashOf(key), key}); it != entries_.end()) entries_.erase(it);
  }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    size_t hash;
    std::string key;
  };
  struct Probe {
    size_t hash;
    std::string_view key;
  };
  struct Less {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      if (a.hash != b.hash) return a.hash < b.hash;
      return std::string_view(a.key) < std::string_view(b.key);
    }
  };
  static size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

  std::set<Entry, Less> entries_;
};

class MediaCellLoader : public QObject {
  Q_OBJECT
 public:
  // `cache` not owned; the shared cache when null.
  explicit MediaCellLoader(ArtworkImageCacheManager* cache = nullptr, QObject* parent = nullptr);
  ~MediaCellLoader() override;

  // The item's artwork at `sidePixels` square, or a null pixmap while it loads or when the item
  // has none.
  QPixmap artwork(const std::shared_ptr<BaseMediaItem>& item, int sidePixels);
  // Starts loading the item's metadata unless it is loaded or already asked for.
  void needMetadata(const std::shared_ptr<BaseMediaItem>& item);

  // The list's viewport: every repaint of all of it starts a frame (beginFrame); while a cover
  // waits for its server, each scroll of it repaints all of it.
  void watchViewport(QWidget* viewport);
  // A whole repaint begins: the loads not asked for in the frame before are lowered.
  void beginFrame();

  size_t pendingArtworkLoads() const { return artworkLoads_.size() + asked_.size(); }
  size_t pendingMetadataLoads() const { return metadataLoads_.size(); }
  bool isKnownWithoutArtwork(const BaseMediaItem& item, int sidePixels) const;

 signals:
  void changed();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void artworkDidLoad(const platform::Notification& notification);
  void metadataDidLoad(const platform::Notification& notification);
  ArtworkImageCacheManager& cache() const;
  // Queues the loads the paints asked for since the last time.
  void submitAsked();

  ArtworkImageCacheManager* cache_;
  struct ArtworkLoad {
    std::string key;
    uint64_t frame = 0;  // the last frame that painted its row
  };
  std::map<uint64_t, ArtworkLoad> artworkLoads_;  // load identifier -> load
  std::map<std::string, uint64_t, std::less<>> loadOfKey_;
  // The loads waiting at the raised priority: the rows in sight, a screenful or two.
  std::vector<uint64_t> raised_;
  struct Asked {
    std::shared_ptr<BaseMediaItem> item;
    int sidePixels = 0;
    std::string key;
  };
  std::vector<Asked> asked_;  // asked for by a paint, not queued yet
  bool submitPosted_ = false;
  uint64_t frame_ = 0;
  QWidget* viewport_ = nullptr;
  std::vector<QMetaObject::Connection> scrolled_;  // the viewport's scroll bars
  CacheKeySet requested_;
  CacheKeySet noArtwork_;
  // Keys whose load did not reach the picture's server, with the last frame that painted their
  // row.
  std::map<std::string, uint64_t, std::less<>> unreached_;
  std::set<uint64_t> metadataLoads_;
  // Items asked for once; an entry whose item is gone no longer counts.
  std::map<const BaseMediaItem*, std::weak_ptr<BaseMediaItem>> metadataAsked_;
  platform::ObserverToken artworkObserver_;
  platform::ObserverToken metadataObserver_;
};

// A decoded bitmap as a pixmap at `devicePixelRatio`.
QPixmap pixmapFromImage(const platform::Image& image, double devicePixelRatio = 1.0);

}  // namespace mediacell
