#include "screens/cells/MediaCellLoader.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPaintEvent>
#include <QPixmapCache>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>

#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "platform/Image.h"
#include "platform/MainQueue.h"

namespace mediacell {

namespace {

// The pixmap cache's default (10 MB) holds about a screenful of 160-pixel thumbnails at a
// ratio of 2; a long list scrolled back and forth needs more.
constexpr int kPixmapCacheKilobytes = 64 * 1024;

// The rows in sight load before everything the cache's queue holds at its default priority, and
// the rows scrolled past after it.
constexpr int64_t kInSightPriority = platform::kOperationQueuePriorityNormal;
constexpr int64_t kOutOfSightPriority = platform::kOperationQueuePriorityVeryLow;

uint64_t identifierOf(const platform::Notification& notification) {
  auto it = notification.userInfo.find(ArtworkImageCacheManagerIdentifierUserInfoKey);
  return it == notification.userInfo.end() ? 0 : uint64_t(it->second.toInt());
}

}  // namespace

QPixmap pixmapFromImage(const platform::Image& image, double devicePixelRatio) {
  const QImage view(image.pixels().data(), int(image.width()), int(image.height()), int(image.bytesPerRow()),
                    QImage::Format_RGBA8888);
  QPixmap pixmap = QPixmap::fromImage(view.copy());
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

MediaCellLoader::MediaCellLoader(ArtworkImageCacheManager* cache, QObject* parent) : QObject(parent), cache_(cache) {
  QPixmapCache::setCacheLimit(std::max(QPixmapCache::cacheLimit(), kPixmapCacheKilobytes));
  auto& center = platform::NotificationCenter::defaultCenter();
  artworkObserver_ = center.addObserver(ArtworkImageCacheManagerDidLoadedNotification, nullptr,
                                        [this](const platform::Notification& n) { artworkDidLoad(n); });
  metadataObserver_ = center.addObserver(BaseMediaItemDidLoadedMetaDataNotification, nullptr,
                                         [this](const platform::Notification& n) { metadataDidLoad(n); });
}

MediaCellLoader::~MediaCellLoader() = default;

ArtworkImageCacheManager& MediaCellLoader::cache() const {
  return cache_ ? *cache_ : ArtworkImageCacheManager::sharedManager();
}

bool MediaCellLoader::isKnownWithoutArtwork(const BaseMediaItem& item, int sidePixels) const {
  return noArtwork_.contains(ArtworkImageCacheManager::cacheKeyFromMediaItem(item, sidePixels, sidePixels));
}

QPixmap MediaCellLoader::artwork(const std::shared_ptr<BaseMediaItem>& item, int sidePixels) {
  if (!item || sidePixels <= 0) return {};
  const std::string key = ArtworkImageCacheManager::cacheKeyFromMediaItem(*item, sidePixels, sidePixels);
  if (key.empty() || noArtwork_.contains(key)) return {};
  const QString pixmapKey = QString::fromStdString(key);
  QPixmap pixmap;
  if (QPixmapCache::find(pixmapKey, &pixmap)) return pixmap;
  if (auto image = cache().cacheImageWithKey(key)) {
    pixmap = pixmapFromImage(*image);
    QPixmapCache::insert(pixmapKey, pixmap);
    return pixmap;
  }
  if (auto miss = unreached_.find(key); miss != unreached_.end()) {
    // A row that stayed in sight since its server failed waits; one back in sight asks again.
    if (miss->second + 1 >= frame_) {
      miss->second = frame_;
      return {};
    }
    unreached_.erase(miss);
  }
  if (requested_.insert(key)) {
    // Queued once the paint is over: each load wakes the cache's worker, and the rows' pixels
    // would wait for a screenful of wakes.
    asked_.push_back({item, sidePixels, key});
    if (!submitPosted_) {
      submitPosted_ = true;
      platform::MainQueue::async([self = QPointer<MediaCellLoader>(this)] {
        if (self) self->submitAsked();
      });
    }
  } else if (auto found = loadOfKey_.find(key); found != loadOfKey_.end()) {
    // Back in sight: raised again unless it still is.
    ArtworkLoad& load = artworkLoads_[found->second];
    if (load.frame + 1 < frame_ && cache().setLoadPriority(found->second, kInSightPriority))
      raised_.push_back(found->second);
    load.frame = frame_;
  }
  return {};
}

void MediaCellLoader::watchViewport(QWidget* viewport) {
  if (viewport_) viewport_->removeEventFilter(this);
  for (const QMetaObject::Connection& scrolled : scrolled_) disconnect(scrolled);
  scrolled_.clear();
  viewport_ = viewport;
  if (!viewport_) return;
  viewport_->installEventFilter(this);
  // A scroll moves the rows that stay and paints only the band that comes into sight, which is
  // no frame: a row that left and came back by the wheel was never seen to leave, and its cover
  // whose server was not reached was not asked for again. While such a cover waits, a scroll
  // repaints the whole list, which is a frame.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(viewport_->parentWidget())) {
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
      scrolled_.push_back(connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (viewport_ && !unreached_.empty()) viewport_->update();
      }));
  }
}

bool MediaCellLoader::eventFilter(QObject* watched, QEvent* event) {
  // A repaint of part of the list (a row's hover) leaves other rows in sight unpainted.
  if (watched == viewport_ && event->type() == QEvent::Paint &&
      static_cast<QPaintEvent*>(event)->rect().contains(viewport_->rect()))
    beginFrame();
  return QObject::eventFilter(watched, event);
}

void MediaCellLoader::submitAsked() {
  submitPosted_ = false;
  std::vector<Asked> asked;
  asked.swap(asked_);
  for (const Asked& ask : asked) {
    const uint64_t id = cache().asyncLoadImageWithMediaItem(ask.item, ask.sidePixels, ask.sidePixels, kInSightPriority);
    if (id == 0) continue;
    artworkLoads_[id] = {ask.key, frame_};
    loadOfKey_[ask.key] = id;
    raised_.push_back(id);
  }
}

void MediaCellLoader::beginFrame() {
  // What the last frame asked for is queued before the frame's loads are weighed.
  if (!asked_.empty()) submitAsked();
  std::erase_if(raised_, [this](uint64_t id) {
    auto it = artworkLoads_.find(id);
    if (it == artworkLoads_.end()) return true;  // landed
    if (it->second.frame == frame_) return false;
    // Scrolled out of sight: it waits behind the rows in sight, and still warms the cache.
    cache().setLoadPriority(id, kOutOfSightPriority);
    return true;
  });
  ++frame_;
}

void MediaCellLoader::artworkDidLoad(const platform::Notification& notification) {
  auto it = artworkLoads_.find(identifierOf(notification));
  if (it == artworkLoads_.end()) return;
  const std::string key = it->second.key;
  const uint64_t painted = it->second.frame;
  artworkLoads_.erase(it);
  loadOfKey_.erase(key);
  requested_.erase(key);
  if (!cache().cacheImageWithKey(key)) {
    const auto later = notification.userInfo.find(ArtworkImageCacheManagerMayComeLaterUserInfoKey);
    if (later != notification.userInfo.end() && later->second.toBool()) {
      unreached_[key] = painted;
      return;
    }
    // The item has no picture: never asked for again by this list.
    noArtwork_.insert(key);
    return;
  }
  emit changed();
}

void MediaCellLoader::needMetadata(const std::shared_ptr<BaseMediaItem>& item) {
  if (!item || item->isLoadedMetaData()) return;
  auto [asked, inserted] = metadataAsked_.try_emplace(item.get(), item);
  if (!inserted) {
    if (!asked->second.expired()) return;
    asked->second = item;
  }
  const uint64_t id = item->loadMetaData();
  if (id == 0) {
    // Served from the metadata cache at once.
    emit changed();
    return;
  }
  metadataLoads_.insert(id);
}

void MediaCellLoader::metadataDidLoad(const platform::Notification& notification) {
  auto it = notification.userInfo.find(BaseMediaItemIdentifierUserInfoKey);
  if (it == notification.userInfo.end()) return;
  if (metadataLoads_.erase(uint64_t(it->second.toInt())) == 0) return;
  emit changed();
}

}  // namespace mediacell
