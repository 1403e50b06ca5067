/*
 * Downloads a URL from a byte offset with a curl handle run by the loop, and hands the body to a
 * delegate. The header lines decide whether the response is accepted and how many leading bytes to
 * drop; the data follows, and onDone closes with an end of stream, an error or a resumed transfer.
 * Closing or pausing from inside a delegate call is posted to the loop instead. Such tasks carry
 * generation_, so one left from an earlier transfer does nothing.
 */
#include "engine/net/OvHttpInputStream.h"

#include <algorithm>

#include "platform/OvCurl.h"

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

OvHttpInputStream::OvHttpInputStream(OvNetworkRunLoop& loop, IOvHttpInputStreamDelegate* delegate)
    : loop_(loop), delegate_(delegate) {}

OvHttpInputStream::~OvHttpInputStream() {
  loop_.sync([this] { close(); });
}

// Forgets what an earlier stream told. startTransfer leaves these fields alone because a resume
// after a stall goes through it too.
bool OvHttpInputStream::open(uint64_t byteOffset) {
  stallsInARow_ = 0;
  contentLength_ = kUnknownLength;
  contentType_.clear();
  return startTransfer(byteOffset);
}

bool OvHttpInputStream::startTransfer(uint64_t byteOffset) {
  close();
  easy_ = ovcurl::easy_init();
  if (!easy_) return false;
  // Outdates the tasks posted for the transfer before this one.
  ++generation_;
  abandoned_ = false;
  offset_ = byteOffset;
  discard_ = 0;
  delivered_ = 0;
  stalled_ = false;
  accepted_ = false;
  refusal_.clear();
  header_ = OvHttpResponseHeader();
  scheduled_ = true;
  paused_ = false;
  activity_.touch();
  ovcurl::setWebTransfer(easy_, url_.c_str(), 10L);
  ovcurl::easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  ovcurl::easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &OvHttpInputStream::headerCallback);
  ovcurl::easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  ovcurl::easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &OvHttpInputStream::writeCallback);
  ovcurl::easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  ovcurl::easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &OvHttpInputStream::progressCallback);
  ovcurl::easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // libcurl calls the progress function only with this switched off, and both the stall check and
  // the stop of an abandoned transfer live there.
  ovcurl::easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  if (!userAgent_.empty()) ovcurl::easy_setopt(easy_, CURLOPT_USERAGENT, userAgent_.c_str());
  if (byteOffset > 0) {
    range_ = std::to_string(byteOffset) + "-";
    ovcurl::easy_setopt(easy_, CURLOPT_RANGE, range_.c_str());
  }
  loop_.addTransfer(easy_, [this](CURLcode code) { onDone(code); });
  return true;
}

void OvHttpInputStream::close() {
  if (!easy_) return;
  if (inCallback_) {
    // Not from inside the transfer's own callback: the transfer stops handing over at once
    // and is released right after.
    abandoned_ = true;
    loop_.post([this, generation = generation_] {
      if (generation == generation_) close();
    });
    return;
  }
  abandoned_ = false;
  loop_.removeTransfer(easy_);
  ovcurl::easy_cleanup(easy_);
  easy_ = nullptr;
}

void OvHttpInputStream::unscheduleFromRunLoop() {
  scheduled_ = false;
  applyPause();
}

void OvHttpInputStream::scheduleInRunLoop() {
  scheduled_ = true;
  applyPause();
}

void OvHttpInputStream::applyPause() {
  // The two flags are opposites when the transfer already is in the wanted state, so repeated
  // calls do nothing.
  if (!easy_ || paused_ == !scheduled_) return;
  if (inCallback_) {
    // Not from inside the transfer's own callback: right after it.
    loop_.post([this, generation = generation_] {
      if (generation == generation_) applyPause();
    });
    return;
  }
  paused_ = !scheduled_;
  // Time held back by the reader is not a stall.
  activity_.touch();
  // Unpausing can run the write callback before it returns, so paused_ is set first.
  ovcurl::easy_pause(easy_, paused_ ? CURLPAUSE_ALL : CURLPAUSE_CONT);
}

size_t OvHttpInputStream::headerCallback(char* data, size_t size, size_t count, void* self) noexcept {
  return static_cast<OvHttpInputStream*>(self)->onHeaderLine(std::string_view(data, size * count)) ? size * count : 0;
}

size_t OvHttpInputStream::writeCallback(char* data, size_t size, size_t count, void* self) noexcept {
  return static_cast<OvHttpInputStream*>(self)->onData(reinterpret_cast<const uint8_t*>(data), size * count);
}

int OvHttpInputStream::progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* stream = static_cast<OvHttpInputStream*>(self);
  // A nonzero result makes libcurl end the transfer; onDone then tells an abandoned one from a
  // stalled one by the flags.
  if (stream->abandoned_) return 1;
  if (stream->paused_) {
    stream->activity_.touch();
    return 0;
  }
  if (!stream->activity_.stalled(stream->stallTimeout_)) return 0;
  stream->stalled_ = true;
  return 1;
}

bool OvHttpInputStream::onHeaderLine(std::string_view line) {
  if (abandoned_) return false;
  activity_.touch();
  const std::string_view text = trimmed(line);
  // Only the received side is lowered, so the literal must stay in lower case. A line without a
  // value after the 13 characters leaves the type as it was.
  if (text.size() > 13 && std::equal(text.begin(), text.begin() + 13, "content-type:", [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      }))
    contentType_ = std::string(trimmed(text.substr(13)));
  if (!header_.addLine(line) || header_.isInterim()) return true;
  const int status = header_.status();
  // A redirect is passed over, so the headers of a later response decide.
  if (status >= 300 && status < 400 && header_.hasLocation()) return true;
  if (status == 200) {
    // A 200 carries the resource from byte 0 whatever was asked for: with offset_ 5000, the first
    // 5000 bytes are dropped in onData.
    discard_ = offset_;
    contentLength_ = header_.contentLength() == OvHttpResponseHeader::kNone ? kUnknownLength : header_.contentLength();
  } else if (status == 206 && header_.rangeFirst() == offset_) {
    // The total of the range is taken, since the content length of a 206 covers only the part
    // sent.
    const uint64_t total = header_.rangeTotal();
    contentLength_ = total == OvHttpResponseHeader::kNone ? kUnknownLength : total;
  } else {
    refusal_ = status == 206 ? "the server sent another range than asked for" : "HTTP status " + std::to_string(status);
    // Makes headerCallback return 0, which fails the transfer; onDone then reports refusal_
    // instead of curl's own text.
    return false;
  }
  accepted_ = true;
  inCallback_ = true;
  if (delegate_) delegate_->inputStreamReady(*this);
  inCallback_ = false;
  return true;
}

size_t OvHttpInputStream::onData(const uint8_t* data, size_t size) {
  if (abandoned_) return 0;
  activity_.touch();
  // With 5000 bytes to discard, a block of 4096 is skipped whole and leaves 904; the next block is
  // delivered from its byte 904 on.
  const size_t skipped = size_t(std::min<uint64_t>(discard_, size));
  discard_ -= skipped;
  if (skipped < size) {
    delivered_ += size - skipped;
    // Only bytes that get past the discard count as progress, so a server that keeps stalling
    // within the skipped part still reaches the limit of resumes.
    stallsInARow_ = 0;
  }
  if (skipped < size && delegate_) {
    inCallback_ = true;
    delegate_->inputStreamBytesAvailable(*this, data + skipped, size - skipped);
    inCallback_ = false;
  }
  // Skipped bytes count as taken, because libcurl treats a different number as a write error.
  return size;
}

void OvHttpInputStream::onDone(CURLcode code) {
  // The transfer left the loop; the handle is released here.
  if (easy_) {
    ovcurl::easy_cleanup(easy_);
    easy_ = nullptr;
  }
  // After a close from inside a callback the delegate hears nothing more of this transfer.
  if (!delegate_ || abandoned_) return;
  if (stalled_ && stallsInARow_ < kMaxStallResumes) {
    // Not from inside the transfer's completion: a new transfer right after it.
    loop_.post([this, generation = generation_] {
      // An open or close that came in between wins: a new transfer changes generation_ and sets
      // easy_.
      if (generation == generation_ && !easy_) resumeAfterStall();
    });
    return;
  }
  if (stalled_) {
    delegate_->inputStreamError(*this, "the server stopped sending");
    return;
  }
  // A clean finish without an accepted response is still an error.
  if (code == CURLE_OK && accepted_) {
    delegate_->inputStreamEndOfStream(*this);
  } else {
    delegate_->inputStreamError(*this, !refusal_.empty() ? refusal_ : std::string(ovcurl::easy_strerror(code)));
  }
}

void OvHttpInputStream::resumeAfterStall() {
  ++stallsInARow_;
  const int stalls = stallsInARow_;
  const uint64_t length = contentLength_;
  const std::string type = contentType_;
  // Goes on at the first byte not delivered: opened at 1000 with 500 bytes handed over, it asks
  // for 1500 onwards.
  if (!startTransfer(offset_ + delivered_)) {
    if (delegate_) delegate_->inputStreamError(*this, "cannot resume the transfer");
    return;
  }
  // The same stream goes on: what the first response told still holds.
  stallsInARow_ = stalls;
  contentLength_ = length;
  contentType_ = type;
}
