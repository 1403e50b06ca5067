// Pictures of the streaming rows and tiles, fetched from the addresses the services give. Each
// address is fetched once, on a worker (RemoteImageFetch's bounded download), decoded there and
// turned into an image that the main thread scales and keeps; an address that gave no picture
// is remembered, so repaints never ask again. `changed` tells the views to repaint. A loader
// destroyed while fetches run drops their results.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class StreamingImageLoader : public QObject {
  Q_OBJECT
 public:
  // Runs on a worker; an empty image when the address gave none.
  using Fetch = std::function<QImage(const QString& address)>;
  // Runs a fetch somewhere off the main thread.
  using Executor = std::function<void(std::function<void()>)>;

  explicit StreamingImageLoader(QObject* parent = nullptr);
  ~StreamingImageLoader() override;

  // The loader of the streaming screens.
  static StreamingImageLoader& shared();
  // Tests fetch from their own table and run fetches where they choose (empty: the defaults).
  void setFetch(Fetch fetch);
  void setExecutor(Executor executor);

  // The picture at `address` scaled to fit `sidePixels` square, or a null pixmap while it loads
  // or when there is none (the caller paints its placeholder).
  QPixmap pixmap(const QString& address, int sidePixels);
  bool isKnownWithoutPicture(const QString& address) const { return failed_.contains(address); }
  int pendingLoads() const { return int(pending_.size()); }

  // The largest number of decoded pictures kept.
  static constexpr int kMaxPictures = 400;

 signals:
  void changed();

 private:
  void didLoad(const QString& address, const QImage& image);

  Fetch fetch_;
  Executor executor_;
  QHash<QString, QImage> pictures_;
  QHash<QString, QPixmap> scaled_;
  QSet<QString> pending_;
  QSet<QString> failed_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
