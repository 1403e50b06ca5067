/*
 * Answers picture requests for painting without blocking: pixmap() returns a cached pixmap, or
 * starts one fetch and returns null. The result is posted back to the application's thread, where
 * didLoad() files it as a picture or a failure and emits changed(), so that the views ask again.
 * The caches carry no lock, so pixmap() must be called on that same thread.
 */
#include "streaming/ui/cells/StreamingImageLoader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "library/model/RemoteImageFetch.h"

namespace {

QImage fetchStreamingPicture(const QString& address) {
  const auto image = RemoteImageFetch::imageWithURL(address.toStdString());
  if (!image) return {};
  const QImage view(image->pixels().data(), int(image->width()), int(image->height()), int(image->bytesPerRow()),
                    QImage::Format_RGBA8888);
  // The view only borrows the fetched buffer, which may go with `image`; the copy owns its pixels.
  return view.copy();
}

}  // namespace

StreamingImageLoader::StreamingImageLoader(QObject* parent) : QObject(parent) {}

StreamingImageLoader::~StreamingImageLoader() = default;

StreamingImageLoader& StreamingImageLoader::shared() {
  static auto* loader = new StreamingImageLoader;
  return *loader;
}

void StreamingImageLoader::setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

void StreamingImageLoader::setExecutor(Executor executor) { executor_ = std::move(executor); }

QPixmap StreamingImageLoader::pixmap(const QString& address, int sidePixels) {
  if (address.isEmpty() || failed_.contains(address)) return {};
  const QString key = address + QLatin1Char('#') + QString::number(sidePixels);
  if (auto it = scaled_.constFind(key); it != scaled_.constEnd()) return *it;
  if (auto it = pictures_.constFind(address); it != pictures_.constEnd()) {
    // Expanding fills the square with the shorter side: 200x100 at side 50 becomes 100x50.
    QPixmap pixmap = QPixmap::fromImage(
        it->scaled(sidePixels, sidePixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    // Keys carry the size, so one address can take several entries. Dropping them costs a rescale,
    // not a fetch.
    if (scaled_.size() >= kMaxPictures) scaled_.clear();
    scaled_.insert(key, pixmap);
    return pixmap;
  }
  if (pending_.contains(address)) return {};
  pending_.insert(address);
  Fetch fetch = fetch_ ? fetch_ : Fetch(fetchStreamingPicture);
  QPointer<StreamingImageLoader> self(this);
  auto work = [self, fetch, address] {
    QImage image = fetch(address);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, address, image] {
          // Tested on the application's thread, just before use.
          if (self) self->didLoad(address, image);
        },
        Qt::QueuedConnection);
  };
  if (executor_)
    executor_(std::move(work));
  else
    QThreadPool::globalInstance()->start(std::move(work));
  return {};
}

void StreamingImageLoader::didLoad(const QString& address, const QImage& image) {
  pending_.remove(address);
  if (image.isNull()) {
    failed_.insert(address);
  } else {
    if (pictures_.size() >= kMaxPictures) {
      pictures_.clear();
      scaled_.clear();
    }
    pictures_.insert(address, image);
  }
  emit changed();
}
